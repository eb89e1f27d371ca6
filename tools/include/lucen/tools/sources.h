#pragma once

#include <lucen/tools/diagnostics.h>
#include <lucen/tools/source.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace lucen::tools {

// Reads scale sources: each path is a folder (a source tree: sub-folders are catalogue folders,
// every *.yaml but folder.yaml is a scale, siblings in name order), a single scale file, or a
// stream as `dump` prints it (YAML documents each led by a "file:" key with its path in a
// tree). The shape of every file is checked here; what fails is reported and left out.
SourceTree ReadSources(const std::vector<std::filesystem::path>& paths, Diagnostics& diagnostics);

// A stream's text; name stands for it in messages.
SourceTree ReadStream(const std::string& text, const std::string& name, Diagnostics& diagnostics);

// A text read as a file given by itself is read: a stream, or one scale.
SourceTree ReadSourceText(const std::string& text, const std::string& name,
                          Diagnostics& diagnostics);

// How deep lists and mappings may nest in a source; real ones need a handful of levels.
inline constexpr std::size_t kMaxYamlNesting = 500;
// How many values (scalars, lists, mappings) one YAML document may hold; a scale of 1,000 items
// with ten options each holds about 50,000.
inline constexpr std::size_t kMaxYamlNodes = 1000000;

// How much memory one read's sources may take. The catalogue of 100,000 items takes about 45
// MiB; default options and aliases, copied into every item that uses them, would otherwise let
// a file of one megabyte ask for many gigabytes.
inline constexpr std::size_t kMaxSourceBytes = std::size_t{256} << 20;

// The key naming a document's path in a stream.
inline constexpr const char* kStreamFileKey = "file";

}  // namespace lucen::tools
