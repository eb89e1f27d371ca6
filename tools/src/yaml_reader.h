#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

typedef struct yaml_parser_s yaml_parser_t;

namespace lucen::tools::yaml {

// One node of a YAML document, with where it starts (1-based line and column, in characters).
// Aliases share the node their anchor names, so a document is a tree of shared, read-only nodes.
struct Node {
    enum class Kind { Null, Scalar, Sequence, Mapping };
    Kind kind = Kind::Null;
    std::string text;  // a scalar's value; empty for the rest
    int line = 0;      // 0: no position (an empty file has no document)
    int column = 0;
    std::vector<std::shared_ptr<const Node>> items;  // a sequence's entries
    std::vector<std::pair<std::shared_ptr<const Node>, std::shared_ptr<const Node>>> pairs;

    bool IsNull() const { return kind == Kind::Null; }
    bool IsScalar() const { return kind == Kind::Scalar; }
    bool IsSequence() const { return kind == Kind::Sequence; }
    bool IsMap() const { return kind == Kind::Mapping; }
    // The value of the first entry whose key is the scalar key; null when there is none.
    const Node* Get(std::string_view key) const;
};
using NodePtr = std::shared_ptr<const Node>;

struct Problem {
    int line = 0;
    int column = 0;
    std::string message;
};

// Reads the documents of one YAML stream, one at a time, so a long stream never needs more than
// the document in hand. The text must be UTF-8; the first fault ends the stream.
class DocumentReader {
public:
    // text must outlive the reader.
    explicit DocumentReader(std::string_view text);
    // Reads from an open file, which the reader does not close.
    explicit DocumentReader(int fd);
    ~DocumentReader();
    DocumentReader(const DocumentReader&) = delete;
    DocumentReader& operator=(const DocumentReader&) = delete;

    // The next document, or null at the end of the stream or on a fault (then Fault() says it).
    NodePtr Next();
    const std::optional<Problem>& Fault() const { return m_fault; }

    struct Input;

private:
    void Fail();
    void Place(Problem& problem, std::size_t offset) const;

    std::unique_ptr<yaml_parser_t> m_parser;
    std::unique_ptr<Input> m_input;
    std::optional<Problem> m_fault;
    bool m_ended = false;
};

}  // namespace lucen::tools::yaml
