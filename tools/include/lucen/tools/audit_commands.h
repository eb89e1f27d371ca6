#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace lucen::tools {

// audit-check DIR: walks the audit trail beside the records of a data folder.
bool IsAuditCommand(const std::string& command);
// Same exit statuses and streams as RunCommand: 0 intact, 1 broken or unreadable, 2 usage.
int RunAuditCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
extern const char* const kAuditUsageText;

}  // namespace lucen::tools
