/*
 * Turns a tree of folders and scales into YAML text, either as a list of path and text pairs or as
 * one stream of documents. AddFiles walks the tree depth first and numbers the siblings, and
 * FolderText or ScaleText builds the text for each node by appending to a string. Free text goes
 * through YamlScalar, which picks the plain, literal block or double-quoted form, so layout code
 * passes it the current indent and whether it stands inside braces. Nothing is shared between
 * calls; the output depends on the tree alone.
 */
#include <lucen/tools/yaml_writer.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>

namespace lucen::tools {

namespace {

// Characters YAML takes for line breaks or a byte order mark, in UTF-8.
constexpr std::string_view kNel = "\xc2\x85";
constexpr std::string_view kLineSeparator = "\xe2\x80\xa8";
constexpr std::string_view kParagraphSeparator = "\xe2\x80\xa9";
constexpr std::string_view kBom = "\xef\xbb\xbf";

// Both PlainSafe and LiteralSafe refuse a text with one of these sequences, which leaves
// DoubleQuoted, the one form that can write them as escapes.
bool HasYamlBreak(const std::string& text) {
    for (std::string_view s : {kNel, kLineSeparator, kParagraphSeparator, kBom}) {
        if (text.find(s) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// True when the text can stand without quotes and still read back as the same string, in block or
// flow context alike. Empty text fails, and so does a blank at either end, which a reader would
// trim.
bool PlainSafe(const std::string& text) {
    if (text.empty() || text.front() == ' ' || text.back() == ' ' || HasYamlBreak(text)) {
        return false;
    }
    // A first character from this set could start another YAML construct or a number, so "12" and
    // "3 times" both get quotes. A leading NUL is refused too, since strchr also matches the
    // terminator.
    if (std::strchr("-?:,[]{}#&*!|>'\"%@`+.0123456789", text.front()) != nullptr) {
        return false;
    }
    // Refusing a colon or comma anywhere is stricter than block context needs, but this function
    // isn't told the context, and within braces a comma would end the value. Bytes of 0x80 and
    // above pass, so other UTF-8 text stays readable.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f || std::strchr(":#,[]{}\"'\\", c) != nullptr) {
            return false;
        }
    }
    // Some readers take these words for null or a boolean in any letter case, so the comparison is
    // on a lower-case copy: "NO" gets quotes, "Normal" does not.
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* word : {"null", "~", "true", "false", "yes", "no", "on", "off", "y", "n"}) {
        if (lower == word) {
            return false;
        }
    }
    return true;
}

// True when the text has several lines and a "|-" block gives it back exactly. That header strips
// final line breaks, so a text that ends in one is refused. A block has no escapes, hence no tabs,
// carriage returns or other control characters either.
bool LiteralSafe(const std::string& text) {
    if (text.find('\n') == std::string::npos || text.back() == '\n' || HasYamlBreak(text)) {
        return false;
    }
    for (unsigned char c : text) {
        if ((c < 0x20 && c != '\n') || c == 0x7f) {
            return false;
        }
    }
    // The first non-empty line sets the block's indentation, so it may not start with a blank.
    const std::size_t first = text.find_first_not_of('\n');
    return first != std::string::npos && text[first] != ' ';
}

// Can write any text on a single line, so it is the fallback for whatever the other two forms
// refuse. Multi-byte sequences are matched before single bytes, and each such branch moves i past
// all but the last byte, which the loop's own step covers.
std::string DoubleQuoted(const std::string& text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::string_view rest(text.data() + i, text.size() - i);
        if (rest.substr(0, 2) == kNel) {
            out += "\\N";
            i += 1;
        } else if (rest.substr(0, 3) == kLineSeparator) {
            out += "\\L";
            i += 2;
        } else if (rest.substr(0, 3) == kParagraphSeparator) {
            out += "\\P";
            i += 2;
        } else if (rest.substr(0, 3) == kBom) {
            out += "\\uFEFF";
            i += 2;
        } else if (c == '\\' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            // Two hex digits, high half first: byte 0x1B gives 1 and 11, written as \x1B.
            static const char* const hex = "0123456789ABCDEF";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Without a precision, to_chars gives the shortest digits that read back as the same double,
// whatever the locale: 1.0 becomes "1" and 0.1 stays "0.1". That takes at most 24 characters, so
// the buffer can't run out.
std::string Number(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// n must not be negative: the cast would make it a huge length.
std::string Spaces(int n) {
    return std::string(static_cast<std::size_t>(n), ' ');
}

std::string IntList(const std::vector<std::int32_t>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        out += (i > 0 ? ", " : "") + std::to_string(values[i]);
    }
    return out + "]";
}

// ~ for an answer the example does not ask.
std::string AnswerList(const std::vector<std::optional<std::int32_t>>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        // An unset answer still takes a slot, so later answers keep their positions: 1, unset, 3
        // gives [1, ~, 3].
        out += (i > 0 ? ", " : "") + (values[i] ? std::to_string(*values[i]) : std::string("~"));
    }
    return out + "]";
}

// Gives a flow mapping on one line, such as {item: 3, at_least: 2, skipped_value: 0}. The skipped
// value is tested for presence, not for being nonzero, so a 0 is written.
std::string ConditionText(const content::ShowCondition& c) {
    std::string out = "{";
    switch (c.kind) {
        case content::ConditionKind::Sex:
            out += "sex: " + c.sex.toStdString();
            break;
        case content::ConditionKind::AnswerAtLeast:
            out += "item: " + std::to_string(c.item) + ", at_least: " + std::to_string(c.value);
            break;
        case content::ConditionKind::AnswerEquals:
            out += "item: " + std::to_string(c.item) + ", equals: " + std::to_string(c.value);
            break;
    }
    if (c.skippedValue) {
        out += ", skipped_value: " + std::to_string(*c.skippedValue);
    }
    return out + "}";
}

// Each option is one flow mapping on its own line, so captions are asked for in flow form; a
// literal block can't stand inside braces.
std::string OptionList(const std::vector<Option>& options, int indent) {
    std::string out;
    for (const Option& option : options) {
        out += Spaces(indent) + "- {value: " + std::to_string(option.value) +
               ", caption: " + YamlScalar(option.caption, indent, true) + "}\n";
    }
    return out;
}

// Order and length count: the same options in another order are a different set.
bool SameOptions(const std::vector<Option>& a, const std::vector<Option>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Option& x, const Option& y) {
        return x.value == y.value && x.caption == y.caption;
    });
}

// The option set most items share becomes the scale's default options.
const std::vector<Option>* CommonOptions(const Scale& scale) {
    // Compares every item with every item, itself included, so a set used once counts 1. The
    // strict comparison below keeps the earlier set on a tie: for sets A, B, B, A the result is A.
    // The pointer leads into scale.items and is good only while that vector is unchanged.
    const std::vector<Option>* best = nullptr;
    std::size_t bestCount = 0;
    for (const Item& item : scale.items) {
        const std::size_t count = static_cast<std::size_t>(std::count_if(
            scale.items.begin(), scale.items.end(),
            [&](const Item& other) { return SameOptions(item.options, other.options); }));
        if (count > bestCount) {
            best = &item.options;
            bestCount = count;
        }
    }
    // A set used once isn't worth sharing unless it belongs to the sole item. With null, each item
    // writes its own options.
    return bestCount >= 2 || scale.items.size() == 1 ? best : nullptr;
}

// indent is the column of the key itself; a literal block under it goes two deeper. The key is
// written as it is, so it must be a plain word.
std::string Key(const char* key, const std::string& text, int indent) {
    return Spaces(indent) + key + ": " + YamlScalar(text, indent) + "\n";
}

std::string BandText(const Band& band, int indent, bool listEntry) {
    std::string out;
    std::string lead = Spaces(indent);
    // As a list entry, the first key follows "- " and the remaining keys must line up with it, two
    // columns further in. With indent 2, "category", "thresholds" and "texts" all start after four
    // spaces.
    if (listEntry) {
        out += Spaces(indent) + "- category: " + std::to_string(band.category.value_or(0)) + "\n";
        indent += 2;
        lead = Spaces(indent);
    }
    out += lead + "thresholds: " + IntList(band.thresholds) + "\n";
    out += lead + "texts:\n";
    for (const std::string& text : band.texts) {
        // A block's lines go four columns past the keys, level with the text after "- ".
        out += lead + "  - " + YamlScalar(text, indent + 2) + "\n";
    }
    return out;
}

// Builds the document from the top level down, each piece ending in a line break so that the next
// can start a new line. Optional parts are left out when unset or empty.
std::string ScaleText(const Scale& scale) {
    std::string out;
    out += Key("name", scale.name, 0);
    out += Key("remarks", scale.remarks, 0);
    out += Key("citation", scale.citation, 0);
    out += Key("licence", scale.licence, 0);
    out += "multiplier: " + Number(scale.multiplier) + "\n";
    if (!scale.showTotal) {
        out += "show_total: false\n";
    }
    const std::vector<Option>* defaults = CommonOptions(scale);
    if (defaults != nullptr) {
        out += "options:\n" + OptionList(*defaults, 2);
    }
    out += "items:\n";
    for (const Item& item : scale.items) {
        out += "  - text: " + YamlScalar(item.text, 4) + "\n";
        if (!item.instructions.empty()) {
            out += Key("instructions", item.instructions, 4);
        }
        // Must use the same comparison as CommonOptions, so that an item omits its options exactly
        // when they equal the defaults written above.
        if (defaults == nullptr || !SameOptions(item.options, *defaults)) {
            out += "    options:\n" + OptionList(item.options, 6);
        }
        // The whole alert is one flow mapping, so its texts are asked for in flow form and line
        // breaks in them come out as \n within quotes.
        if (item.alert) {
            out += "    alert: {at_least: " + std::to_string(item.alert->atLeast) +
                   ", text: " + YamlScalar(item.alert->text, 6, true);
            if (!item.alert->level.empty()) {
                out += ", level: " + YamlScalar(item.alert->level, 6, true);
            }
            if (!item.alert->nextStep.empty()) {
                out += ", next_step: " + YamlScalar(item.alert->nextStep, 6, true);
            }
            out += "}\n";
        }
        if (item.shownWhen) {
            out += "    shown_when: " + ConditionText(item.shownWhen->rule) + "\n";
        }
    }
    // Categories decide the shape of "bands": with them it is a list whose entries name their
    // category, without them a single mapping of thresholds and texts.
    if (!scale.categories.empty()) {
        out += "categories:\n";
        for (const Category& category : scale.categories) {
            out += "  - {code: " + std::to_string(category.code) +
                   ", caption: " + YamlScalar(category.caption, 2, true) + "}\n";
        }
        if (!scale.categoryQuestion.empty()) {
            out += Key("category_question", scale.categoryQuestion, 0);
        }
        out += "bands:\n";
        for (const Band& band : scale.bands) {
            out += BandText(band, 2, true);
        }
    } else if (!scale.bands.empty()) {
        out += "bands:\n" + BandText(scale.bands.front(), 2, false);
    }
    if (!scale.factors.empty()) {
        out += "factors:\n";
        for (const Factor& factor : scale.factors) {
            out += "  - name: " + YamlScalar(factor.name, 4) + "\n";
            // IntList takes a vector of 32-bit integers, so the item numbers are copied into one.
            std::vector<std::int32_t> items(factor.items.begin(), factor.items.end());
            out += "    items: " + IntList(items) + "\n";
            switch (factor.combine) {
                case content::Combine::Sum:
                    out += "    combine: sum\n";
                    break;
                case content::Combine::Mean:
                    out += "    combine: mean\n";
                    break;
                case content::Combine::CountAtLeast:
                    out += "    combine: count\n    at_least: " + std::to_string(factor.atLeast) +
                           "\n";
                    break;
            }
            out += "    multiplier: " + Number(factor.multiplier) + "\n";
            out += std::string("    rounding: ") +
                   (factor.rounding == content::Rounding::None     ? "none"
                    : factor.rounding == content::Rounding::HalfUp ? "half_up"
                                                                   : "down") +
                   "\n";
            out += "    decimals: " + std::to_string(factor.decimals) + "\n";
            out += "    bands:\n";
            // The scale's categories, not the factor, choose the shape here, so factor bands have
            // the same form as the scale's own.
            if (!scale.categories.empty()) {
                for (const Band& band : factor.bands) {
                    out += BandText(band, 6, true);
                }
            } else if (!factor.bands.empty()) {
                out += BandText(factor.bands.front(), 6, false);
            }
        }
    }
    if (!scale.rules.empty()) {
        out += "rules:\n";
        for (const Rule& rule : scale.rules) {
            // Each kind opens the list entry with "when" and adds just the keys it needs; the
            // shared keys that follow sit at column four to belong to the same entry.
            switch (rule.kind) {
                case content::RuleKind::Total:
                    out += "  - when: total\n";
                    break;
                case content::RuleKind::Factor:
                    out += "  - when: factor\n" + Key("factor", rule.factor, 4);
                    break;
                case content::RuleKind::AnyFactor:
                    out += "  - when: any_factor\n";
                    break;
                case content::RuleKind::Count:
                    out += "  - when: count\n    value: " + std::to_string(rule.value) + "\n";
                    break;
            }
            out += "    at_least: " + std::to_string(rule.atLeast) + "\n";
            out += Key("text", rule.text, 4);
        }
    }
    if (!scale.norms.empty()) {
        out += "norms:\n";
        for (const Norm& norm : scale.norms) {
            out += "  - kind: " +
                   std::string(norm.kind == content::NormKind::TScore ? "T" : "percentile") + "\n";
            if (!norm.factor.empty()) {
                out += Key("factor", norm.factor, 4);
            }
            out += Key("citation", norm.citation, 4);
            out += "    groups:\n";
            for (const NormGroupSource& group : norm.groups) {
                out += "      - sex: " +
                       std::string(group.sex == content::NormSex::Male     ? "男"
                                   : group.sex == content::NormSex::Female ? "女"
                                                                           : "any") +
                       "\n";
                // The range needs both ends; 18 and 59 give "age: [18, 59]".
                if (group.ageFrom && group.ageTo) {
                    out += "        age: " + IntList({*group.ageFrom, *group.ageTo}) + "\n";
                }
                out += "        table:\n";
                for (const NormTableRow& row : group.rows) {
                    // A row for a single raw score is written as a number, a wider one as a pair:
                    // 10 to 10 gives 10, 10 to 12 gives [10, 12].
                    const std::string raw =
                        row.rawFrom == row.rawTo
                            ? Number(row.rawFrom)
                            : "[" + Number(row.rawFrom) + ", " + Number(row.rawTo) + "]";
                    out +=
                        "          - {raw: " + raw + ", standard: " + Number(row.standard) + "}\n";
                }
            }
        }
    }
    if (!scale.examples.empty()) {
        out += "examples:\n";
        for (const Example& example : scale.examples) {
            out += "  - answers: " + AnswerList(example.answers) + "\n";
            if (example.category) {
                out += "    category: " + std::to_string(*example.category) + "\n";
            }
            if (!example.sex.empty()) {
                out += "    sex: " + example.sex + "\n";
            }
            if (example.age) {
                out += "    age: " + std::to_string(*example.age) + "\n";
            }
            out += "    score: " + Number(example.score) + "\n";
            out += Key("text", example.text, 4);
            // Unset and empty differ: unset writes no key, while an empty list writes "alerts:
            // []", stating that no alert is expected.
            if (example.alerts) {
                out += "    alerts:" + std::string(example.alerts->empty() ? " []" : "") + "\n";
                for (const std::string& alert : *example.alerts) {
                    out += "      - " + YamlScalar(alert, 8) + "\n";
                }
            }
            if (!example.factors.empty()) {
                out += "    factors:\n";
                for (const ExampleFactor& factor : example.factors) {
                    out += "      - {name: " + YamlScalar(factor.name, 8, true) +
                           ", score: " + Number(factor.score) +
                           ", text: " + YamlScalar(factor.text, 8, true) + "}\n";
                }
            }
            if (!example.norms.empty()) {
                out += "    norms:\n";
                for (const ExampleNorm& norm : example.norms) {
                    out += "      - {";
                    if (!norm.factor.empty()) {
                        out += "factor: " + YamlScalar(norm.factor, 8, true) + ", ";
                    }
                    // The key is written even without a value, as ~, so an expected lack of a
                    // standard score is stated too.
                    out += "standard: " + (norm.standard ? Number(*norm.standard) : "~") + "}\n";
                }
            }
        }
    }
    return out;
}

std::string FolderText(const Folder& folder) {
    std::string out = Key("name", folder.name, 0);
    if (!folder.remarks.empty()) {
        out += Key("remarks", folder.remarks, 0);
    }
    return out;
}

// Folders and scales at one level share a single count, so names sort in the order of the nodes. A
// scale third in the second root folder becomes "002/003.yaml". A folder's own folder.yaml is
// added before its children.
void AddFiles(const std::vector<Node>& nodes, const std::string& prefix,
              std::vector<SourceFile>& files) {
    // At least three digits, more when the level needs them: 1200 nodes give "0001" to "1200". No
    // number exceeds the node count, so the padding length below can't go negative.
    const std::size_t width = std::max<std::size_t>(3, std::to_string(nodes.size()).size());
    std::size_t number = 0;
    for (const Node& node : nodes) {
        std::string name = std::to_string(++number);
        name.insert(0, width - name.size(), '0');
        if (const Folder* folder = std::get_if<Folder>(&node.entry)) {
            const std::string dir = prefix + name + "/";
            files.emplace_back(dir + "folder.yaml", FolderText(*folder));
            AddFiles(folder->children, dir, files);
        } else {
            files.emplace_back(prefix + name + ".yaml", ScaleText(std::get<Scale>(node.entry)));
        }
    }
}

}  // namespace

// The result has no final line break; the caller adds it. indent matters only for the literal
// block. Empty text passes neither test and comes out as a pair of quotes.
std::string YamlScalar(const std::string& text, int indent, bool flow) {
    if (PlainSafe(text)) {
        return text;
    }
    if (!flow && LiteralSafe(text)) {
        std::string out = "|-";
        std::size_t start = 0;
        // Runs once per line, the last included. "a\n\nb" has size 4 and starts lines at 0, 2 and
        // 3, then stops at 5. Empty lines get no indentation, so no trailing blanks are written.
        while (start <= text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) {
                end = text.size();
            }
            out += '\n';
            if (end > start) {
                out += Spaces(indent + 2) + text.substr(start, end - start);
            }
            start = end + 1;
        }
        return out;
    }
    return DoubleQuoted(text);
}

// Paths are relative, with forward slashes, and in the depth-first order of the tree.
std::vector<SourceFile> SourceFiles(const SourceTree& tree) {
    std::vector<SourceFile> files;
    AddFiles(tree.roots, "", files);
    return files;
}

std::string SourceStream(const SourceTree& tree) {
    std::string out =
        "# Scale sources, one document per file. `lucen-content build` reads this stream as it\n"
        "# is; `lucen-content dump DIR -o OUTDIR` writes the same as a folder of files.\n";
    for (const auto& [path, text] : SourceFiles(tree)) {
        // The path is added here alone, since a separate file has its own name; its leading digit
        // gets it quotes, as in file: "001.yaml". Every text ends in a line break, so "---" lands
        // at the start of a line, and literal blocks are indented, so a text line of "---" can't
        // split a document.
        out += "---\nfile: " + YamlScalar(path, 0) + "\n" + text;
    }
    return out;
}

}  // namespace lucen::tools
