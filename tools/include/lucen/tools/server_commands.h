#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace lucen::tools {

// The commands that work on a group-testing server: server-setup and publish.
bool IsServerCommand(const std::string& command);
// Runs one of them (args[0] is the command); same exit statuses and streams as RunCommand.
int RunServerCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// Their part of `lucen-content --help`.
extern const char* const kServerUsageText;

}  // namespace lucen::tools
