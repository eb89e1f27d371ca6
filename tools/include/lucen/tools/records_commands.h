#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace lucen::tools {

// The commands that copy records.db out and back: backup and restore.
bool IsRecordsCommand(const std::string& command);
// Runs one of them (args[0] is the command); same exit statuses and streams as RunCommand.
int RunRecordsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// Their part of `lucen-content --help`.
extern const char* const kRecordsUsageText;

}  // namespace lucen::tools
