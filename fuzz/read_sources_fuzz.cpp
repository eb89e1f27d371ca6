#include <lucen/tools/checks.h>
#include <lucen/tools/database.h>
#include <lucen/tools/sources.h>
#include <lucen/tools/yaml_writer.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

// Reads the input as a source file given by itself (one scale, or a stream as dump prints it)
// and runs the checks on what it holds. Whatever reads without a fault must come back the same
// through the stream dump writes, or dump would print what build cannot read.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lucen::tools;
    const std::string text(reinterpret_cast<const char*>(data), size);
    Diagnostics diagnostics;
    const SourceTree tree = ReadSourceText(text, "fuzz.yaml", diagnostics);
    for (const Diagnostics::Entry& entry : diagnostics.Entries()) {
        if (entry.where.file.str() != "fuzz.yaml" || entry.message.empty()) {
            std::abort();
        }
    }
    if (diagnostics.HasErrors()) {
        return 0;
    }
    CheckTree(tree, diagnostics);
    Diagnostics again;
    const SourceTree back = ReadStream(SourceStream(tree), "stream", again);
    if (again.HasErrors() || !SameContent(tree, back)) {
        std::abort();
    }
    return 0;
}
