#pragma once

#include <lucen/tools/source.h>

#include <string>
#include <utility>
#include <vector>

namespace lucen::tools {

// A source tree as the files of a source folder, in walk order: relative path
// ("001/folder.yaml", "001/002.yaml") and YAML text. Names are numbered so that name order is
// walk order.
using SourceFile = std::pair<std::string, std::string>;
std::vector<SourceFile> SourceFiles(const SourceTree& tree);

// The same files as one YAML stream: one document per file, each led by "file: <path>".
// `build` reads it as it is; `dump -o` writes it out as the folder.
std::string SourceStream(const SourceTree& tree);

// One scalar as YAML writes it at the given indentation: plain where that is safe, a literal
// block for multi-line text, double-quoted otherwise.
std::string YamlScalar(const std::string& text, int indent, bool flow = false);

}  // namespace lucen::tools
