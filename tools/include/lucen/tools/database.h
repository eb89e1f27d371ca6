#pragma once

#include <lucen/tools/diagnostics.h>
#include <lucen/tools/source.h>

#include <QString>
#include <stdexcept>
#include <string_view>

namespace lucen::content {
class ContentReader;
}

namespace lucen::tools {

// A failure of the tool itself (files, database), as opposed to a bad source.
class ToolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Creates the tables in the new, empty SQLite file at path and writes the catalogue into it:
// ids 1, 2, 3... in walk order, every content text in the two layers under the content key
// given as its pass phrase bytes. Throws ToolError.
void WriteDatabase(const SourceTree& tree, const QString& path, std::string_view contentKeyBytes);

// Reads a database back into a source tree, the content texts deciphered by reader, which must
// hold the content key. The tree is the one the program shows: an entry with catalogue entries
// below it is a folder, one with items a scale. What cannot be represented (a value list that is
// no list of integers, as a wrong key gives; a missing table or column) is reported, and every
// entry the program shows is in the tree or named in a diagnostic; throws ToolError when the
// file cannot be read at all.
SourceTree ReadDatabase(const QString& path, content::ContentReader& reader,
                        Diagnostics& diagnostics);

// Reads a database back as ReadDatabase does and compares it with tree on the way, holding one
// scale at a time: true when it holds exactly tree's content and reads without errors.
bool ReadsBackAs(const QString& path, content::ContentReader& reader, const SourceTree& tree,
                 Diagnostics& diagnostics);

// True when two trees hold the same plain content (names, texts, values, bands), whatever
// their origins and golden examples.
bool SameContent(const SourceTree& a, const SourceTree& b);

}  // namespace lucen::tools
