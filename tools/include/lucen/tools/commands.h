#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace lucen::tools {

// Exit statuses of lucen-content.
inline constexpr int kSuccess = 0;
inline constexpr int kFailure = 1;  // bad sources, a file that cannot be read or written
inline constexpr int kUsage = 2;    // the command line itself is wrong

// Runs lucen-content with its arguments (the program name left out). Results go to out,
// diagnostics and errors to err; no secret is ever written to either.
int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace lucen::tools
