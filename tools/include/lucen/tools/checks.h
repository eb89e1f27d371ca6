#pragma once

#include <lucen/tools/diagnostics.h>
#include <lucen/tools/source.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace lucen::tools {

// What the program needs of read sources beyond their shape: ascending thresholds, one more
// text than thresholds, a band for every category and none for an unknown one, texts GBK can
// hold, golden examples that score and band as stated (through the program's own scoring
// code); and a warning for every band no attainable score reaches.
void CheckTree(const SourceTree& tree, Diagnostics& diagnostics);

// "1 error", "2 errors": a count with its noun, which takes an s unless the count is one.
std::string Counted(std::size_t count, std::string_view noun);

}  // namespace lucen::tools
