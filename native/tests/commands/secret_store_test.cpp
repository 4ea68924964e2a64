// The secret store against a real Secret Service: a gnome-keyring of the test's own (see
// secret_store_session.sh), or no reachable service at all.
#include "lib/secret_store.hpp"

#include <libsecret/secret.h>

#include <cstdlib>

#include <gtest/gtest.h>

namespace quillory {
namespace {

// text() is the JSON string that a successful secret_get returns for a stored value; kNull is the
// JSON null that secret_set, secret_delete and a secret_get of a name never set all return on
// success.
CommandResult text(const std::string& value) { return nlohmann::json(value); }
const CommandResult kNull = nlohmann::json(nullptr);

// True only when QUILLORY_SECRET_PHASE is set and equals phase exactly; with the variable unset no
// phase matches, so every phase test skips.
bool phase_is(const char* phase) {
  const char* current = std::getenv("QUILLORY_SECRET_PHASE");
  return current != nullptr && std::string(current) == phase;
}

// The same schema as the store's, written out here so that the test pins its name and attribute.
const SecretSchema* expected_schema() {
  // Built on the first call and kept for the rest of the process: one string attribute "name", no
  // schema flags, the same name the store is expected to use.
  static SecretSchema* const schema =
      secret_schema_new("com.quillory.app.Secret", SECRET_SCHEMA_NONE, "name", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
  return schema;
}

// The keyring tests run only when no phase is set; any phase value marks one of the script's phase
// runs, and there these tests skip.
class SecretStore : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("QUILLORY_SECRET_PHASE") != nullptr) GTEST_SKIP() << "runs in the keyring session only";
  }
};

TEST_F(SecretStore, ANameNeverSetIsNull) { EXPECT_EQ(secret_get("Quillory.never.set"), kNull); }

// The values cover a plain key, the empty string, multibyte UTF-8, an embedded NUL, a lone NUL,
// control characters with quotes and backslashes, and 16384 bytes; all go under one name, so each
// get must see the set just before it.
TEST_F(SecretStore, EveryValueComesBackUnchanged) {
  const std::string values[] = {
      "gsk_live_0123456789abcdef",
      "",
      "cl\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xa4",
      std::string("a\0b", 3),
      std::string(1, '\0'),
      "line\nbreak\ttab \"quoted\" \\",
      std::string(16384, 'k'),
  };
  for (const std::string& value : values) {
    // The size identifies the failing value, since the values holding NUL or 16384 bytes print
    // poorly.
    SCOPED_TRACE(value.size());
    ASSERT_EQ(secret_set("Quillory.groqKey", value), kNull);
    EXPECT_EQ(secret_get("Quillory.groqKey"), text(value));
  }
}

TEST_F(SecretStore, ALaterSetReplacesTheValue) {
  ASSERT_EQ(secret_set("Quillory.sessionToken", "first"), kNull);
  ASSERT_EQ(secret_set("Quillory.sessionToken", "second"), kNull);
  EXPECT_EQ(secret_get("Quillory.sessionToken"), text("second"));
  // Looks the entry up through libsecret itself with the pinned schema, so a store that wrote
  // under another schema name or attribute fails here even if its own get succeeds.
  gchar* stored = secret_password_lookup_sync(expected_schema(), nullptr, nullptr, "name", "Quillory.sessionToken",
                                              nullptr);
  ASSERT_NE(stored, nullptr) << "no single entry under com.quillory.app.Secret with name=Quillory.sessionToken";
  EXPECT_STREQ(stored, "second");
  // The looked-up string belongs to the caller and is released with libsecret's own free.
  secret_password_free(stored);
}

TEST_F(SecretStore, NamesAreIndependent) {
  ASSERT_EQ(secret_set("Quillory.groqKey", "key"), kNull);
  ASSERT_EQ(secret_set("Quillory.sessionToken", "token"), kNull);
  ASSERT_EQ(secret_delete("Quillory.groqKey"), kNull);
  EXPECT_EQ(secret_get("Quillory.groqKey"), kNull);
  EXPECT_EQ(secret_get("Quillory.sessionToken"), text("token"));
  // A name that only begins like another one is another name.
  EXPECT_EQ(secret_get("Quillory.session"), kNull);
}

TEST_F(SecretStore, DeletingIsFineWhetherOrNotTheNameIsSet) {
  ASSERT_EQ(secret_set("Quillory.deleted", "value"), kNull);
  EXPECT_EQ(secret_delete("Quillory.deleted"), kNull);
  EXPECT_EQ(secret_get("Quillory.deleted"), kNull);
  EXPECT_EQ(secret_delete("Quillory.deleted"), kNull);
  EXPECT_EQ(secret_delete("Quillory.never.set"), kNull);
}

TEST_F(SecretStore, ANameWithNulIsRejectedInsteadOfCutShort) {
  // "a" is set first because "a\0b" cut at its NUL would be "a"; the last check shows that none of
  // the rejected calls reached it.
  ASSERT_EQ(secret_set("a", "untouched"), kNull);
  const std::string name("a\0b", 3);
  EXPECT_EQ(secret_set(name, "x"), CommandResult(std::unexpected(std::string(
                                       "secret_set: the secret name must not contain U+0000"))));
  EXPECT_EQ(secret_get(name), CommandResult(std::unexpected(std::string(
                                  "secret_get: the secret name must not contain U+0000"))));
  EXPECT_EQ(secret_delete(name), CommandResult(std::unexpected(std::string(
                                     "secret_delete: the secret name must not contain U+0000"))));
  EXPECT_EQ(secret_get("a"), text("untouched"));
}

TEST_F(SecretStore, AStoredValueThatIsNotTextIsAnError) {
  // Two bytes that are not valid UTF-8, written as a binary value under the same schema and name
  // attribute, so secret_set's own checks are bypassed.
  SecretValue* value = secret_value_new("\xff\xfe", 2, "application/octet-stream");
  ASSERT_TRUE(secret_password_store_binary_sync(expected_schema(), SECRET_COLLECTION_DEFAULT, "binary", value,
                                                nullptr, nullptr, "name", "Quillory.binary", nullptr));
  secret_value_unref(value);
  EXPECT_EQ(secret_get("Quillory.binary"),
            CommandResult(std::unexpected(std::string("secret_get: the stored value is not valid UTF-8 text"))));
}

// Run by secret_store_session.sh around a restart of the keyring daemon.
TEST(SecretStoreAcrossRestart, Store) {
  // Runs before the keyring daemon restarts; Read runs after it and expects the same value back,
  // so the value must have reached the keyring's storage.
  if (!phase_is("store")) GTEST_SKIP();
  ASSERT_EQ(secret_set("Quillory.groqKey", "kept across runs \xe2\x9c\x93"), kNull);
}

TEST(SecretStoreAcrossRestart, Read) {
  if (!phase_is("read")) GTEST_SKIP();
  EXPECT_EQ(secret_get("Quillory.groqKey"), text("kept across runs \xe2\x9c\x93"));
}

// Run with DBUS_SESSION_BUS_ADDRESS naming a socket that does not exist.
TEST(NoSecretService, EveryCommandFailsNamingItsStep) {
  if (!phase_is("no-service")) GTEST_SKIP();
  // All three calls run while the array is built, before any check; each must fail with its own
  // step's prefix.
  const std::pair<CommandResult, std::string> cases[] = {
      {secret_get("Quillory.groqKey"), "secret_get: credential store failed: "},
      {secret_set("Quillory.groqKey", "value"), "secret_set: credential store failed: "},
      {secret_delete("Quillory.groqKey"), "secret_delete: credential store failed: "},
  };
  for (const auto& [result, prefix] : cases) {
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with(prefix)) << result.error();
    // A reason must follow the prefix, so the error carries the service's message and not only the
    // step.
    EXPECT_GT(result.error().size(), prefix.size()) << "no reason given";
  }
}

}  // namespace
}  // namespace quillory
