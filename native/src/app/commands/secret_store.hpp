// The pages' secret store: one Secret Service entry per name, through libsecret.
//
//   quillory::secret_set("Quillory.groqKey", "gsk_…", reply);   // JSON null, or an error text
//   quillory::secret_get("Quillory.groqKey", reply);            // JSON string, or null when absent
//   quillory::secret_delete("Quillory.groqKey", reply);         // JSON null, also when absent
//
// Entries use the schema com.quillory.app.Secret with one attribute, `name`, in the default
// collection. Values are stored as bytes, so every character (U+0000 and "" included) comes back.
// Nothing is kept in the process and there is no plaintext fallback.
//
// The calls do not block: the Secret Service may be showing an unlock prompt or may not answer at
// all, and the windows must keep working meanwhile. Each reply runs later from the default main
// context, once the service has answered, or after the time limit with "<command>: credential
// store failed: the Secret Service did not answer within <limit>" (the call is then cancelled).
#pragma once

#include <chrono>
#include <string>

#include "shell/command_result.hpp"

namespace quillory {

void secret_get(const std::string& name, shell::CommandReply reply);
void secret_set(const std::string& name, const std::string& value, shell::CommandReply reply);
void secret_delete(const std::string& name, shell::CommandReply reply);

// 20 s, or the whole number of milliseconds in QUILLORY_SECRET_TIMEOUT_MS, read at the first call.
std::chrono::milliseconds secret_store_time_limit();

}  // namespace quillory
