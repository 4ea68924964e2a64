// The secret store against a real Secret Service: a gnome-keyring of the test's own (see
// secret_store_session.sh), or no reachable service at all.
#include "app/commands/secret_store.hpp"

#include <libsecret/secret.h>

#include <signal.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace quillory {
namespace {

// text wraps a string as the JSON string that a successful get returns. kNull is the JSON null
// that set, delete, and get of an unset name return.
shell::CommandResult text(const std::string& value) { return nlohmann::json(value); }
const shell::CommandResult kNull = nlohmann::json(nullptr);

// Each store call, waited for on the main loop.
shell::CommandResult await_reply(const std::function<void(shell::CommandReply)>& start) {
  // wait_for runs the main loop until its default limit. A missing reply becomes the "no reply"
  // error, so that comparisons fail instead of reading an empty optional.
  auto result = test::wait_for<shell::CommandResult>(start);
  return result ? *result : shell::CommandResult(std::unexpected(std::string("no reply")));
}
shell::CommandResult get(const std::string& name) {
  return await_reply([&](shell::CommandReply done) { secret_get(name, std::move(done)); });
}
shell::CommandResult set(const std::string& name, const std::string& value) {
  return await_reply([&](shell::CommandReply done) { secret_set(name, value, std::move(done)); });
}
shell::CommandResult remove(const std::string& name) {
  return await_reply([&](shell::CommandReply done) { secret_delete(name, std::move(done)); });
}

// This is true only when QUILLORY_SECRET_PHASE is set and equals `phase`. An unset variable never
// matches.
bool phase_is(const char* phase) {
  const char* current = std::getenv("QUILLORY_SECRET_PHASE");
  return current != nullptr && std::string(current) == phase;
}

// The same schema as the store's, written out here so that the test pins its name and attribute.
const SecretSchema* expected_schema() {
  // The schema is built once on first use and kept for the process. With SECRET_SCHEMA_NONE,
  // libsecret matches items on the schema name as well as on the "name" attribute. So a store that
  // wrote under another schema name would not be found by the direct lookups below.
  static SecretSchema* const schema =
      secret_schema_new("com.quillory.app.Secret", SECRET_SCHEMA_NONE, "name", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
  return schema;
}

class SecretStore : public ::testing::Test {
 protected:
  // Fixture tests run only when no phase is set, that is in the ordinary keyring session. The
  // phased runs execute only the plain TEST cases that check their own phase.
  void SetUp() override {
    if (std::getenv("QUILLORY_SECRET_PHASE") != nullptr) GTEST_SKIP() << "runs in the keyring session only";
  }
};

TEST_F(SecretStore, ANameNeverSetIsNull) { EXPECT_EQ(get("Quillory.never.set"), kNull); }

TEST_F(SecretStore, EveryValueComesBackUnchanged) {
  // The values cover an ordinary key, the empty string, non-ASCII bytes, embedded and lone NUL
  // bytes, control and quote characters, and a 16384-byte value. Each one must come back byte for
  // byte, NULs included.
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
    // The trace is the size, because values with NULs or 16384 characters make poor trace text.
    SCOPED_TRACE(value.size());
    // ASSERT ends the loop at the first failed set, so a get is never compared against a value
    // that was not stored.
    ASSERT_EQ(set("Quillory.groqKey", value), kNull);
    EXPECT_EQ(get("Quillory.groqKey"), text(value));
  }
}

TEST_F(SecretStore, ALaterSetReplacesTheValue) {
  ASSERT_EQ(set("Quillory.sessionToken", "first"), kNull);
  ASSERT_EQ(set("Quillory.sessionToken", "second"), kNull);
  EXPECT_EQ(get("Quillory.sessionToken"), text("second"));
  // This reads through libsecret directly, with the test's own schema. It checks that the store
  // writes under that schema name and attribute, not only that the store's own get agrees with it.
  gchar* stored = secret_password_lookup_sync(expected_schema(), nullptr, nullptr, "name", "Quillory.sessionToken",
                                              nullptr);
  ASSERT_NE(stored, nullptr) << "no single entry under com.quillory.app.Secret with name=Quillory.sessionToken";
  EXPECT_STREQ(stored, "second");
  // A string from secret_password_lookup_sync must be released with secret_password_free.
  secret_password_free(stored);
}

// Removing one name must leave another stored name untouched.
TEST_F(SecretStore, NamesAreIndependent) {
  ASSERT_EQ(set("Quillory.groqKey", "key"), kNull);
  ASSERT_EQ(set("Quillory.sessionToken", "token"), kNull);
  ASSERT_EQ(remove("Quillory.groqKey"), kNull);
  EXPECT_EQ(get("Quillory.groqKey"), kNull);
  EXPECT_EQ(get("Quillory.sessionToken"), text("token"));
  // A name that only begins like another one is another name.
  EXPECT_EQ(get("Quillory.session"), kNull);
}

// Removing a name that is absent, whether it was deleted already or never set, still answers null,
// so a repeated delete is not an error.
TEST_F(SecretStore, DeletingIsFineWhetherOrNotTheNameIsSet) {
  ASSERT_EQ(set("Quillory.deleted", "value"), kNull);
  EXPECT_EQ(remove("Quillory.deleted"), kNull);
  EXPECT_EQ(get("Quillory.deleted"), kNull);
  EXPECT_EQ(remove("Quillory.deleted"), kNull);
  EXPECT_EQ(remove("Quillory.never.set"), kNull);
}

// Passed as a C string, this name would stop after "a" and reach the entry stored under "a". Each
// command must refuse it with an error that names the command, and the last get confirms that "a"
// kept its value.
TEST_F(SecretStore, ANameWithNulIsRejectedInsteadOfCutShort) {
  ASSERT_EQ(set("a", "untouched"), kNull);
  const std::string name("a\0b", 3);
  EXPECT_EQ(set(name, "x"), shell::CommandResult(std::unexpected(std::string(
                                       "secret_set: the secret name must not contain U+0000"))));
  EXPECT_EQ(get(name), shell::CommandResult(std::unexpected(std::string(
                                  "secret_get: the secret name must not contain U+0000"))));
  EXPECT_EQ(remove(name), shell::CommandResult(std::unexpected(std::string(
                                     "secret_delete: the secret name must not contain U+0000"))));
  EXPECT_EQ(get("a"), text("untouched"));
}

TEST_F(SecretStore, AStoredValueThatIsNotTextIsAnError) {
  // This item is written directly with libsecret: two raw bytes with a binary content type under
  // the store's schema. get must report the error below instead of returning them.
  SecretValue* value = secret_value_new("\xff\xfe", 2, "application/octet-stream");
  ASSERT_TRUE(secret_password_store_binary_sync(expected_schema(), SECRET_COLLECTION_DEFAULT, "binary", value,
                                                nullptr, nullptr, "name", "Quillory.binary", nullptr));
  secret_value_unref(value);
  EXPECT_EQ(get("Quillory.binary"),
            shell::CommandResult(std::unexpected(std::string("secret_get: the stored value is not valid UTF-8 text"))));
}

// Counts turns of the main loop while a reply is awaited.
class Ticker {
 public:
  // A 20 ms timeout source adds one to ticks_ at each turn of the loop.
  Ticker() : source_(g_timeout_add(20, on_tick, &ticks_)) {}
  // Removing the source here means the callback never writes to a destroyed object.
  ~Ticker() { g_source_remove(source_); }
  // Copies are deleted because the source holds the address of this object's ticks_.
  Ticker(const Ticker&) = delete;
  Ticker& operator=(const Ticker&) = delete;
  int ticks() const { return ticks_; }

 private:
  // G_SOURCE_CONTINUE keeps the timer firing until the destructor removes it.
  static gboolean on_tick(gpointer ticks) {
    ++*static_cast<int*>(ticks);
    return G_SOURCE_CONTINUE;
  }
  // ticks_ is declared before source_, so it is already zero when the constructor creates the
  // timer that writes to it.
  int ticks_ = 0;
  guint source_;
};

// The value is stored first, then the daemon is stopped with SIGSTOP, so the get stays queued on
// the bus. While it waits, the loop must keep turning. More than five ticks, about 120 ms at 20 ms
// each, with no reply shows that the call did not hold the loop.
TEST_F(SecretStore, ALateAnswerArrivesWhileTheLoopKeepsRunning) {
  ASSERT_EQ(set("Quillory.late", "patience"), kNull);
  test::StoppedKeyring keyring;
  ASSERT_TRUE(keyring.stopped()) << "QUILLORY_KEYRING_PID names no daemon to stop";
  std::optional<shell::CommandResult> reply;
  secret_get("Quillory.late", [&reply](shell::CommandResult result) { reply = std::move(result); });
  const Ticker ticker;
  EXPECT_TRUE(test::run_until([&] { return ticker.ticks() > 5 || reply.has_value(); }))
      << "the main loop did not run while the call waited";
  EXPECT_FALSE(reply.has_value()) << "answered although the service is stopped";
  // The daemon is resumed explicitly here, not left to the destructor, because the queued reply
  // must arrive while the test is still waiting for it.
  keyring.resume();
  ASSERT_TRUE(test::run_until([&reply] { return reply.has_value(); }));
  // After the resume, the call that was queued before it is answered with the value stored at the
  // start.
  EXPECT_EQ(*reply, text("patience"));
}

// Run with QUILLORY_SECRET_TIMEOUT_MS=2000, and once more without it: the limit of its own then
// ends the calls before D-Bus's limit on a call does.
TEST_F(SecretStore, AServiceThatNeverAnswersFailsEachCommandAfterTheTimeLimit) {
  // The expected text depends only on whether the variable is set, not on its value.
  const char* limit_set = std::getenv("QUILLORY_SECRET_TIMEOUT_MS");
  const std::string limit = limit_set ? "2 s" : "20 s";
  ASSERT_EQ(set("Quillory.kept", "before"), kNull);
  {
    test::StoppedKeyring keyring;
    ASSERT_TRUE(keyring.stopped()) << "QUILLORY_KEYRING_PID names no daemon to stop";
    // There is one slot for each command. An empty optional means not answered yet, and a filled
    // one may still hold an error.
    std::vector<std::optional<shell::CommandResult>> replies(3);
    // into gives each command a callback that captures its slot index by value, so each reply
    // lands in its own slot.
    const auto into = [&replies](std::size_t slot) {
      return [&replies, slot](shell::CommandResult result) { replies[slot] = std::move(result); };
    };
    secret_get("Quillory.kept", into(0));
    secret_set("Quillory.kept", "after", into(1));
    secret_delete("Quillory.kept", into(2));
    // The elapsed time from starting the calls is also the length of the control wait below.
    const auto waiting_since = std::chrono::steady_clock::now();
    int ticks_while_waiting = 0;
    {
      const Ticker ticker;
      ASSERT_TRUE(test::run_until([&replies] {
        return std::ranges::all_of(replies, [](const auto& reply) { return reply.has_value(); });
      })) << "the calls to a stopped service never ended";
      // The count is read before the ticker goes out of scope and its source is removed.
      ticks_while_waiting = ticker.ticks();
    }
    // The control: the same clock over an equal wait with no call pending. A loop held by the calls
    // would tick a few times at most; a busy machine slows both counts alike.
    const Ticker control;
    // The control runs the loop for the same wall time with nothing pending.
    test::run_for(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - waiting_since));
    // If the loop ran freely while waiting, both counts are close. Over 2 s that is about 100
    // each, and 26 waiting ticks against a control of 100 would still pass. A loop held by the
    // calls would give only a few ticks.
    EXPECT_GT(ticks_while_waiting * 4, control.ticks())
        << "the main loop did not run while the calls waited: " << ticks_while_waiting << " ticks, "
        << control.ticks() << " over an equal wait with no call pending";
    const char* commands[] = {"secret_get", "secret_set", "secret_delete"};
    for (std::size_t i = 0; i < replies.size(); ++i) {
      // has_value() being false means the reply holds an error. The error must carry the command's
      // name and the limit, for example "secret_get: credential store failed: the Secret Service
      // did not answer within 2 s".
      ASSERT_FALSE(replies[i]->has_value()) << commands[i] << " answered although the service is stopped";
      EXPECT_EQ(replies[i]->error(), std::string(commands[i]) +
                                         ": credential store failed: the Secret Service did not answer within " + limit);
    }
  }
  // The service is back, and the store with it.
  ASSERT_EQ(set("Quillory.kept", "again"), kNull);
  EXPECT_EQ(get("Quillory.kept"), text("again"));
}

// Run by secret_store_session.sh around a restart of the keyring daemon.
TEST(SecretStoreAcrossRestart, Store) {
  // This is a plain TEST, so the fixture's skip does not apply. It runs only in the "store" phase,
  // before the daemon restarts.
  if (!phase_is("store")) GTEST_SKIP();
  ASSERT_EQ(set("Quillory.groqKey", "kept across runs \xe2\x9c\x93"), kNull);
}

// In the "read" phase, after the restart, the same value must come back, so it lasted beyond the
// daemon's first process.
TEST(SecretStoreAcrossRestart, Read) {
  if (!phase_is("read")) GTEST_SKIP();
  EXPECT_EQ(get("Quillory.groqKey"), text("kept across runs \xe2\x9c\x93"));
}

// Run with DBUS_SESSION_BUS_ADDRESS naming a socket that does not exist.
TEST(NoSecretService, EveryCommandFailsNamingItsStep) {
  if (!phase_is("no-service")) GTEST_SKIP();
  // The three calls run while the array is built, in the order get, set, remove.
  const std::pair<shell::CommandResult, std::string> cases[] = {
      {get("Quillory.groqKey"), "secret_get: credential store failed: "},
      {set("Quillory.groqKey", "value"), "secret_set: credential store failed: "},
      {remove("Quillory.groqKey"), "secret_delete: credential store failed: "},
  };
  // Only the prefix is pinned. The reason after it is not, but it must not be empty.
  for (const auto& [result, prefix] : cases) {
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with(prefix)) << result.error();
    EXPECT_GT(result.error().size(), prefix.size()) << "no reason given";
  }
}

}  // namespace
}  // namespace quillory
