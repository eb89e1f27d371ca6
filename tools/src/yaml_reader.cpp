/*
 * Turns YAML text, held in memory or read from a descriptor, into trees of nodes, one document for
 * each call of Next(). libyaml supplies the events; Next() keeps the collections still open on a
 * stack and hangs each finished node on its parent. A leading byte order mark is dropped on both
 * ways in, and its length is kept so that reported byte offsets match the file. The first fault is
 * stored and ends the reading: Next() returns null from then on, as it does at the end of the
 * stream, so the stored fault tells the two apart.
 */
#include "yaml_reader.h"

#include <lucen/tools/sources.h>

#include <yaml.h>

#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

namespace lucen::tools::yaml {

namespace {

// The match is exact, so "nULL" stays text. The empty case is a key with nothing after its colon.
bool IsNullPlain(std::string_view text) {
    return text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL";
}

// libyaml counts from 0; messages count from 1.
int Line(const yaml_mark_t& mark) {
    return static_cast<int>(mark.line) + 1;
}

int Column(const yaml_mark_t& mark) {
    return static_cast<int>(mark.column) + 1;
}

std::string Hex(unsigned value) {
    char text[16];
    // A value above 0xff can only be a code point, not a byte: 0xfeff gives "U+FEFF", 0x07 gives
    // "0x07".
    std::snprintf(text, sizeof text, value > 0xff ? "U+%04X" : "0x%02x", value);
    return text;
}

// A node costs about a hundred bytes however short its text, so the count bounds the memory.
std::string TooMany() {
    return "YAML: the document holds more than " + std::to_string(kMaxYamlNodes) +
           " values; no source needs that many";
}

// Frees the event's buffers on every way out of a loop pass, returns included, so whatever is kept
// from an event must be copied first.
struct Event {
    yaml_event_t event;
    ~Event() { yaml_event_delete(&event); }
};

}  // namespace

// Scans the pairs in document order, so the first of two equal keys wins. The pointer is borrowed
// from this node's tree.
const Node* Node::Get(std::string_view key) const {
    for (const auto& [k, v] : pairs) {
        if (k->IsScalar() && k->text == key) {
            return v.get();
        }
    }
    return nullptr;
}

struct DocumentReader::Input {
    std::string_view text;
    int fd = -1;
    int readErrno = 0;
    // A byte order mark leading the file, dropped before the parser sees it: libyaml skips one
    // but then counts the first line's key in column 2, so the next line's key seems out of
    // place. Offsets the parser reports are after it.
    std::size_t skipped = 0;
    bool started = false;
    unsigned char head[3] = {};
    std::size_t headSize = 0;
};

namespace {

constexpr unsigned char kByteOrderMark[3] = {0xef, 0xbb, 0xbf};

// libyaml's read callback: 1 with a count of 0 means end of input, 0 means failure. The errno is
// kept for Fail(), since libyaml reports only that the read failed.
int ReadFd(void* data, unsigned char* buffer, size_t size, size_t* done) {
    auto* input = static_cast<DocumentReader::Input*>(data);
    if (!input->started) {
        // The first three bytes are read whole, so a mark is told from text at any read size.
        while (input->headSize < sizeof input->head) {
            const ssize_t n = ::read(input->fd, input->head + input->headSize,
                                     sizeof input->head - input->headSize);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                input->readErrno = errno;
                return 0;
            }
            if (n == 0) {
                // An input shorter than three bytes can't hold the mark; what was read is handed
                // on as text below.
                break;
            }
            input->headSize += static_cast<std::size_t>(n);
        }
        input->started = true;
        if (input->headSize == sizeof kByteOrderMark &&
            std::memcmp(input->head, kByteOrderMark, sizeof kByteOrderMark) == 0) {
            input->skipped = input->headSize;
            input->headSize = 0;
        }
    }
    if (input->headSize > 0) {
        // libyaml may ask for less than is held: with three bytes held and a size of 2, two go out
        // now and one on the next call.
        const std::size_t n = std::min(size, input->headSize);
        std::memcpy(buffer, input->head, n);
        std::memmove(input->head, input->head + n, input->headSize - n);
        input->headSize -= n;
        *done = n;
        return 1;
    }
    for (;;) {
        const ssize_t n = ::read(input->fd, buffer, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            input->readErrno = errno;
            return 0;
        }
        *done = static_cast<size_t>(n);
        return 1;
    }
}

}  // namespace

// The text is not copied, neither here nor by libyaml, so the caller's bytes must outlive the
// reader.
DocumentReader::DocumentReader(std::string_view text)
    : m_parser(std::make_unique<yaml_parser_t>()), m_input(std::make_unique<Input>()) {
    if (text.size() >= sizeof kByteOrderMark &&
        std::memcmp(text.data(), kByteOrderMark, sizeof kByteOrderMark) == 0) {
        text.remove_prefix(sizeof kByteOrderMark);
        m_input->skipped = sizeof kByteOrderMark;
    }
    m_input->text = text;
    if (!yaml_parser_initialize(m_parser.get())) {
        throw std::bad_alloc();
    }
    yaml_parser_set_input_string(m_parser.get(),
                                 reinterpret_cast<const unsigned char*>(text.data()), text.size());
    // Sources are UTF-8; anything else is a fault, not a guess at another encoding.
    yaml_parser_set_encoding(m_parser.get(), YAML_UTF8_ENCODING);
}

// The descriptor is borrowed and stays open after the reader is gone. It should stand at the start
// of the file, because Place() counts from there.
DocumentReader::DocumentReader(int fd)
    : m_parser(std::make_unique<yaml_parser_t>()), m_input(std::make_unique<Input>()) {
    m_input->fd = fd;
    if (!yaml_parser_initialize(m_parser.get())) {
        throw std::bad_alloc();
    }
    yaml_parser_set_input(m_parser.get(), ReadFd, m_input.get());
    yaml_parser_set_encoding(m_parser.get(), YAML_UTF8_ENCODING);
}

DocumentReader::~DocumentReader() {
    yaml_parser_delete(m_parser.get());
}

// Line and column of a byte offset, for the reader's faults, which libyaml gives as offsets.
void DocumentReader::Place(Problem& problem, std::size_t offset) const {
    int line = 1;
    int column = 1;
    // Kept across calls of count, so a CR LF pair split between two buffers is still one break.
    char previous = 0;
    auto count = [&](const char* bytes, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            const char c = bytes[i];
            if (c == '\n' && previous == '\r') {
                // one break
            } else if (c == '\n' || c == '\r') {
                ++line;
                column = 1;
            } else if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) {
                // UTF-8 continuation bytes are passed over, so columns count characters: a
                // two-byte letter takes one column.
                ++column;
            }
            previous = c;
        }
    };
    if (m_input->fd < 0) {
        count(m_input->text.data(), std::min(offset, m_input->text.size()));
    } else {
        char buffer[65536];
        std::size_t at = 0;
        while (at < offset) {
            // pread leaves the descriptor's own position alone. The offset excludes the mark, so
            // the mark's length is added: offset 10 behind a mark covers file bytes 3 to 12.
            const ssize_t n = ::pread(m_input->fd, buffer, std::min(sizeof buffer, offset - at),
                                      static_cast<off_t>(at + m_input->skipped));
            if (n <= 0) {
                break;
            }
            count(buffer, static_cast<std::size_t>(n));
            at += static_cast<std::size_t>(n);
        }
    }
    problem.line = line;
    problem.column = column;
}

// Turns libyaml's error state into the stored fault. Reader errors carry a byte offset that
// Place() must convert; scanner and parser errors carry marks with line and column.
void DocumentReader::Fail() {
    const yaml_parser_t& p = *m_parser;
    Problem problem;
    const std::string what = p.problem ? p.problem : "unknown fault";
    switch (p.error) {
        case YAML_MEMORY_ERROR:
            problem.message = "YAML: out of memory";
            break;
        case YAML_READER_ERROR:
            // A failed read and bad bytes both arrive as reader errors; only the saved errno tells
            // them apart. A failed read has no place in the text.
            if (m_input->readErrno != 0) {
                problem.message =
                    std::string("cannot be read: ") + std::strerror(m_input->readErrno);
                break;
            }
            Place(problem, p.problem_offset);
            if (what.find("UTF-8") != std::string::npos ||
                what.find("Unicode") != std::string::npos) {
                problem.message = "the file is not UTF-8 text: " + what;
            } else {
                problem.message = "YAML: " + what;
            }
            // libyaml sets -1 when no single byte or character is to blame.
            if (p.problem_value >= 0) {
                problem.message += " " + Hex(static_cast<unsigned>(p.problem_value));
            }
            // Unlike Place(), the message counts from the true start of the file, mark included:
            // parser offset 10 becomes 13.
            problem.message +=
                " at byte offset " + std::to_string(p.problem_offset + m_input->skipped);
            break;
        default:
            if (p.context && what.find("end of stream") != std::string::npos) {
                // Only the start of what is left open says anything: the end is just the end.
                problem.line = Line(p.context_mark);
                problem.column = Column(p.context_mark);
                problem.message = std::string("YAML: ") + p.context + " that starts here, " + what +
                                  " at line " + std::to_string(Line(p.problem_mark));
            } else {
                problem.line = Line(p.problem_mark);
                problem.column = Column(p.problem_mark);
                problem.message = "YAML: " + what;
                if (p.context) {
                    problem.message += std::string(" (") + p.context + " that starts at line " +
                                       std::to_string(Line(p.context_mark)) + ", column " +
                                       std::to_string(Column(p.context_mark)) + ")";
                }
            }
            break;
    }
    m_fault = std::move(problem);
}

// Builds one document from events without recursion. The stack, the anchors and the node count are
// local, so limits apply per document and an alias can't reach into an earlier one.
NodePtr DocumentReader::Next() {
    if (m_fault || m_ended) {
        return nullptr;
    }
    struct Open {
        std::shared_ptr<Node> node;
        std::string anchor;
        std::shared_ptr<const Node> key;  // a mapping's key still waiting for its value
    };
    // Innermost collection last. For "a: [1, 2]" the mapping is pushed and "a" becomes its waiting
    // key; the sequence is pushed and takes 1 and 2; its end pops it, and it is placed as the
    // value of "a".
    std::vector<Open> open;
    std::map<std::string, NodePtr> anchors;
    NodePtr root;
    std::size_t nodes = 0;
    bool inDocument = false;

    auto place = [&](NodePtr node) {
        if (open.empty()) {
            // With nothing open, the node is the document itself.
            root = std::move(node);
            return;
        }
        Open& parent = open.back();
        auto& into = *parent.node;
        if (into.kind == Node::Kind::Sequence) {
            into.items.push_back(std::move(node));
        } else if (!parent.key) {
            // Keys and values alternate, as libyaml sends an empty scalar for a missing one. The
            // test is on the pointer, so a Null node also counts as a waiting key.
            parent.key = std::move(node);
        } else {
            into.pairs.emplace_back(std::move(parent.key), std::move(node));
            parent.key.reset();
        }
    };
    // Returns null so that a caller can store the fault and leave Next() in one statement.
    auto fault = [&](const yaml_mark_t& mark, std::string message) {
        m_fault = Problem{Line(mark), Column(mark), std::move(message)};
        return nullptr;
    };

    for (;;) {
        Event e;
        if (!yaml_parser_parse(m_parser.get(), &e.event)) {
            Fail();
            return nullptr;
        }
        const yaml_event_t& ev = e.event;
        switch (ev.type) {
            case YAML_STREAM_END_EVENT:
                m_ended = true;
                return nullptr;
            case YAML_DOCUMENT_START_EVENT:
                inDocument = true;
                break;
            case YAML_DOCUMENT_END_EVENT:
                if (inDocument) {
                    // The parser keeps its place after this document, and the next call goes on
                    // from there.
                    return root;
                }
                break;
            case YAML_ALIAS_EVENT: {
                const std::string name = reinterpret_cast<const char*>(ev.data.alias.anchor);
                const auto found = anchors.find(name);
                if (found == anchors.end()) {
                    // Also an alias inside the node its anchor names: no node may hold itself.
                    return fault(ev.start_mark, "YAML: the alias '*" + name +
                                                    "' names no anchor defined before it");
                }
                // The anchored node is shared, not copied, so it keeps the line and column of its
                // anchor.
                place(found->second);
                break;
            }
            case YAML_SCALAR_EVENT: {
                // Counted before the node is made: exactly kMaxYamlNodes values pass and the next
                // one fails.
                if (++nodes > kMaxYamlNodes) {
                    return fault(ev.start_mark, TooMany());
                }
                auto node = std::make_shared<Node>();
                node->line = Line(ev.start_mark);
                node->column = Column(ev.start_mark);
                // The length is passed because a quoted scalar may contain a zero byte.
                node->text.assign(reinterpret_cast<const char*>(ev.data.scalar.value),
                                  ev.data.scalar.length);
                // Only an untagged plain scalar can be null; "" and ! null are texts.
                const bool plain = ev.data.scalar.style == YAML_PLAIN_SCALAR_STYLE &&
                                   ev.data.scalar.tag == nullptr;
                node->kind =
                    plain && IsNullPlain(node->text) ? Node::Kind::Null : Node::Kind::Scalar;
                if (node->kind == Node::Kind::Null) {
                    node->text.clear();
                }
                if (ev.data.scalar.anchor) {
                    // An anchor defined again replaces the earlier one for the aliases that
                    // follow.
                    anchors[reinterpret_cast<const char*>(ev.data.scalar.anchor)] = node;
                }
                place(std::move(node));
                break;
            }
            case YAML_SEQUENCE_START_EVENT:
            case YAML_MAPPING_START_EVENT: {
                if (++nodes > kMaxYamlNodes) {
                    return fault(ev.start_mark, TooMany());
                }
                // Checked before the push, so kMaxYamlNesting collections may be open at once.
                // Scalars add no depth.
                if (open.size() >= kMaxYamlNesting) {
                    return fault(ev.start_mark, "YAML: lists and mappings nest deeper than " +
                                                    std::to_string(kMaxYamlNesting) + " levels");
                }
                auto node = std::make_shared<Node>();
                node->line = Line(ev.start_mark);
                node->column = Column(ev.start_mark);
                const bool sequence = ev.type == YAML_SEQUENCE_START_EVENT;
                node->kind = sequence ? Node::Kind::Sequence : Node::Kind::Mapping;
                // The event data is a union; only the member that fits the event's type may be
                // read.
                const yaml_char_t* anchor =
                    sequence ? ev.data.sequence_start.anchor : ev.data.mapping_start.anchor;
                // The anchor's name is copied because the event is freed at the end of this pass,
                // long before the collection closes.
                open.push_back({std::move(node),
                                anchor ? reinterpret_cast<const char*>(anchor) : "", nullptr});
                break;
            }
            case YAML_SEQUENCE_END_EVENT:
            case YAML_MAPPING_END_EVENT: {
                Open done = std::move(open.back());
                // Popped before placing, so that the parent is on top again; otherwise the node
                // would be put into itself.
                open.pop_back();
                if (!done.anchor.empty()) {
                    anchors[done.anchor] = done.node;
                }
                place(std::move(done.node));
                break;
            }
            // The start of the stream carries no value.
            default:
                break;
        }
    }
}

}  // namespace lucen::tools::yaml
