// The pages' secret store: one Secret Service entry per name, through libsecret.
//
//   quillory::secret_set("Quillory.groqKey", "gsk_…");   // JSON null, or an error text
//   quillory::secret_get("Quillory.groqKey");            // JSON string, or null when absent
//   quillory::secret_delete("Quillory.groqKey");         // JSON null, also when absent
//
// Entries use the schema com.quillory.app.Secret with one attribute, `name`, in the default
// collection. Values are stored as bytes, so every character (U+0000 and "" included) comes back.
// Nothing is kept in the process and there is no plaintext fallback.
#pragma once

#include <string>

#include "lib/command_result.hpp"

namespace quillory {

CommandResult secret_get(const std::string& name);
CommandResult secret_set(const std::string& name, const std::string& value);
CommandResult secret_delete(const std::string& name);

}  // namespace quillory
