/*
 * Reads scale sources written in YAML into a tree of folders and scales, and reports faults with
 * their place to Diagnostics. The input is a directory, a single file, or a stream whose documents
 * name their own paths; all three end in Reader, which turns YAML nodes into a Scale or a Folder.
 * Parsing carries on after most faults so that one run can show many, and a structure with a fault
 * is left out of the tree. A caller therefore has to ask Diagnostics whether the tree is complete.
 * One Budget is shared by a whole read, and once it is used up the loops stop.
 */
#include <lucen/content/alert_level.h>
#include "yaml_reader.h"

#include <lucen/store/schema.h>
#include <lucen/tools/sources.h>

#include <QStringDecoder>

#include <lucen/store/platform.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_set>

namespace fs = std::filesystem;

namespace lucen::tools {

namespace {

// This name ends in kScaleSuffix as well, so code that picks out scale files has to test for it
// separately.
constexpr std::string_view kFolderFile = "folder.yaml";
constexpr std::string_view kScaleSuffix = ".yaml";

// Keys that make sense only for a scale: an item or folder.yaml holding one of them is a scale
// put in the wrong place.
const std::vector<std::string_view> kScaleKeys{
    "items",    "categories", "category_question", "bands",   "examples",
    "citation", "licence",    "multiplier",        "factors", "show_total"};

// A YAML block text usually ends in a line break that is not part of what was meant. Spaces stay.
// A text made only of breaks becomes empty, which TextOf then refuses if the text is required.
std::string StripTrailingBreaks(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

// The length is compared first because the subtraction would wrap around for a text shorter than
// the suffix.
bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string Quote(std::string_view text) {
    std::string quoted(1, '\'');
    quoted += text;
    quoted += '\'';
    return quoted;
}

// A key that is there with a value; YAML's null counts as left out.
bool Present(const yaml::Node* node) {
    // Treats a missing key and "key: ~" alike. Where the two differ in meaning, as for 'standard'
    // in ParseExampleNorm, the node has to be tested directly.
    return node && !node->IsNull();
}

// What a read may hold in memory. Default options and aliases are copied into every place
// that uses them, so a small file can ask for far more than its size.
struct Budget {
    // An estimate that only grows: what was charged for an entry stays counted even when a fault
    // makes the reader drop that entry.
    std::size_t used = 0;
    // Set by Charge and not cleared again. Each holds a reference to it, so setting it deep inside
    // an entry also ends the loops further out.
    bool exhausted = false;
};

// The entries of a list, as nodes, until stop is set. (Not std::views: clang 14 cannot use
// libstdc++ 12's.)
class Each {
public:
    // Keeps references to the list and to the flag, and the iterators do too, so both must outlive
    // the loop. The flag is a reference on purpose: a copy would miss a change made by the loop's
    // own body.
    Each(const yaml::Node& list, const bool& stop) : m_items(list.items), m_stop(stop) {}
    struct Iterator {
        std::vector<yaml::NodePtr>::const_iterator at;
        const bool& stop;
        const yaml::Node& operator*() const { return **at; }
        Iterator& operator++() {
            ++at;
            return *this;
        }
        // A range-for asks this before every step, so a set flag ends the loop before the next
        // entry, and a flag set beforehand means that no entry is visited.
        bool operator!=(const Iterator& other) const { return at != other.at && !stop; }
    };
    Iterator begin() const { return {m_items.begin(), m_stop}; }
    Iterator end() const { return {m_items.end(), m_stop}; }

private:
    const std::vector<yaml::NodePtr>& m_items;
    const bool& m_stop;
};

// Turns the YAML nodes of one file or one stream into source structures. The larger Parse methods
// note the error count on entry and return nothing if it has grown at the end, so a fault in a
// child also discards its parent. That is why a failed field may hold a placeholder such as 0 or
// an empty text in the meantime: the structure around it is not returned.
class Reader {
public:
    Reader(Diagnostics& diagnostics, std::string file, bool stream, Budget& budget)
        : m_d(diagnostics), m_file(std::move(file)), m_stream(stream), m_budget(budget) {}

    Where At(const yaml::Node& node) const { return {m_file, node.line, node.column}; }

    void Error(const yaml::Node& node, std::string message) {
        m_d.Error(At(node), std::move(message));
    }

    // Reports unknown and repeated keys; false when the node is no mapping at all.
    // reported: keys already reported as misplaced.
    bool CheckKeys(const yaml::Node& map, std::vector<std::string_view> allowed,
                   const std::string& what, const std::vector<std::string_view>& reported = {}) {
        // False means that there are no keys to look up, and callers give up on the node. Unknown
        // or repeated keys are reported but still give true, so that the caller goes on to find
        // further faults; the error count discards the result later.
        if (!map.IsMap()) {
            Error(map, what + " must be a mapping of keys");
            return false;
        }
        // A stream document names its path under this key. In a file of its own the same key is
        // unknown and gets reported.
        if (m_stream) {
            allowed.push_back(kStreamFileKey);
        }
        // A set: a damaged or hostile mapping may hold hundreds of thousands of keys.
        std::unordered_set<std::string_view> seen;
        for (const auto& [keyNode, value] : map.pairs) {
            if (!keyNode->IsScalar()) {
                Error(*keyNode, "a key of " + what + " must be a plain word");
                continue;
            }
            const std::string& key = keyNode->text;
            // The views in the set point into the key nodes' own texts, which outlive this call. A
            // key that is both repeated and unknown gets a message for each.
            if (!seen.insert(key).second) {
                Error(*keyNode, "the key " + Quote(key) + " appears twice in " + what);
            }
            // Keys in reported already got a more exact message from the caller. An item holding
            // 'bands', for example, was told that a scale needs its own file, and a second
            // "unknown key" would only add noise.
            if (std::find(allowed.begin(), allowed.end(), key) == allowed.end() &&
                std::find(reported.begin(), reported.end(), key) == reported.end()) {
                std::string list;
                for (std::string_view a : allowed) {
                    if (a != kStreamFileKey) {
                        list += (list.empty() ? "" : ", ") + std::string(a);
                    }
                }
                Error(*keyNode,
                      "unknown key " + Quote(key) + " in " + what + " (expected: " + list + ")");
            }
        }
        return true;
    }

    // A text under key; required texts must be present and not empty.
    std::optional<std::string> Text(const yaml::Node& map, const char* key, bool required,
                                    const std::string& what) {
        const yaml::Node* node = map.Get(key);
        // A missing optional text gives no value and no error. An optional text that is there but
        // empty gives an empty string, so callers that do not care use value_or("").
        if (!node || node->IsNull()) {
            if (required) {
                Error(map, what + " has no " + Quote(key));
            }
            return std::nullopt;
        }
        return TextOf(*node, std::string(Quote(key)) + " of " + what, required);
    }

    std::optional<std::string> TextOf(const yaml::Node& node, const std::string& what,
                                      bool required) {
        if (!node.IsScalar()) {
            Error(node, what + " must be a text");
            return std::nullopt;
        }
        // Breaks are stripped before the test for emptiness, so a required text holding only a
        // line break is reported as empty.
        std::string text = StripTrailingBreaks(node.text);
        if (required && text.empty()) {
            Error(node, what + " is empty");
            return std::nullopt;
        }
        if (!ValidUtf8(text)) {
            Error(node, what + " is not UTF-8 text");
            return std::nullopt;
        }
        // Charged last, so that only a text that will be returned counts. When the budget is
        // already used up Charge gives false without a new error, and the text is simply missing.
        if (!Charge(sizeof(std::string) + text.size(), node)) {
            return std::nullopt;
        }
        return text;
    }

    // What the keyword node stands for; none, reported as `wrong`, when it is no such word.
    template <typename Kind>
    std::optional<Kind> Keyword(const yaml::Node& node,
                                std::initializer_list<std::pair<std::string_view, Kind>> words,
                                const std::string& wrong) {
        // The comparison is exact, including case, so "Sum" is not "sum". A list or a mapping ends
        // in the same error as a wrong word.
        if (node.IsScalar()) {
            for (const auto& [word, kind] : words) {
                if (node.text == word) {
                    return kind;
                }
            }
        }
        Error(node, wrong);
        return std::nullopt;
    }

    std::optional<std::int32_t> Integer(const yaml::Node& node, const std::string& what) {
        if (!node.IsScalar()) {
            Error(node, what + " must be a decimal integer");
            return std::nullopt;
        }
        const std::string& text = node.text;
        // The index of the first digit: 1 after a minus sign, else 0. For "-12" the digits checked
        // are "12". An empty text, a lone "-", "+5" and "1e3" are all refused, which leaves
        // strtoll below nothing it could skip or stop at.
        const std::size_t digits = (!text.empty() && text[0] == '-') ? 1 : 0;
        const bool decimal = text.size() > digits &&
                             std::all_of(text.begin() + static_cast<std::ptrdiff_t>(digits),
                                         text.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (!decimal) {
            Error(node, what + " " + Quote(text) + " is not a decimal integer");
            return std::nullopt;
        }
        // strtoll sets errno on overflow but does not clear it, so an old value would look like a
        // fault here. ERANGE catches what exceeds long long, and the two limits catch the rest:
        // 3000000000 is read without trouble but lies above the 32-bit maximum of 2147483647.
        errno = 0;
        const long long value = std::strtoll(text.c_str(), nullptr, 10);
        if (errno == ERANGE || value < std::numeric_limits<std::int32_t>::min() ||
            value > std::numeric_limits<std::int32_t>::max()) {
            Error(node, what + " " + Quote(text) + " does not fit in 32 bits");
            return std::nullopt;
        }
        return static_cast<std::int32_t>(value);
    }

    std::optional<double> Number(const yaml::Node& node, const std::string& what) {
        if (node.IsScalar()) {
            // from_chars, unlike strtod, reads "1.25" whatever decimal point the locale has.
            const std::string& text = node.text;
            const char* first = text.data();
            const char* last = first + text.size();
            // from_chars accepts no leading plus, so one is skipped: "+1.5" is read as "1.5". For
            // "+-1" it is left in place, which makes the read fail; skipping it would have let the
            // text pass as -1. A lone "+" fails as well.
            if (last - first > 1 && *first == '+' && first[1] != '-') {
                ++first;
            }
            double value = 0;
            const std::from_chars_result read = std::from_chars(first, last, value);
            // Stopping short of the end refuses texts such as "1.5x". The test for a finite value
            // is needed because from_chars accepts "inf" and "nan".
            if (first != last && read.ec == std::errc() && read.ptr == last &&
                std::isfinite(value)) {
                return value;
            }
        }
        Error(node, what + " must be a number");
        return std::nullopt;
    }

    // The list under key; null when it is missing (reported when required) or no list.
    const yaml::Node* Sequence(const yaml::Node& map, const char* key, const std::string& what,
                               bool required) {
        // A value that is no list is an error even where the list is optional. A null result
        // therefore does not tell a missing key from a wrong one; ParseItem asks Present again to
        // separate the two.
        const yaml::Node* out = map.Get(key);
        if (!Present(out)) {
            if (required) {
                Error(map, what + " has no " + Quote(key));
            }
            return nullptr;
        }
        if (!out->IsSequence()) {
            Error(*out, Quote(key) + " of " + what + " must be a list");
            return nullptr;
        }
        return out;
    }

    std::optional<std::vector<Option>> Options(const yaml::Node& list, const std::string& what) {
        // Returns either the whole list or nothing. A faulty option does not end the loop, so the
        // others are still checked and reported in the same run.
        if (list.items.empty()) {
            Error(list, what + " must list at least one option");
            return std::nullopt;
        }
        std::vector<Option> options;
        options.reserve(list.items.size());
        bool ok = true;
        for (const yaml::Node& entry : Each(list, m_budget.exhausted)) {
            if (!CheckKeys(entry, {"value", "caption"}, "an option")) {
                ok = false;
                continue;
            }
            const yaml::Node* value = entry.Get("value");
            const yaml::Node* caption = entry.Get("caption");
            const bool hasValue = Present(value);
            // An empty caption counts as missing, which leads to the message that names the
            // option's value instead of a general one about an empty text.
            const bool hasCaption =
                Present(caption) && !(caption->IsScalar() && caption->text.empty());
            if (!hasValue) {
                Error(entry, hasCaption ? "an option has a caption but no value"
                                        : "an option has neither value nor caption");
                ok = false;
                continue;
            }
            // Read before the caption is asked for, so that an option with a bad value and no
            // caption gets both messages.
            std::optional<std::int32_t> v = Integer(*value, "the option value");
            if (!hasCaption) {
                Error(entry, "the option value " + (value->IsScalar() ? value->text : "") +
                                 " has no caption");
                ok = false;
                continue;
            }
            std::optional<std::string> c = TextOf(*caption, "the option caption", true);
            if (!v || !c) {
                ok = false;
                continue;
            }
            // TextOf has charged the caption's text already; this adds the structure that holds
            // it.
            if (!Charge(sizeof(Option), entry)) {
                return std::nullopt;
            }
            options.push_back({*v, *c, At(entry)});
        }
        if (!ok) {
            return std::nullopt;
        }
        return options;
    }

    std::optional<std::vector<std::int32_t>> Integers(const yaml::Node& list,
                                                      const std::string& what) {
        // Charged before the memory is reserved, so an oversized list is refused before it takes
        // any. A list of 1000 entries costs 4000 bytes.
        if (!Charge(list.items.size() * sizeof(std::int32_t), list)) {
            return std::nullopt;
        }
        std::vector<std::int32_t> values;
        values.reserve(list.items.size());
        bool ok = true;
        for (const yaml::Node& entry : Each(list, m_budget.exhausted)) {
            std::optional<std::int32_t> v = Integer(entry, what);
            // Goes on after a bad entry to report the others too. The list is then withheld as a
            // whole, since a shortened one would shift the positions of what follows.
            ok = ok && v.has_value();
            if (v) {
                values.push_back(*v);
            }
        }
        if (!ok) {
            return std::nullopt;
        }
        return values;
    }

    std::optional<Scale> ParseScale(const yaml::Node& doc) {
        // With the budget used up, texts go missing without a new error, and the comparison of
        // error counts at the end would take a half-filled scale for a good one. So nothing may be
        // started from here on; ParseFolder does the same.
        if (m_budget.exhausted) {
            return std::nullopt;
        }
        Scale s;
        s.where = At(doc);
        const std::string what = "the scale";
        if (!doc.IsMap()) {
            m_d.Error(s.where,
                      "a scale file must be a mapping of keys (name, remarks, citation, "
                      "licence, items, bands, ...)");
            return std::nullopt;
        }
        // Everything reported between here and the end of the method counts against this scale,
        // including faults found in its items, bands, factors, rules, norms and examples.
        const std::size_t errorsBefore = m_d.ErrorCount();
        CheckKeys(doc,
                  {"name", "remarks", "citation", "licence", "multiplier", "show_total", "options",
                   "items", "categories", "category", "category_question", "bands", "examples",
                   "factors", "rules", "norms"},
                  what);
        s.name = Text(doc, "name", true, what).value_or("");
        s.remarks = Text(doc, "remarks", true, what).value_or("");
        s.citation = Text(doc, "citation", true, what).value_or("");
        s.licence = Text(doc, "licence", true, what).value_or("");
        if (const yaml::Node* multiplier = doc.Get("multiplier"); Present(multiplier)) {
            s.multiplier = Number(*multiplier, "the multiplier").value_or(1);
        }

        if (const yaml::Node* show = doc.Get("show_total"); Present(show)) {
            // Only these two spellings are taken; "yes" or "True" is an error. Without the key the
            // scale keeps the default of its field.
            if (show->IsScalar() && (show->text == "true" || show->text == "false")) {
                s.showTotal = show->text == "true";
            } else {
                Error(*show, "'show_total' must be true or false");
            }
        }

        // Stays empty both when the scale lists no default options and when the list is faulty.
        // ParseItem gets doc as well so that it can tell one from the other.
        std::optional<std::vector<Option>> defaults;
        if (const yaml::Node* list = Sequence(doc, "options", what, false)) {
            defaults = Options(*list, "the default options");
        }

        if (const yaml::Node* list = Sequence(doc, "items", what, true)) {
            if (list->items.empty()) {
                Error(*list, "the scale must have at least one item");
            }
            // A tree of 100,000 items is held whole for the build: no spare capacity.
            s.items.reserve(list->items.size());
            // Counts the entries as written, not the items kept, so the numbers in messages match
            // the file even after a faulty item. The first item is 1.
            std::size_t number = 0;
            for (const yaml::Node& entry : Each(*list, m_budget.exhausted)) {
                ++number;
                if (std::optional<Item> item = ParseItem(entry, number, defaults, doc)) {
                    s.items.push_back(std::move(*item));
                }
            }
        }

        if (const yaml::Node* list = Sequence(doc, "categories", what, false)) {
            if (list->items.empty()) {
                Error(*list, "'categories' is empty: leave it out for a scale without categories");
            }
            for (const yaml::Node& entry : Each(*list, m_budget.exhausted)) {
                // A category without a usable code or caption is reported and skipped, and the
                // loop goes on to the next one.
                if (!CheckKeys(entry, {"code", "caption"}, "a category")) {
                    continue;
                }
                const yaml::Node* code = entry.Get("code");
                if (!Present(code)) {
                    Error(entry, "a category has no code");
                    continue;
                }
                std::optional<std::int32_t> c = Integer(*code, "the category code");
                std::optional<std::string> caption =
                    Text(entry, "caption", true, "the category " + code->text);
                if (c && caption) {
                    s.categories.push_back({*c, *caption, At(entry)});
                }
            }
        }
        // `category: sex`: the scale's categories are the person's sex, taken from the person
        // form where it is filled in. Without a list of its own the scale gets 1 男 and 2 女; a
        // list of its own must be those two captions, which is how the program knows them.
        bool sexCategories = false;
        if (const yaml::Node* marker = doc.Get("category"); Present(marker)) {
            const std::string male = "\xe7\x94\xb7";    // 男
            const std::string female = "\xe5\xa5\xb3";  // 女
            if (marker->kind != yaml::Node::Kind::Scalar || marker->text != "sex") {
                Error(*marker,
                      "'category' can only be 'sex' (the categories are the person's "
                      "sex), not '" +
                          marker->text + "'");
            } else if (!Present(doc.Get("categories"))) {
                sexCategories = true;
                s.categories = {{1, male, At(*marker)}, {2, female, At(*marker)}};
            } else {
                sexCategories = true;
                std::vector<std::string> captions;
                for (const Category& c : s.categories) {
                    captions.push_back(c.caption);
                }
                // The list may name the two in either order, so both sides are compared sorted. In
                // UTF-8 女 starts with byte E5 and 男 with E7, which puts female first. A third
                // category, a repeated one or a missing one makes the lists unequal and is
                // reported.
                std::sort(captions.begin(), captions.end());
                if (captions != std::vector<std::string>{female, male}) {
                    Error(*marker, "with 'category: sex' the categories are the captions " + male +
                                       " and " + female + ", one each, or left out (then 1 is " +
                                       male + " and 2 " + female + ")");
                }
            }
        }
        // Asks the document and not s.categories, which is empty when each category was faulty.
        // Otherwise such a scale would also be told that its bands have the wrong shape.
        const bool hasCategories = Present(doc.Get("categories")) || sexCategories;
        s.categoryQuestion = Text(doc, "category_question", false, what).value_or("");
        if (!s.categoryQuestion.empty() && !hasCategories) {
            Error(*doc.Get("category_question"),
                  "'category_question' is asked with the categories: the scale has no "
                  "'categories'");
        }

        // The shape of 'bands' depends on hasCategories, so this has to come after the categories
        // and the sex marker have been read. The factors below depend on it in the same way.
        ParseBands(doc, hasCategories, s.bands,
                   {"the scale has no 'bands'",
                    "a scale with categories needs 'bands' as a list, one entry per category "
                    "(category, thresholds, texts)",
                    "a scale without categories needs 'bands' as one mapping (thresholds, "
                    "texts)"});

        if (const yaml::Node* list = Sequence(doc, "factors", what, false)) {
            for (const yaml::Node& entry : Each(*list, m_budget.exhausted)) {
                if (std::optional<Factor> factor = ParseFactor(entry, hasCategories)) {
                    s.factors.push_back(std::move(*factor));
                }
            }
        }

        if (const yaml::Node* list = Sequence(doc, "rules", what, false)) {
            for (const yaml::Node& entry : Each(*list, m_budget.exhausted)) {
                if (std::optional<Rule> rule = ParseRule(entry)) {
                    s.rules.push_back(std::move(*rule));
                }
            }
        }

        if (const yaml::Node* list = Sequence(doc, "norms", what, false)) {
            for (const yaml::Node& entry : Each(*list, m_budget.exhausted)) {
                if (std::optional<Norm> norm = ParseNorm(entry)) {
                    s.norms.push_back(std::move(*norm));
                }
            }
        }

        if (const yaml::Node* list = Sequence(doc, "examples", what, false)) {
            for (const yaml::Node& entry : Each(*list, m_budget.exhausted)) {
                if (std::optional<Example> example = ParseExample(entry)) {
                    s.examples.push_back(std::move(*example));
                }
            }
        }
        // The only point that decides whether the scale is returned. The placeholders set above by
        // value_or cannot get out, because a failed read has raised the count.
        if (m_d.ErrorCount() != errorsBefore) {
            return std::nullopt;
        }
        return s;
    }

    std::optional<Folder> ParseFolder(const yaml::Node& doc, const std::string& dirName) {
        if (m_budget.exhausted) {
            return std::nullopt;
        }
        Folder f;
        f.name = dirName;
        f.where = At(doc);
        const std::string what = "a folder.yaml";
        // An empty folder.yaml is allowed: the folder keeps the name of its directory and has no
        // remarks.
        if (doc.IsNull()) {
            return f;
        }
        if (!doc.IsMap()) {
            Error(doc, what + " must be a mapping of keys (name, remarks)");
            return std::nullopt;
        }
        const std::size_t errorsBefore = m_d.ErrorCount();
        // A first pass gives scale keys a message that explains the mistake. CheckKeys then gets
        // the same keys as already reported and stays silent about them.
        for (const auto& [key, value] : doc.pairs) {
            if (key->IsScalar() && IsScaleKey(key->text)) {
                Error(*key, "a folder.yaml cannot hold " + Quote(key->text) +
                                ": a folder holds scales, each in a file of its own");
            }
        }
        CheckKeys(doc, {"name", "remarks"}, what, kScaleKeys);
        // A missing or null name leaves the directory's name in place. A name that is written but
        // empty is an error, because the text is read as required once the key has a value.
        if (Present(doc.Get("name"))) {
            f.name = Text(doc, "name", true, what).value_or(dirName);
        }
        f.remarks = Text(doc, "remarks", false, what).value_or("");
        if (m_d.ErrorCount() != errorsBefore) {
            return std::nullopt;
        }
        return f;
    }

private:
    static bool IsScaleKey(const std::string& key) {
        return std::find(kScaleKeys.begin(), kScaleKeys.end(), key) != kScaleKeys.end();
    }

    static bool ValidUtf8(const std::string& text) {
        // Stateless makes the decoder treat a character cut off at the end of the text as an
        // error; otherwise it would wait for the remaining bytes in a further call.
        QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        (void)decoder.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
        return !decoder.hasError();
    }

    std::optional<Item> ParseItem(const yaml::Node& entry, std::size_t number,
                                  const std::optional<std::vector<Option>>& defaults,
                                  const yaml::Node& doc) {
        const std::string what = "item " + std::to_string(number);
        if (!entry.IsMap()) {
            Error(entry, what + " must be a mapping with 'text' (and 'instructions', 'options')");
            return std::nullopt;
        }
        const std::size_t errorsBefore = m_d.ErrorCount();
        // Catches a whole scale pasted in as an item. 'name' is added to the scale keys here
        // because an item has no name, while in a folder.yaml it is allowed.
        for (const auto& [key, value] : entry.pairs) {
            if (key->IsScalar() && (IsScaleKey(key->text) || key->text == "name")) {
                Error(*key, what + " cannot hold " + Quote(key->text) +
                                ": an item is one question; a scale needs a file of its own");
            }
        }
        std::vector<std::string_view> misplaced = kScaleKeys;
        misplaced.push_back("name");
        CheckKeys(entry, {"text", "instructions", "options", "alert", "shown_when"}, what,
                  misplaced);
        Item item;
        // The result need not be looked at: if this charge passes the limit, Charge reports an
        // error, and the count at the end drops the item.
        Charge(sizeof(Item), entry);
        item.where = At(entry);
        item.text = Text(entry, "text", true, what).value_or("");
        item.instructions = Text(entry, "instructions", false, what).value_or("");
        // An item's own options replace the scale's defaults completely; the two are not merged.
        // An 'options' key that is no list has been reported by Sequence and gets no defaults,
        // which is why the next branch asks Present again.
        if (const yaml::Node* list = Sequence(entry, "options", what, false)) {
            if (std::optional<std::vector<Option>> own = Options(*list, "the options of " + what)) {
                item.options = std::move(*own);
            }
        } else if (!Present(entry.Get("options"))) {
            if (defaults) {
                // The defaults are copied into every item that has none of its own, so their size
                // is charged once per item and before the copy. With 5 options of 6-byte captions,
                // 1000 such items cost 5000 option structures and 30000 bytes of captions.
                std::size_t cost = 0;
                for (const Option& option : *defaults) {
                    cost += sizeof(Option) + option.caption.size();
                }
                if (Charge(cost, entry)) {
                    item.options = *defaults;
                }
            } else if (!doc.Get("options")) {
                Error(entry, what + " has no options, and the scale has no default 'options'");
            }
        }
        // Has to follow the options, since ParseAlert compares the alert's limit with the values
        // in item.options.
        if (const yaml::Node* alert = entry.Get("alert"); Present(alert)) {
            item.alert = ParseAlert(*alert, item, what);
        }
        if (const yaml::Node* condition = entry.Get("shown_when"); Present(condition)) {
            item.shownWhen = ParseCondition(*condition, what);
        }
        if (m_d.ErrorCount() != errorsBefore) {
            return std::nullopt;
        }
        return item;
    }

    // alert: {at_least: N, text: "...", level: 红|橙|黄, next_step: "..."}; an alert no option
    // can reach is a mistake.
    std::optional<ItemAlert> ParseAlert(const yaml::Node& node, const Item& item,
                                        const std::string& itemWhat) {
        const std::string what = "the alert of " + itemWhat;
        if (!CheckKeys(node, {"at_least", "text", "level", "next_step"}, what)) {
            return std::nullopt;
        }
        const yaml::Node* atLeastNode = node.Get("at_least");
        if (!Present(atLeastNode)) {
            Error(node, what + " has no 'at_least'");
            return std::nullopt;
        }
        const std::optional<std::int32_t> atLeast = Integer(*atLeastNode, "'at_least' of " + what);
        const std::optional<std::string> text = Text(node, "text", true, what);
        if (!atLeast || !text) {
            return std::nullopt;
        }
        // With option values 0 to 3, at_least 3 passes through the last option and at_least 4 is
        // reported. An item without options gives nothing to compare, so the test is left out for
        // it.
        if (!item.options.empty() &&
            std::none_of(item.options.begin(), item.options.end(),
                         [&](const Option& o) { return o.value >= *atLeast; })) {
            Error(node, what + " can never show: no option of the item has a value of at least " +
                            std::to_string(*atLeast));
            return std::nullopt;
        }
        ItemAlert alert{*atLeast, *text, {}, {}};
        if (const yaml::Node* level = node.Get("level"); Present(level)) {
            const std::optional<std::string> name = Text(node, "level", true, what);
            // The level is checked against the known names but kept as text. Without the key it
            // stays empty, which is no error.
            if (!name || !content::AlertLevelFromName(*name)) {
                Error(*level, what + " has a level that is not 红, 橙 or 黄");
                return std::nullopt;
            }
            alert.level = *name;
        }
        if (const yaml::Node* next = node.Get("next_step"); Present(next)) {
            const std::optional<std::string> step = Text(node, "next_step", true, what);
            if (!step) {
                return std::nullopt;
            }
            alert.nextStep = *step;
        }
        // The separator of the stored parts.
        for (const std::string* part : {&alert.text, &alert.nextStep}) {
            // The separator inside one of these texts would make the stored alert fall apart in
            // the wrong place. The level needs no such test, since it was already held to the
            // known names.
            if (part->find(content::kAlertPartSeparator) != std::string::npos) {
                Error(node, what + " holds a control character");
                return std::nullopt;
            }
        }
        return alert;
    }

    // shown_when: {sex: 男|女} or {item: N, at_least: V} or {item: N, equals: V}, each with an
    // optional skipped_value. Whether item N is earlier and can meet it is the checker's.
    std::optional<ItemCondition> ParseCondition(const yaml::Node& node,
                                                const std::string& itemWhat) {
        // Reads one condition and checks its form. Nothing here compares the item number or the
        // value with the scale's items, so a result means well formed, not that it can be met.
        const std::string what = "'shown_when' of " + itemWhat;
        if (!CheckKeys(node, {"sex", "item", "at_least", "equals", "skipped_value"}, what)) {
            return std::nullopt;
        }
        const std::size_t errorsBefore = m_d.ErrorCount();
        ItemCondition condition;
        condition.where = At(node);
        content::ShowCondition& c = condition.rule;
        const bool sex = Present(node.Get("sex"));
        const bool item = Present(node.Get("item"));
        const bool atLeast = Present(node.Get("at_least"));
        const bool equals = Present(node.Get("equals"));
        // True when both keys are there as well as when neither is, so a single test asks for
        // exactly one. The same trick serves 'at_least' and 'equals' below.
        if (sex == item) {
            Error(node, what + " needs either 'sex' or 'item' (with 'at_least' or 'equals')");
            return std::nullopt;
        }
        if (sex) {
            c.kind = content::ConditionKind::Sex;
            const std::string text = Text(node, "sex", true, what).value_or("");
            if (text != "男" && text != "女") {
                Error(*node.Get("sex"), "'sex' of " + what + " must be 男 or 女");
            }
            c.sex = QString::fromStdString(text);
            // Reported without returning, so that a fault in 'skipped_value' still shows up in the
            // same run.
            if (atLeast || equals) {
                Error(node, what + " on the sex takes no 'at_least' or 'equals'");
            }
        } else {
            c.item = Integer(*node.Get("item"), "'item' of " + what).value_or(0);
            if (atLeast == equals) {
                Error(node, what + " on an answer needs one of 'at_least' and 'equals'");
            } else {
                c.kind = atLeast ? content::ConditionKind::AnswerAtLeast
                                 : content::ConditionKind::AnswerEquals;
                // The key chosen here is present, because just one of the two flags is set at this
                // point. That makes it fine to dereference what Get returns.
                const char* key = atLeast ? "at_least" : "equals";
                c.value =
                    Integer(*node.Get(key), std::string("'") + key + "' of " + what).value_or(0);
            }
        }
        // Stays without a value when the key is left out, which keeps "not given" apart from a
        // written 0.
        if (const yaml::Node* skipped = node.Get("skipped_value"); Present(skipped)) {
            c.skippedValue = Integer(*skipped, "'skipped_value' of " + what);
        }
        if (m_d.ErrorCount() != errorsBefore) {
            return std::nullopt;
        }
        return condition;
    }

    // What is wrong with the 'bands' of a scale or of a factor, in the owner's words.
    struct BandsWording {
        std::string missing;
        std::string notAList;     // with categories: one band per category
        std::string notAMapping;  // without: the one band
    };

    // The 'bands' of owner (a scale or a factor) into `into`: a list of bands with their
    // category when the scale has categories, else one mapping.
    void ParseBands(const yaml::Node& owner, bool withCategories, std::vector<Band>& into,
                    const BandsWording& wording) {
        // Returns nothing: a caller learns of a fault from the error count. The wording comes from
        // outside because scales and factors share this code but need different messages.
        const yaml::Node* bands = owner.Get("bands");
        if (!Present(bands)) {
            Error(owner, wording.missing);
        } else if (withCategories) {
            if (!bands->IsSequence()) {
                Error(*bands, wording.notAList);
                return;
            }
            // A faulty band is left out of the list and the following ones are still read, so each
            // can report its own faults.
            for (const yaml::Node& entry : Each(*bands, m_budget.exhausted)) {
                if (std::optional<Band> band = ParseBand(entry, true)) {
                    into.push_back(std::move(*band));
                }
            }
        } else if (!bands->IsMap()) {
            Error(*bands, wording.notAMapping);
        } else if (std::optional<Band> band = ParseBand(*bands, false)) {
            into.push_back(std::move(*band));
        }
    }

    std::optional<Band> ParseBand(const yaml::Node& entry, bool withCategory) {
        const std::string what = "a band";
        // The key 'category' is allowed only where the scale has categories; elsewhere it is
        // reported as unknown, like a misspelled key.
        if (!CheckKeys(entry,
                       withCategory
                           ? std::vector<std::string_view>{"category", "thresholds", "texts"}
                           : std::vector<std::string_view>{"thresholds", "texts"},
                       what)) {
            return std::nullopt;
        }
        const std::size_t errorsBefore = m_d.ErrorCount();
        Band band;
        band.where = At(entry);
        if (withCategory) {
            const yaml::Node* category = entry.Get("category");
            if (!Present(category)) {
                Error(entry, "a band of a scale with categories needs its 'category'");
            } else {
                // The code is taken as written. Whether the scale has a category with that code is
                // not looked up here.
                band.category = Integer(*category, "the band's category");
            }
        }
        if (const yaml::Node* list = Sequence(entry, "thresholds", what, true)) {
            band.thresholds =
                Integers(*list, "the threshold").value_or(std::vector<std::int32_t>{});
        }
        if (const yaml::Node* list = Sequence(entry, "texts", what, true)) {
            std::size_t number = 0;
            for (const yaml::Node& text : Each(*list, m_budget.exhausted)) {
                // Counts the entries as written from 1, so a message names the right text even
                // when an earlier one was faulty and not kept. Nothing here compares the number of
                // texts with the number of thresholds.
                ++number;
                if (std::optional<std::string> t =
                        TextOf(text, "result text " + std::to_string(number), true)) {
                    band.texts.push_back(std::move(*t));
                }
            }
        }
        if (m_d.ErrorCount() != errorsBefore) {
            return std::nullopt;
        }
        return band;
    }

    // A factor: name, items, and how they combine; its bands as the scale's are written.
    std::optional<Factor> ParseFactor(const yaml::Node& entry, bool withCategories) {
        // Not constant, unlike in the other Parse methods: once the name is known, the messages
        // below name the factor, which helps in a scale with many of them.
        std::string what = "a factor";
        if (!CheckKeys(entry,
                       {"name", "items", "combine", "at_least", "multiplier", "rounding",
                        "decimals", "bands"},
                       what)) {
            return std::nullopt;
        }
        const std::size_t errorsBefore = m_d.ErrorCount();
        Factor factor;
        factor.where = At(entry);
        factor.name = Text(entry, "name", true, what).value_or("");
        if (!factor.name.empty()) {
            what = "the factor " + Quote(factor.name);
        }
        if (const yaml::Node* list = Sequence(entry, "items", what, true)) {
            factor.items = Integers(*list, "the item number").value_or(std::vector<std::int32_t>{});
        }
        if (const yaml::Node* combine = entry.Get("combine"); Present(combine)) {
            // A wrong word is reported and leaves the field's default in place, so the code below
            // always has a valid value to work with.
            factor.combine =
                Keyword<content::Combine>(*combine,
                                          {{"sum", content::Combine::Sum},
                                           {"mean", content::Combine::Mean},
                                           {"count", content::Combine::CountAtLeast}},
                                          "'combine' of " + what + " must be sum, mean or count")
                    .value_or(factor.combine);
        }
        // Read after 'combine', because that decides whether the key is needed or out of place: a
        // count has to say from which value it counts, while for a sum or a mean the key is an
        // error.
        const yaml::Node* atLeast = entry.Get("at_least");
        if (factor.combine == content::Combine::CountAtLeast) {
            if (!Present(atLeast)) {
                Error(entry,
                      what + " counts answers and needs 'at_least' (the value counted from)");
            } else {
                factor.atLeast = Integer(*atLeast, "'at_least' of " + what).value_or(0);
            }
        } else if (Present(atLeast)) {
            Error(*atLeast, "'at_least' of " + what + " is only for 'combine: count'");
        }
        if (const yaml::Node* multiplier = entry.Get("multiplier"); Present(multiplier)) {
            factor.multiplier = Number(*multiplier, "the multiplier of " + what).value_or(1);
        }
        if (const yaml::Node* rounding = entry.Get("rounding"); Present(rounding)) {
            factor.rounding = Keyword<content::Rounding>(
                                  *rounding,
                                  {{"none", content::Rounding::None},
                                   {"half_up", content::Rounding::HalfUp},
                                   {"down", content::Rounding::Down}},
                                  "'rounding' of " + what + " must be none, half_up or down")
                                  .value_or(factor.rounding);
        }
        if (const yaml::Node* decimals = entry.Get("decimals"); Present(decimals)) {
            factor.decimals = Integer(*decimals, "'decimals' of " + what).value_or(0);
            // Both ends are allowed, so 0 and 6 pass and 7 is reported. If the number could not be
            // read the placeholder is 0, which passes and avoids a second message for the same
            // key.
            if (factor.decimals < 0 || factor.decimals > 6) {
                Error(*decimals, "'decimals' of " + what + " must be 0 to 6");
            }
        }
        ParseBands(entry, withCategories, factor.bands,
                   {what + " has no 'bands'",
                    "in a scale with categories, 'bands' of " + what +
                        " is a list, one entry per category (category, thresholds, texts)",
                    "'bands' of " + what + " is one mapping (thresholds, texts)"});
        if (m_d.ErrorCount() != errorsBefore) {
            return std::nullopt;
        }
        return factor;
    }

    // A rule: when (total, factor, any_factor, count), at_least, value (count), factor, text.
    std::optional<Rule> ParseRule(const yaml::Node& entry) {
        const std::string what = "a result rule";
        if (!CheckKeys(entry, {"when", "factor", "at_least", "value", "text"}, what)) {
            return std::nullopt;
        }
        const std::size_t errorsBefore = m_d.ErrorCount();
        Rule rule;
        rule.where = At(entry);
        // Empty when the key is missing or faulty. That has been reported by then, so the last
        // branch below leaves the empty text alone.
        const std::string when = Text(entry, "when", true, what).value_or("");
        if (when == "total") {
            rule.kind = content::RuleKind::Total;
        } else if (when == "factor") {
            rule.kind = content::RuleKind::Factor;
        } else if (when == "any_factor") {
            rule.kind = content::RuleKind::AnyFactor;
        } else if (when == "count") {
            rule.kind = content::RuleKind::Count;
        } else if (!when.empty()) {
            Error(entry, "'when' of " + what + " must be total, factor, any_factor or count");
        }
        const yaml::Node* atLeast = entry.Get("at_least");
        if (!Present(atLeast)) {
            Error(entry, what + " has no 'at_least'");
        } else {
            rule.atLeast = Integer(*atLeast, "'at_least' of " + what).value_or(0);
        }
        const yaml::Node* value = entry.Get("value");
        // The kind decides which other keys belong here: 'value' goes with a count and 'factor'
        // with a single factor. Either one beside another kind is an error and not ignored, so a
        // rule cannot seem to say more than it does.
        if (rule.kind == content::RuleKind::Count) {
            if (!Present(value)) {
                Error(entry,
                      "a rule on a count needs 'value' (the answers counted are at or "
                      "above it)");
            } else {
                rule.value = Integer(*value, "'value' of " + what).value_or(0);
            }
        } else if (Present(value)) {
            Error(*value, "'value' of " + what + " is only for 'when: count'");
        }
        const bool hasFactor = Present(entry.Get("factor"));
        if (rule.kind == content::RuleKind::Factor) {
            // Only the name is kept; it is not looked up among the scale's factors here.
            rule.factor = Text(entry, "factor", true, what).value_or("");
        } else if (hasFactor) {
            Error(*entry.Get("factor"), "'factor' of " + what + " is only for 'when: factor'");
        }
        rule.text = Text(entry, "text", true, what).value_or("");
        if (m_d.ErrorCount() != errorsBefore) {
            return std::nullopt;
        }
        return rule;
    }

    // A norm: factor (none: the total), kind (T or percentile), citation, groups.
    std::optional<Norm> ParseNorm(const yaml::Node& entry) {
        const std::string what = "a norm";
        if (!CheckKeys(entry, {"factor", "kind", "citation", "groups"}, what)) {
            return std::nullopt;
        }
        const std::size_t errorsBefore = m_d.ErrorCount();
        Norm norm;
        norm.where = At(entry);
        // An empty factor stands for the total, so leaving the key out is normal and not an error.
        norm.factor = Text(entry, "factor", false, what).value_or("");
        const std::string kind = Text(entry, "kind", true, what).value_or("");
        if (kind == "T") {
            norm.kind = content::NormKind::TScore;
        } else if (kind == "percentile") {
            norm.kind = content::NormKind::Percentile;
        } else if (!kind.empty()) {
            Error(*entry.Get("kind"), "'kind' of " + what + " must be T or percentile");
        }
        // A norm table is only as good as its source: every one names where it was published.
        norm.citation = Text(entry, "citation", true, what).value_or("");
        if (const yaml::Node* list = Sequence(entry, "groups", what, true)) {
            if (list->items.empty()) {
                Error(*list, what + " must have at least one group");
            }
            // The groups are read one by one without being compared, so overlapping ones are not
            // noticed here.
            for (const yaml::Node& g : Each(*list, m_budget.exhausted)) {
                if (std::optional<NormGroupSource> group = ParseNormGroup(g)) {
                    norm.groups.push_back(std::move(*group));
                }
            }
        }
        if (m_d.ErrorCount() != errorsBefore) {
            return std::nullopt;
        }
        return norm;
    }

    // A norm group: sex (男, 女 or any; any when left out), age [from, to] (any when left out),
    // table of {raw: N or [from, to], standard: N}.
    std::optional<NormGroupSource> ParseNormGroup(const yaml::Node& entry) {
        const std::string what = "a norm group";
        if (!CheckKeys(entry, {"sex", "age", "table"}, what)) {
            return std::nullopt;
        }
        const std::size_t errorsBefore = m_d.ErrorCount();
        NormGroupSource group;
        group.where = At(entry);
        // A missing 'sex' is treated like the word "any": neither sets group.sex, which keeps its
        // default.
        const std::string sex = Text(entry, "sex", false, what).value_or("any");
        if (sex == "男") {
            group.sex = content::NormSex::Male;
        } else if (sex == "女") {
            group.sex = content::NormSex::Female;
        } else if (sex != "any") {
            Error(*entry.Get("sex"), "'sex' of " + what + " must be 男, 女 or any");
        }
        if (const yaml::Node* age = Sequence(entry, "age", what, false)) {
            // The length has to be checked before the two entries are taken by index. Without the
            // key both ends stay without a value.
            if (age->items.size() != 2) {
                Error(*age, "'age' of " + what + " must be [from, to], in whole years");
            } else {
                group.ageFrom = Integer(*age->items[0], "the age band's first year");
                group.ageTo = Integer(*age->items[1], "the age band's last year");
                // Compared only when both ends could be read. Equal ends are allowed, so [30, 30]
                // is a band of one year, while [30, 20] is reported.
                if (group.ageFrom && group.ageTo && *group.ageFrom > *group.ageTo) {
                    Error(*age, "the age band [" + std::to_string(*group.ageFrom) + ", " +
                                    std::to_string(*group.ageTo) + "] ends before it starts");
                }
            }
        }
        if (const yaml::Node* list = Sequence(entry, "table", what, true)) {
            if (list->items.empty()) {
                Error(*list, "the table of " + what + " has no row");
            }
            for (const yaml::Node& r : Each(*list, m_budget.exhausted)) {
                const std::string row = "a row of a norm table";
                if (!CheckKeys(r, {"raw", "standard"}, row)) {
                    continue;
                }
                NormTableRow out;
                out.where = At(r);
                const yaml::Node* raw = r.Get("raw");
                const yaml::Node* standard = r.Get("standard");
                // A row lacking either key is skipped with one message, since the nodes are
                // dereferenced right below.
                if (!Present(raw) || !Present(standard)) {
                    Error(r, row + " needs 'raw' and 'standard'");
                    continue;
                }
                if (raw->IsSequence()) {
                    if (raw->items.size() != 2) {
                        Error(*raw, "'raw' of " + row + " is a score or [from, to]");
                        continue;
                    }
                    out.rawFrom = Number(*raw->items[0], "the raw score").value_or(0);
                    out.rawTo = Number(*raw->items[1], "the raw score").value_or(0);
                    if (out.rawFrom > out.rawTo) {
                        Error(*raw, "'raw' of " + row + " ends before it starts");
                    }
                } else {
                    // A single score becomes a range with equal ends: "raw: 12" gives 12 to 12, so
                    // whoever uses the rows handles one form only. A written range may have equal
                    // ends too.
                    out.rawFrom = out.rawTo = Number(*raw, "the raw score").value_or(0);
                }
                out.standard = Number(*standard, "the standard score").value_or(0);
                group.rows.push_back(out);
            }
        }
        if (m_d.ErrorCount() != errorsBefore) {
            return std::nullopt;
        }
        return group;
    }

    // What an example expects of a norm: factor (none: the total), standard (~: no group fits).
    std::optional<ExampleNorm> ParseExampleNorm(const yaml::Node& entry) {
        const std::string what = "a norm of a golden example";
        if (!CheckKeys(entry, {"factor", "standard"}, what)) {
            return std::nullopt;
        }
        const std::size_t errorsBefore = m_d.ErrorCount();
        ExampleNorm norm;
        norm.where = At(entry);
        norm.factor = Text(entry, "factor", false, what).value_or("");
        const yaml::Node* standard = entry.Get("standard");
        // A missing key is a fault, but "~" is a statement of its own and leaves norm.standard
        // without a value. Present would treat both alike, so the pointer and the null are tested
        // separately.
        if (standard == nullptr) {
            Error(entry, what + " has no 'standard' (write ~ when no norm group fits)");
        } else if (!standard->IsNull()) {
            norm.standard = Number(*standard, "the standard score");
        }
        if (m_d.ErrorCount() != errorsBefore) {
            return std::nullopt;
        }
        return norm;
    }

    std::optional<ExampleFactor> ParseExampleFactor(const yaml::Node& entry) {
        const std::string what = "a factor of a golden example";
        if (!CheckKeys(entry, {"name", "score", "text"}, what)) {
            return std::nullopt;
        }
        const std::size_t errorsBefore = m_d.ErrorCount();
        ExampleFactor factor;
        factor.where = At(entry);
        factor.name = Text(entry, "name", true, what).value_or("");
        const yaml::Node* score = entry.Get("score");
        if (!Present(score)) {
            Error(entry, what + " has no 'score'");
        } else {
            // A placeholder of 0 after a failed read stays inside this method, since the error
            // count keeps the factor from being returned.
            factor.score = Number(*score, "the factor's score").value_or(0);
        }
        factor.text = Text(entry, "text", true, what).value_or("");
        if (m_d.ErrorCount() != errorsBefore) {
            return std::nullopt;
        }
        return factor;
    }

    std::optional<Example> ParseExample(const yaml::Node& entry) {
        const std::string what = "a golden example";
        if (!CheckKeys(entry,
                       {"answers", "category", "sex", "age", "score", "text", "factors", "alerts",
                        "norms"},
                       what)) {
            return std::nullopt;
        }
        const std::size_t errorsBefore = m_d.ErrorCount();
        Example example;
        example.where = At(entry);
        if (const yaml::Node* list = Sequence(entry, "answers", what, true)) {
            // ~ for an item the example does not ask; the checker says which those are.
            if (Charge(list->items.size() * sizeof(std::optional<std::int32_t>), *list)) {
                example.answers.reserve(list->items.size());
                for (const yaml::Node& answer : Each(*list, m_budget.exhausted)) {
                    example.answers.push_back(answer.IsNull() ? std::nullopt
                                                              : Integer(answer, "the answer"));
                    // The first answer that is no integer ends the loop, so a list of the wrong
                    // kind gives one message and not one for every entry. A "~" is no fault and
                    // does not end it.
                    if (!answer.IsNull() && !example.answers.back()) {
                        break;
                    }
                }
            }
        }
        // Asked through Present first and then read as required: leaving 'sex' out is allowed, but
        // writing it with an empty text is not.
        if (Present(entry.Get("sex"))) {
            example.sex = Text(entry, "sex", true, what).value_or("");
            if (example.sex != "男" && example.sex != "女") {
                Error(*entry.Get("sex"), "'sex' of " + what + " must be 男 or 女");
            }
        }
        if (const yaml::Node* category = entry.Get("category"); Present(category)) {
            example.category = Integer(*category, "the example's category");
        }
        if (const yaml::Node* age = entry.Get("age"); Present(age)) {
            example.age = Integer(*age, "the example's age");
        }
        if (const yaml::Node* list = Sequence(entry, "norms", what, false)) {
            for (const yaml::Node& n : Each(*list, m_budget.exhausted)) {
                if (std::optional<ExampleNorm> norm = ParseExampleNorm(n)) {
                    example.norms.push_back(std::move(*norm));
                }
            }
        }
        const yaml::Node* score = entry.Get("score");
        if (!Present(score)) {
            Error(entry, what + " has no 'score'");
        } else {
            example.score = Number(*score, "the example's score").value_or(0);
        }
        example.text = Text(entry, "text", true, what).value_or("");
        if (const yaml::Node* list = Sequence(entry, "factors", what, false)) {
            for (const yaml::Node& f : Each(*list, m_budget.exhausted)) {
                if (std::optional<ExampleFactor> factor = ParseExampleFactor(f)) {
                    example.factors.push_back(std::move(*factor));
                }
            }
        }
        if (const yaml::Node* list = Sequence(entry, "alerts", what, false)) {
            std::vector<std::string> alerts;
            for (const yaml::Node& a : Each(*list, m_budget.exhausted)) {
                if (std::optional<std::string> t = TextOf(a, "an alert of " + what, true)) {
                    alerts.push_back(std::move(*t));
                }
            }
            // Set whenever the list is written, even when it is empty. So "alerts: []" arrives as
            // an empty list, while a missing key leaves the field untouched.
            example.alerts = std::move(alerts);
        }
        if (m_d.ErrorCount() != errorsBefore) {
            return std::nullopt;
        }
        return example;
    }

    // Counts bytes the read holds; false once they pass the limit, which is reported once.
    bool Charge(std::size_t bytes, const yaml::Node& at) {
        // Silent from the second refusal on, so that the limit is reported once however many calls
        // are still under way.
        if (m_budget.exhausted) {
            return false;
        }
        m_budget.used += bytes;
        // The shift by 20 in the message turns bytes into MiB, as 1 MiB is 1048576 bytes. The
        // error raised here also makes the structures being read at this moment fail their
        // comparison of error counts.
        if (m_budget.used > kMaxSourceBytes) {
            m_budget.exhausted = true;
            Error(at, "the sources need more than " + std::to_string(kMaxSourceBytes >> 20) +
                          " MiB in memory here, with the default options and aliases copied "
                          "into every place that uses them; nothing more is read");
            return false;
        }
        return true;
    }

    Diagnostics& m_d;
    FileName m_file;  // shared by everything read here
    bool m_stream;
    Budget& m_budget;
};

// The faults of a document reader, where the parser points.
void ReportFault(const yaml::DocumentReader& reader, const std::string& file,
                 Diagnostics& diagnostics) {
    // Does nothing without a fault, so it can be called after any read that may have ended
    // normally.
    if (const std::optional<yaml::Problem>& fault = reader.Fault()) {
        diagnostics.Error({file, fault->line, fault->column}, fault->message);
    }
}

// An open source file, closed again on destruction.
class SourceFile {
public:
    // Opens path, which must be a regular file; what else it is gets reported. O_NONBLOCK keeps
    // a FIFO put there after the listing from blocking the open.
    SourceFile(const fs::path& path, Diagnostics& diagnostics) {
        m_fd = platform::Open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (m_fd < 0) {
            diagnostics.Error({path.string(), 0},
                              std::string("cannot be read: ") + std::strerror(errno));
            return;
        }
        struct stat st {};
        // Asks the open descriptor and not the path, so what is checked is the very file that will
        // be read, even if another one has taken its name since.
        if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            diagnostics.Error({path.string(), 0},
                              "is not a regular file; a scale source must be one");
            Close();
            return;
        }
        // Reads must block as usual from here on.
        platform::SetBlocking(m_fd);
    }
    ~SourceFile() { Close(); }
    // A copy would hold the same descriptor and close it a second time, by when the number could
    // belong to another file.
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }

private:
    void Close() {
        if (m_fd >= 0) {
            ::close(m_fd);
            // Marks the file as closed, so that the destructor does not close it again after the
            // constructor has refused it.
            m_fd = -1;
        }
    }
    int m_fd = -1;
};

// The document of a file that holds one; an empty file has a null one. Null on a fault, which
// is reported.
yaml::NodePtr OnlyDocument(yaml::DocumentReader& reader, const std::string& file, const char* what,
                           Diagnostics& diagnostics, yaml::NodePtr first = nullptr) {
    // ReadText has already taken the first document from the reader to look at it, and passes it
    // in so that it is not lost.
    if (!first) {
        first = reader.Next();
    }
    // Next gives null at the end of the input as well as at a fault, so the fault has to be asked
    // for before null may be read as an empty file.
    if (reader.Fault()) {
        ReportFault(reader, file, diagnostics);
        return nullptr;
    }
    // Reading on past the first document serves two ends: it finds a second one, and it brings out
    // faults that lie after the first. The second test for a fault below is for the latter.
    if (const yaml::NodePtr second = reader.Next()) {
        diagnostics.Error({file, second->line, second->column},
                          std::string(what) + " holds one YAML document; this is the second");
        return nullptr;
    }
    if (reader.Fault()) {
        ReportFault(reader, file, diagnostics);
        return nullptr;
    }
    return first ? first : std::make_shared<const yaml::Node>();
}

yaml::NodePtr ReadOnlyDocument(const fs::path& path, Diagnostics& diagnostics) {
    // Declared before the reader, which works on its descriptor, so that the file is closed only
    // after the reader is gone. The returned document is used after both.
    const SourceFile source(path, diagnostics);
    if (!source.IsOpen()) {
        return nullptr;
    }
    yaml::DocumentReader reader(source.Fd());
    return OnlyDocument(reader, path.string(), "a source file", diagnostics);
}

std::optional<Scale> ReadScaleFile(const fs::path& path, Diagnostics& diagnostics, Budget& budget) {
    if (const yaml::NodePtr doc = ReadOnlyDocument(path, diagnostics)) {
        Reader reader(diagnostics, path.string(), false, budget);
        return reader.ParseScale(*doc);
    }
    return std::nullopt;
}

// What a directory entry is, following links.
enum class EntryType { Folder, File, Other, Dangling, Unreadable };

// other: what an Other is, or why an Unreadable cannot be examined.
EntryType TypeOf(const fs::directory_entry& entry, std::string& other) {
    std::error_code error;
    const fs::file_status status = entry.status(error);
    // Has to come before the test of error: for a link to nothing the library sets an error code
    // as well, and the entry would pass for one that cannot be examined.
    if (status.type() == fs::file_type::not_found) {
        return EntryType::Dangling;  // listed, so only a link can lead nowhere
    }
    if (error) {
        other = error.message();  // a loop of links, a folder without search rights, ...
        return EntryType::Unreadable;
    }
    switch (status.type()) {
        case fs::file_type::directory:
            return EntryType::Folder;
        case fs::file_type::regular:
            return EntryType::File;
        case fs::file_type::fifo:
            other = "a FIFO";
            break;
        case fs::file_type::socket:
            other = "a socket";
            break;
        case fs::file_type::character:
            other = "a character device";
            break;
        case fs::file_type::block:
            other = "a block device";
            break;
        default:
            other = "of an unknown kind";
            break;
    }
    return EntryType::Other;
}

using FolderId = platform::FileIdentity;

// One entry of a directory, examined once while listing. Sorting and reading then work from this
// copy and do not go back to the directory.
struct Listing {
    std::string name;
    fs::path path;
    EntryType type;
    std::string other;
};

// The catalogue below dir, each file read and parsed as its turn comes and only the parsed entry
// kept. folder: what dir's folder.yaml says of dir itself (null at the top). holders: the folders
// (as device and inode) that contain dir, so a link back up into one of them is caught instead of
// walked again and again. False for such a link: it is no folder. depth: dir's own level in the
// catalogue (the top folder, no entry, is 0).
bool LoadDirectory(const fs::path& dir, std::optional<Folder>* folder, std::vector<Node>& nodes,
                   Diagnostics& diagnostics, std::vector<FolderId>& holders, Budget& budget,
                   std::size_t depth = 0) {
    std::error_code error;
    // By device and inode: a canonical path costs a look-up per level, which made a deep tree
    // take seconds per thousand levels.
    FolderId id;
    // A folder that cannot be identified is neither compared nor pushed, but it is still opened
    // below, which reports what is wrong if that fails too.
    const bool known = platform::IdentifyFile(dir, id) == 0;
    if (known) {
        // Only the folders above this one are compared, not all that were visited. A link from a/b
        // back to a is refused, while two links side by side to the same folder are both read.
        if (std::find(holders.begin(), holders.end(), id) != holders.end()) {
            diagnostics.Error({dir.string(), 0}, "links back to a folder that holds it");
            return false;
        }
        holders.push_back(id);
    }
    // Takes the folder off the list again on every way out, so that after the call holders is as
    // the caller passed it and a sibling is not mistaken for something below this folder.
    struct Pop {
        std::vector<FolderId>& holders;
        bool pushed;
        ~Pop() {
            if (pushed) {
                holders.pop_back();
            }
        }
    } pop{holders, known};
    fs::directory_iterator it(dir, error);
    if (error) {
        diagnostics.Error({dir.string(), 0}, "cannot be read: " + error.message());
        // Still true: false is kept for a link back up. The error is recorded, and the folder
        // itself stays in the catalogue without content.
        return true;
    }
    std::vector<Listing> entries;
    for (const fs::directory_entry& entry : it) {
        std::string name = entry.path().filename().string();
        // Hidden files and folders are skipped without a message. StreamPath refuses such names
        // outright.
        if (name.empty() || name[0] == '.') {
            continue;
        }
        std::string other;
        const EntryType type = TypeOf(entry, other);
        entries.push_back({std::move(name), entry.path(), type, std::move(other)});
    }
    // folder.yaml first, so that what it says of the folder comes before what is in it.
    std::sort(entries.begin(), entries.end(), [](const Listing& a, const Listing& b) {
        // A directory lists its entries in no fixed order, so sorting makes the catalogue the same
        // on every run. Names compare by bytes, which puts "B" before "a".
        const bool af = a.name == kFolderFile;
        const bool bf = b.name == kFolderFile;
        return af != bf ? af : a.name < b.name;
    });
    bool folderFailed = false;
    // The program's tree, and the database read back, nest no deeper; walking deeper would
    // exhaust the stack.
    constexpr auto kMaxDepth = static_cast<std::size_t>(store::schema::kMaxCatalogueDepth);
    for (const Listing& entry : entries) {
        if (budget.exhausted) {
            break;
        }
        const std::string shown = entry.path.string();
        const bool yamlName = EndsWith(entry.name, kScaleSuffix);
        // Only what would become a catalogue entry is measured against the depth limit. A
        // folder.yaml describes the folder it lies in and adds no level, so it is still read in a
        // folder at the deepest level allowed.
        const bool entryOfItsOwn =
            entry.type == EntryType::Folder ||
            (entry.type == EntryType::File && yamlName && entry.name != kFolderFile);
        if (entryOfItsOwn && depth + 1 > kMaxDepth) {
            diagnostics.Error({shown, 0}, "lies " + std::to_string(depth + 1) +
                                              " levels deep; the catalogue nests at most " +
                                              std::to_string(kMaxDepth));
            continue;
        }
        switch (entry.type) {
            case EntryType::Unreadable:
                // The rule for this and the next two cases: a name ending in .yaml was meant as a
                // source, so failing to read it is an error; for other names a warning is enough.
                if (yamlName) {
                    diagnostics.Error({shown, 0}, "cannot be read: " + entry.other);
                } else {
                    diagnostics.Warning({shown, 0}, "ignored: cannot be examined: " + entry.other);
                }
                continue;
            case EntryType::Dangling:
                if (yamlName) {
                    diagnostics.Error({shown, 0}, "is a link to nothing");
                } else {
                    diagnostics.Warning({shown, 0}, "ignored: a link to nothing");
                }
                continue;
            case EntryType::Other:
                if (yamlName) {
                    diagnostics.Error({shown, 0}, "is " + entry.other +
                                                      "; a scale source must be a regular file");
                } else {
                    diagnostics.Warning({shown, 0}, "ignored: " + entry.other +
                                                        ", neither a folder nor a regular file");
                }
                continue;
            case EntryType::Folder: {
                if (yamlName) {
                    diagnostics.Error({shown, 0},
                                      "is a folder; a name ending in .yaml is a scale "
                                      "file's, so rename the folder");
                    continue;
                }
                // What the folder is without a folder.yaml: its directory's name and no remarks.
                // The call below replaces it if there is a folder.yaml, or empties it if that one
                // is faulty.
                std::optional<Folder> child = Folder{entry.name, "", {}, {shown, 0}};
                std::vector<Node> children;
                // Two reasons to leave the folder out: false for a link back up, and an emptied
                // child for a faulty folder.yaml. In the second case its content has been read and
                // its faults reported.
                if (LoadDirectory(entry.path, &child, children, diagnostics, holders, budget,
                                  depth + 1) &&
                    child) {
                    child->children = std::move(children);
                    nodes.push_back(Node{std::move(*child)});
                }
                continue;
            }
            case EntryType::File:
                break;
        }
        if (EndsWith(entry.name, ".yml")) {
            diagnostics.Warning({shown, 0},
                                "ignored: only files ending in .yaml are scale sources");
        } else if (!yamlName) {
            // Other files, such as notes or pictures beside the scales, are passed over without a
            // message.
            continue;
        } else if (entry.name == kFolderFile) {
            // Read even at the top, where it is not used, so that a faulty file is still reported
            // there. The warning is given only for one that could be read, which avoids two
            // messages for the same file.
            const yaml::NodePtr doc = ReadOnlyDocument(entry.path, diagnostics);
            if (!folder) {
                if (doc) {
                    diagnostics.Warning({shown, 0},
                                        "folder.yaml at the top of a source tree is ignored: the "
                                        "top folder is not a catalogue entry");
                }
            } else if (!doc) {
                folderFailed = true;
            } else {
                Reader reader(diagnostics, shown, false, budget);
                // The directory's own name is the fallback for a folder.yaml that gives none.
                std::optional<Folder> read = reader.ParseFolder(*doc, dir.filename().string());
                if (read) {
                    **folder = std::move(*read);
                } else {
                    folderFailed = true;
                }
            }
        } else if (std::optional<Scale> scale = ReadScaleFile(entry.path, diagnostics, budget)) {
            nodes.push_back(Node{std::move(*scale)});
        }
    }
    if (folder && folderFailed) {
        // What the folder holds is read, so its faults are reported, and left out with it.
        folder->reset();
    }
    return true;
}

// A stream being read: its folders as they are named, each entry parsed as it arrives.
struct VirtualDir {
    std::string name;
    std::optional<Folder> folder;  // from its folder.yaml document
    // Tells a faulty folder.yaml from a missing one: the first drops the folder, the second gives
    // it its default name. It also lets a second folder.yaml be recognised after a faulty first
    // one.
    bool folderFailed = false;
    // A document can name a path before anything else is known of its folders, so they are made on
    // the way. Pointers are held because the type is not complete at this point.
    std::map<std::string, std::unique_ptr<VirtualDir>> dirs;
    std::map<std::string, std::optional<Scale>> scales;  // nullopt: a document that failed
};

// Turns the collected folders and scales into nodes and moves them out, so dir is used up
// afterwards. The parameter name is the stream's own and serves as the position of folders that
// have no document.
std::vector<Node> Assemble(VirtualDir& dir, const std::string& name) {
    std::vector<std::pair<std::string, bool>> names;  // name, is a folder
    for (const auto& [n, child] : dir.dirs) {
        names.emplace_back(n, true);
    }
    for (const auto& [n, scale] : dir.scales) {
        names.emplace_back(n, false);
    }
    // Puts folders and scales into one order by name, like the sorted listing in LoadDirectory, so
    // a stream and a directory with the same content give the same order. A name cannot stand for
    // both, because StreamPath refuses folders ending in .yaml.
    std::sort(names.begin(), names.end());

    std::vector<Node> nodes;
    for (const auto& [n, isFolder] : names) {
        if (isFolder) {
            VirtualDir& child = *dir.dirs.at(n);
            std::vector<Node> children = Assemble(child, name);
            if (child.folderFailed) {
                continue;
            }
            // A folder known only from the paths of its scales gets the name of its path part and
            // no remarks.
            Folder folder = child.folder ? std::move(*child.folder) : Folder{n, "", {}, {name, 0}};
            folder.children = std::move(children);
            nodes.push_back(Node{std::move(folder)});
        } else if (std::optional<Scale>& scale = dir.scales.at(n)) {
            nodes.push_back(Node{std::move(*scale)});
        }
    }
    return nodes;
}

// A stream document's path: relative, "/"-separated, no empty, "." or ".." parts.
std::optional<std::vector<std::string>> StreamPath(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    // The added slash ends the last part like the others, so no extra step is needed after the
    // loop: "a/b.yaml" gives "a" and "b.yaml". A leading, doubled or trailing slash gives an empty
    // part and refuses the path.
    for (char c : path + "/") {
        if (c == '/') {
            // The test for an empty part has to stand first, as the last one looks at the first
            // character.
            if (part.empty() || part == "." || part == ".." || part[0] == '.') {
                return std::nullopt;
            }
            parts.push_back(part);
            part.clear();
        } else if (c == '\\' || c == '\0') {
            return std::nullopt;
        } else {
            part += c;
        }
    }
    // There is at least one part here: even an empty path runs through the loop once, for the
    // added slash, and is refused there.
    if (!EndsWith(parts.back(), kScaleSuffix)) {
        return std::nullopt;
    }
    // Only the last part names a file; a folder named like one would blur the two.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (EndsWith(parts[i], kScaleSuffix)) {
            return std::nullopt;
        }
    }
    return parts;
}

// Only asks whether the key is there. A 'file' with an unusable value still makes the text a
// stream, and ReadStreamDocument then reports the value.
bool IsStreamDocument(const yaml::Node& doc) {
    return doc.IsMap() && doc.Get(kStreamFileKey) != nullptr;
}

// Files one stream document into root, parsed.
void ReadStreamDocument(const yaml::Node& doc, const std::string& name, VirtualDir& root,
                        Diagnostics& diagnostics, Budget& budget) {
    const int line = doc.line;
    const yaml::Node* file = doc.IsMap() ? doc.Get(kStreamFileKey) : nullptr;
    if (!file || !file->IsScalar()) {
        diagnostics.Error({name, line, doc.column},
                          "every document of a stream starts with 'file: <path in the tree>'");
        return;
    }
    const std::optional<std::vector<std::string>> parts = StreamPath(file->text);
    if (!parts) {
        diagnostics.Error({name, file->line, file->column},
                          "'file: " + file->text + "' is not a relative path of a .yaml file");
        return;
    }
    // The program's tree cannot nest deeper, and the walks over a deeper path would exhaust
    // the stack.
    constexpr auto kMaxDepth = static_cast<std::size_t>(store::schema::kMaxCatalogueDepth);
    // The number of parts is the level of the named file: "a/b.yaml" lies at level 2. Checked
    // before any folder is made, so a refused path leaves nothing in the tree.
    if (parts->size() > kMaxDepth) {
        diagnostics.Error({name, file->line, file->column},
                          "'file:' names a path " + std::to_string(parts->size()) +
                              " levels deep; the catalogue nests at most " +
                              std::to_string(kMaxDepth));
        return;
    }
    VirtualDir* dir = &root;
    // Goes through all parts but the last and makes folders as needed, so the documents may come
    // in any order: a scale can arrive before the folder.yaml of its folder.
    for (std::size_t i = 0; i + 1 < parts->size(); ++i) {
        // The index operator adds an empty pointer for a new name, and the reference lets the
        // lines below fill that same slot.
        std::unique_ptr<VirtualDir>& child = dir->dirs[(*parts)[i]];
        if (!child) {
            child = std::make_unique<VirtualDir>();
            child->name = (*parts)[i];
        }
        dir = child.get();
    }
    const std::string& leaf = parts->back();
    const bool isFolderFile = leaf == kFolderFile;
    // Failed documents count too, through folderFailed or a scale entry without a value. Without
    // that, a second document of the same path would quietly take the place of a faulty first one.
    const bool duplicate =
        isFolderFile ? (dir->folder.has_value() || dir->folderFailed) : dir->scales.count(leaf) > 0;
    if (duplicate) {
        diagnostics.Error({name, file->line, file->column},
                          "'file: " + file->text + "' appears twice");
        return;
    }
    Reader reader(diagnostics, name, true, budget);
    if (!isFolderFile) {
        // Stored even when parsing failed, as the entry without a value is what the test for
        // duplicates relies on.
        dir->scales.emplace(leaf, reader.ParseScale(doc));
    } else if (dir == &root) {
        diagnostics.Warning({name, line, doc.column},
                            "folder.yaml at the top of a source tree is ignored: the top "
                            "folder is not a catalogue entry");
        dir->folderFailed = true;  // so a second one is still caught
    } else {
        dir->folder = reader.ParseFolder(doc, dir->name);
        dir->folderFailed = !dir->folder;
    }
}

// The rest of a stream whose first document is first.
std::vector<Node> ReadStreamFrom(yaml::DocumentReader& reader, yaml::NodePtr first,
                                 const std::string& name, Diagnostics& diagnostics,
                                 Budget& budget) {
    VirtualDir root;
    // Documents are parsed one at a time and then released, so the stream's YAML is not held as a
    // whole. The loop also ends at a fault, which is reported after it; what arrived before the
    // fault is still assembled.
    for (yaml::NodePtr doc = std::move(first); doc && !budget.exhausted; doc = reader.Next()) {
        ReadStreamDocument(*doc, name, root, diagnostics, budget);
    }
    ReportFault(reader, name, diagnostics);
    return Assemble(root, name);
}

// A file given by itself: a stream, or one scale.
std::vector<Node> ReadText(yaml::DocumentReader& reader, const std::string& name,
                           Diagnostics& diagnostics, Budget& budget) {
    std::vector<Node> roots;
    // The first document alone decides how the text is read. One without 'file' makes it a single
    // scale, and any further document is then an error. A null one goes on to OnlyDocument, which
    // separates an empty file from a fault.
    yaml::NodePtr first = reader.Next();
    if (first && IsStreamDocument(*first)) {
        return ReadStreamFrom(reader, std::move(first), name, diagnostics, budget);
    }
    if (const yaml::NodePtr doc =
            OnlyDocument(reader, name, "a scale file", diagnostics, std::move(first))) {
        Reader parser(diagnostics, name, false, budget);
        if (std::optional<Scale> scale = parser.ParseScale(*doc)) {
            roots.push_back(Node{std::move(*scale)});
        }
    }
    return roots;
}

}  // namespace

SourceTree ReadStream(const std::string& text, const std::string& name, Diagnostics& diagnostics) {
    yaml::DocumentReader reader(text);
    SourceTree tree;
    // No guessing here, unlike in ReadSourceText: the text is taken as a stream, so a first
    // document without 'file' is reported and not read as a scale.
    yaml::NodePtr first = reader.Next();
    Budget budget;
    tree.roots = ReadStreamFrom(reader, std::move(first), name, diagnostics, budget);
    return tree;
}

SourceTree ReadSourceText(const std::string& text, const std::string& name,
                          Diagnostics& diagnostics) {
    yaml::DocumentReader reader(text);
    SourceTree tree;
    Budget budget;
    tree.roots = ReadText(reader, name, diagnostics, budget);
    return tree;
}

SourceTree ReadSources(const std::vector<fs::path>& paths, Diagnostics& diagnostics) {
    SourceTree tree;
    // Shared by all the paths, so the memory limit holds for the whole call and not for each
    // source.
    Budget budget;
    for (const fs::path& path : paths) {
        std::error_code error;
        std::vector<Node> roots;
        // Follows links, so a link to a folder or to a file is read like its target. A link to
        // nothing counts as not existing and is told apart further down by symlink_status.
        const fs::file_status status = fs::status(path, error);
        if (fs::is_directory(status)) {
            // A new list for each path, since the check for links concerns only the folders above
            // one another in a single walk. The null folder marks the top, which is no catalogue
            // entry.
            std::vector<FolderId> holders;
            LoadDirectory(path, nullptr, roots, diagnostics, holders, budget);
        } else if (fs::is_regular_file(status)) {
            const SourceFile source(path, diagnostics);
            if (!source.IsOpen()) {
                // The constructor of SourceFile has reported the reason, and it checks the kind of
                // file again because the path may have changed since the test above.
                continue;
            }
            yaml::DocumentReader reader(source.Fd());
            roots = ReadText(reader, path.string(), diagnostics, budget);
        } else if (fs::exists(status)) {
            diagnostics.Error({path.string(), 0}, "is neither a folder nor a regular file");
        } else if (fs::is_symlink(fs::symlink_status(path, error))) {
            diagnostics.Error({path.string(), 0}, "is a link to nothing");
        } else {
            diagnostics.Error({path.string(), 0}, "no such file or folder");
        }
        for (Node& node : roots) {
            tree.roots.push_back(std::move(node));
        }
    }
    // Said only when nothing else went wrong; after another error an empty tree is already
    // explained. Without any path there is no name to show, hence the text in its place.
    if (tree.roots.empty() && !diagnostics.HasErrors()) {
        diagnostics.Error({paths.empty() ? std::string("(no sources)") : paths.front().string(), 0},
                          "no scale sources found");
    }
    return tree;
}

}  // namespace lucen::tools
