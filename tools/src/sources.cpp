#include <lucen/tools/sources.h>

#include <yaml-cpp/yaml.h>

#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>

namespace fs = std::filesystem;

namespace lucen::tools {

namespace {

constexpr std::string_view kFolderFile = "folder.yaml";
constexpr std::string_view kScaleSuffix = ".yaml";

// Keys that make sense only for a scale: an item or folder.yaml holding one of them is a scale
// put in the wrong place.
const std::vector<std::string_view> kScaleKeys{"items",    "categories", "bands",     "examples",
                                               "citation", "licence",    "multiplier"};

struct Doc {
    YAML::Node node;
    std::string file;  // the file, or the stream, that lines count in
};

struct VirtualDir {
    std::string name;
    std::string display;
    std::optional<Doc> folder;
    std::map<std::string, std::unique_ptr<VirtualDir>> dirs;
    std::map<std::string, Doc> scales;
};

std::string StripTrailingBreaks(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string Quote(std::string_view text) {
    return "'" + std::string(text) + "'";
}

class Reader {
public:
    Reader(Diagnostics& diagnostics, std::string file, bool stream)
        : m_d(diagnostics), m_file(std::move(file)), m_stream(stream) {}

    Where At(const YAML::Node& node) const {
        const YAML::Mark mark = node.Mark();
        return {m_file, mark.line >= 0 ? mark.line + 1 : 0};
    }

    void Error(const YAML::Node& node, std::string message) {
        m_d.Error(At(node), std::move(message));
    }

    // Reports unknown and repeated keys; false when the node is no mapping at all.
    // reported: keys already reported as misplaced.
    bool CheckKeys(const YAML::Node& map, std::vector<std::string_view> allowed,
                   const std::string& what, const std::vector<std::string_view>& reported = {}) {
        if (!map.IsMap()) {
            Error(map, what + " must be a mapping of keys");
            return false;
        }
        if (m_stream) {
            allowed.push_back(kStreamFileKey);
        }
        std::vector<std::string> seen;
        for (const auto& pair : map) {
            if (!pair.first.IsScalar()) {
                Error(pair.first, "a key of " + what + " must be a plain word");
                continue;
            }
            const std::string key = pair.first.Scalar();
            if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
                Error(pair.first, "the key " + Quote(key) + " appears twice in " + what);
            }
            seen.push_back(key);
            if (std::find(allowed.begin(), allowed.end(), key) == allowed.end() &&
                std::find(reported.begin(), reported.end(), key) == reported.end()) {
                std::string list;
                for (std::string_view a : allowed) {
                    if (a != kStreamFileKey) {
                        list += (list.empty() ? "" : ", ") + std::string(a);
                    }
                }
                Error(pair.first,
                      "unknown key " + Quote(key) + " in " + what + " (expected: " + list + ")");
            }
        }
        return true;
    }

    // A text under key; required texts must be present and not empty.
    std::optional<std::string> Text(const YAML::Node& map, const char* key, bool required,
                                    const std::string& what) {
        const YAML::Node node = map[key];
        if (!node.IsDefined() || node.IsNull()) {
            if (required) {
                Error(map, what + " has no " + Quote(key));
            }
            return std::nullopt;
        }
        return TextOf(node, std::string(Quote(key)) + " of " + what, required);
    }

    std::optional<std::string> TextOf(const YAML::Node& node, const std::string& what,
                                      bool required) {
        if (!node.IsScalar()) {
            Error(node, what + " must be a text");
            return std::nullopt;
        }
        std::string text = StripTrailingBreaks(node.Scalar());
        if (required && text.empty()) {
            Error(node, what + " is empty");
            return std::nullopt;
        }
        if (!ValidUtf8(text)) {
            Error(node, what + " is not UTF-8 text");
            return std::nullopt;
        }
        return text;
    }

    std::optional<std::int32_t> Integer(const YAML::Node& node, const std::string& what) {
        if (!node.IsScalar()) {
            Error(node, what + " must be a decimal integer");
            return std::nullopt;
        }
        const std::string& text = node.Scalar();
        const std::size_t digits = (!text.empty() && text[0] == '-') ? 1 : 0;
        const bool decimal = text.size() > digits &&
                             std::all_of(text.begin() + static_cast<std::ptrdiff_t>(digits),
                                         text.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (!decimal) {
            Error(node, what + " " + Quote(text) + " is not a decimal integer");
            return std::nullopt;
        }
        errno = 0;
        const long long value = std::strtoll(text.c_str(), nullptr, 10);
        if (errno == ERANGE || value < std::numeric_limits<std::int32_t>::min() ||
            value > std::numeric_limits<std::int32_t>::max()) {
            Error(node, what + " " + Quote(text) + " does not fit in 32 bits");
            return std::nullopt;
        }
        return static_cast<std::int32_t>(value);
    }

    std::optional<double> Number(const YAML::Node& node, const std::string& what) {
        if (node.IsScalar()) {
            // from_chars, unlike strtod, reads "1.25" whatever decimal point the locale has.
            const std::string& text = node.Scalar();
            const char* first = text.data();
            const char* last = first + text.size();
            if (last - first > 1 && *first == '+' && first[1] != '-') {
                ++first;
            }
            double value = 0;
            const std::from_chars_result read = std::from_chars(first, last, value);
            if (first != last && read.ec == std::errc() && read.ptr == last &&
                std::isfinite(value)) {
                return value;
            }
        }
        Error(node, what + " must be a number");
        return std::nullopt;
    }

    // Assigning one YAML::Node to another writes through to the node it refers to, so lists
    // come back as fresh handles.
    std::optional<YAML::Node> Sequence(const YAML::Node& map, const char* key,
                                       const std::string& what, bool required) {
        const YAML::Node out = map[key];
        if (!out.IsDefined() || out.IsNull()) {
            if (required) {
                Error(map, what + " has no " + Quote(key));
            }
            return std::nullopt;
        }
        if (!out.IsSequence()) {
            Error(out, Quote(key) + " of " + what + " must be a list");
            return std::nullopt;
        }
        return out;
    }

    std::optional<std::vector<Option>> Options(const YAML::Node& list, const std::string& what) {
        if (list.size() == 0) {
            Error(list, what + " must list at least one option");
            return std::nullopt;
        }
        std::vector<Option> options;
        bool ok = true;
        for (const YAML::Node& entry : list) {
            if (!CheckKeys(entry, {"value", "caption"}, "an option")) {
                ok = false;
                continue;
            }
            const YAML::Node value = entry["value"];
            const YAML::Node caption = entry["caption"];
            const bool hasValue = value.IsDefined() && !value.IsNull();
            const bool hasCaption = caption.IsDefined() && !caption.IsNull() &&
                                    !(caption.IsScalar() && caption.Scalar().empty());
            if (!hasValue) {
                Error(entry, hasCaption ? "an option has a caption but no value"
                                        : "an option has neither value nor caption");
                ok = false;
                continue;
            }
            std::optional<std::int32_t> v = Integer(value, "the option value");
            if (!hasCaption) {
                Error(entry, "the option value " + (value.IsScalar() ? value.Scalar() : "") +
                                 " has no caption");
                ok = false;
                continue;
            }
            std::optional<std::string> c = TextOf(caption, "the option caption", true);
            if (!v || !c) {
                ok = false;
                continue;
            }
            options.push_back({*v, *c, At(entry)});
        }
        if (!ok) {
            return std::nullopt;
        }
        return options;
    }

    std::optional<std::vector<std::int32_t>> Integers(const YAML::Node& list,
                                                      const std::string& what) {
        std::vector<std::int32_t> values;
        bool ok = true;
        for (const YAML::Node& entry : list) {
            std::optional<std::int32_t> v = Integer(entry, what);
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

    std::optional<Scale> ParseScale(const YAML::Node& doc) {
        Scale s;
        s.where = At(doc);
        const std::string what = "the scale";
        if (!doc.IsMap()) {
            m_d.Error(s.where,
                      "a scale file must be a mapping of keys (name, remarks, citation, "
                      "licence, items, bands, ...)");
            return std::nullopt;
        }
        const std::size_t errorsBefore = m_d.ErrorCount();
        CheckKeys(doc,
                  {"name", "remarks", "citation", "licence", "multiplier", "options", "items",
                   "categories", "bands", "examples"},
                  what);
        s.name = Text(doc, "name", true, what).value_or("");
        s.remarks = Text(doc, "remarks", true, what).value_or("");
        s.citation = Text(doc, "citation", true, what).value_or("");
        s.licence = Text(doc, "licence", true, what).value_or("");
        const YAML::Node multiplier = doc["multiplier"];
        if (multiplier.IsDefined() && !multiplier.IsNull()) {
            s.multiplier = Number(multiplier, "the multiplier").value_or(1);
        }

        std::optional<std::vector<Option>> defaults;
        if (const std::optional<YAML::Node> list = Sequence(doc, "options", what, false)) {
            const YAML::Node& node = *list;
            defaults = Options(node, "the default options");
        }

        if (const std::optional<YAML::Node> list = Sequence(doc, "items", what, true)) {
            const YAML::Node& node = *list;
            if (node.size() == 0) {
                Error(node, "the scale must have at least one item");
            }
            std::size_t number = 0;
            for (const YAML::Node& entry : node) {
                ++number;
                if (std::optional<Item> item = ParseItem(entry, number, defaults, doc)) {
                    s.items.push_back(std::move(*item));
                }
            }
        }

        if (const std::optional<YAML::Node> list = Sequence(doc, "categories", what, false)) {
            const YAML::Node& node = *list;
            if (node.size() == 0) {
                Error(node, "'categories' is empty: leave it out for a scale without categories");
            }
            for (const YAML::Node& entry : node) {
                if (!CheckKeys(entry, {"code", "caption"}, "a category")) {
                    continue;
                }
                const YAML::Node code = entry["code"];
                if (!code.IsDefined() || code.IsNull()) {
                    Error(entry, "a category has no code");
                    continue;
                }
                std::optional<std::int32_t> c = Integer(code, "the category code");
                std::optional<std::string> caption =
                    Text(entry, "caption", true, "the category " + code.Scalar());
                if (c && caption) {
                    s.categories.push_back({*c, *caption, At(entry)});
                }
            }
        }
        const bool hasCategories = doc["categories"].IsDefined() && !doc["categories"].IsNull();

        const YAML::Node bands = doc["bands"];
        if (!bands.IsDefined() || bands.IsNull()) {
            Error(doc, "the scale has no 'bands'");
        } else if (hasCategories) {
            if (!bands.IsSequence()) {
                Error(bands,
                      "a scale with categories needs 'bands' as a list, one entry per "
                      "category (category, thresholds, texts)");
            } else {
                for (const YAML::Node& entry : bands) {
                    if (std::optional<Band> band = ParseBand(entry, true)) {
                        s.bands.push_back(std::move(*band));
                    }
                }
            }
        } else if (!bands.IsMap()) {
            Error(bands,
                  "a scale without categories needs 'bands' as one mapping (thresholds, "
                  "texts)");
        } else if (std::optional<Band> band = ParseBand(bands, false)) {
            s.bands.push_back(std::move(*band));
        }

        if (const std::optional<YAML::Node> list = Sequence(doc, "examples", what, false)) {
            const YAML::Node& node = *list;
            for (const YAML::Node& entry : node) {
                if (std::optional<Example> example = ParseExample(entry)) {
                    s.examples.push_back(std::move(*example));
                }
            }
        }
        if (m_d.ErrorCount() != errorsBefore) {
            return std::nullopt;
        }
        return s;
    }

    std::optional<Folder> ParseFolder(const YAML::Node& doc, const std::string& dirName) {
        Folder f;
        f.name = dirName;
        f.where = At(doc);
        const std::string what = "a folder.yaml";
        if (doc.IsNull()) {
            return f;
        }
        if (!doc.IsMap()) {
            Error(doc, what + " must be a mapping of keys (name, remarks)");
            return std::nullopt;
        }
        const std::size_t errorsBefore = m_d.ErrorCount();
        for (const auto& pair : doc) {
            if (pair.first.IsScalar() && IsScaleKey(pair.first.Scalar())) {
                Error(pair.first, "a folder.yaml cannot hold " + Quote(pair.first.Scalar()) +
                                      ": a folder holds scales, each in a file of its own");
            }
        }
        CheckKeys(doc, {"name", "remarks"}, what, kScaleKeys);
        if (doc["name"].IsDefined() && !doc["name"].IsNull()) {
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
        QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        (void)decoder.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
        return !decoder.hasError();
    }

    std::optional<Item> ParseItem(const YAML::Node& entry, std::size_t number,
                                  const std::optional<std::vector<Option>>& defaults,
                                  const YAML::Node& doc) {
        const std::string what = "item " + std::to_string(number);
        if (!entry.IsMap()) {
            Error(entry, what + " must be a mapping with 'text' (and 'instructions', 'options')");
            return std::nullopt;
        }
        const std::size_t errorsBefore = m_d.ErrorCount();
        for (const auto& pair : entry) {
            if (pair.first.IsScalar() &&
                (IsScaleKey(pair.first.Scalar()) || pair.first.Scalar() == "name")) {
                Error(pair.first, what + " cannot hold " + Quote(pair.first.Scalar()) +
                                      ": an item is one question; a scale needs a file of its own");
            }
        }
        std::vector<std::string_view> misplaced = kScaleKeys;
        misplaced.push_back("name");
        CheckKeys(entry, {"text", "instructions", "options", "alert"}, what, misplaced);
        Item item;
        item.where = At(entry);
        item.text = Text(entry, "text", true, what).value_or("");
        item.instructions = Text(entry, "instructions", false, what).value_or("");
        if (const std::optional<YAML::Node> list = Sequence(entry, "options", what, false)) {
            const YAML::Node& node = *list;
            if (std::optional<std::vector<Option>> own = Options(node, "the options of " + what)) {
                item.options = std::move(*own);
            }
        } else if (!entry["options"].IsDefined() || entry["options"].IsNull()) {
            if (defaults) {
                item.options = *defaults;
            } else if (!doc["options"].IsDefined()) {
                Error(entry, what + " has no options, and the scale has no default 'options'");
            }
        }
        if (entry["alert"].IsDefined()) {
            item.alert = ParseAlert(entry["alert"], item, what);
        }
        if (m_d.ErrorCount() != errorsBefore) {
            return std::nullopt;
        }
        return item;
    }

    // alert: {at_least: N, text: "..."}; an alert no option can reach is a mistake.
    std::optional<ItemAlert> ParseAlert(const YAML::Node& node, const Item& item,
                                        const std::string& itemWhat) {
        const std::string what = "the alert of " + itemWhat;
        if (!CheckKeys(node, {"at_least", "text"}, what)) {
            return std::nullopt;
        }
        if (!node["at_least"].IsDefined()) {
            Error(node, what + " has no 'at_least'");
            return std::nullopt;
        }
        const std::optional<std::int32_t> atLeast =
            Integer(node["at_least"], "'at_least' of " + what);
        const std::optional<std::string> text = Text(node, "text", true, what);
        if (!atLeast || !text) {
            return std::nullopt;
        }
        if (!item.options.empty() &&
            std::none_of(item.options.begin(), item.options.end(),
                         [&](const Option& o) { return o.value >= *atLeast; })) {
            Error(node, what + " can never show: no option of the item has a value of at least " +
                            std::to_string(*atLeast));
            return std::nullopt;
        }
        return ItemAlert{*atLeast, *text};
    }

    std::optional<Band> ParseBand(const YAML::Node& entry, bool withCategory) {
        const std::string what = "a band";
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
            const YAML::Node category = entry["category"];
            if (!category.IsDefined() || category.IsNull()) {
                Error(entry, "a band of a scale with categories needs its 'category'");
            } else {
                band.category = Integer(category, "the band's category");
            }
        }
        if (const std::optional<YAML::Node> list = Sequence(entry, "thresholds", what, true)) {
            const YAML::Node& node = *list;
            band.thresholds = Integers(node, "the threshold").value_or(std::vector<std::int32_t>{});
        }
        if (const std::optional<YAML::Node> list = Sequence(entry, "texts", what, true)) {
            const YAML::Node& node = *list;
            std::size_t number = 0;
            for (const YAML::Node& text : node) {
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

    std::optional<Example> ParseExample(const YAML::Node& entry) {
        const std::string what = "a golden example";
        if (!CheckKeys(entry, {"answers", "category", "score", "text"}, what)) {
            return std::nullopt;
        }
        const std::size_t errorsBefore = m_d.ErrorCount();
        Example example;
        example.where = At(entry);
        if (const std::optional<YAML::Node> list = Sequence(entry, "answers", what, true)) {
            const YAML::Node& node = *list;
            example.answers = Integers(node, "the answer").value_or(std::vector<std::int32_t>{});
        }
        const YAML::Node category = entry["category"];
        if (category.IsDefined() && !category.IsNull()) {
            example.category = Integer(category, "the example's category");
        }
        const YAML::Node score = entry["score"];
        if (!score.IsDefined() || score.IsNull()) {
            Error(entry, what + " has no 'score'");
        } else {
            example.score = Number(score, "the example's score").value_or(0);
        }
        example.text = Text(entry, "text", true, what).value_or("");
        if (m_d.ErrorCount() != errorsBefore) {
            return std::nullopt;
        }
        return example;
    }

    Diagnostics& m_d;
    std::string m_file;
    bool m_stream;
};

std::optional<std::vector<YAML::Node>> LoadDocuments(const std::string& text,
                                                     const std::string& file,
                                                     Diagnostics& diagnostics) {
    try {
        return YAML::LoadAll(text);
    } catch (const YAML::Exception& e) {
        diagnostics.Error({file, e.mark.line >= 0 ? e.mark.line + 1 : 0}, "YAML: " + e.msg);
        return std::nullopt;
    }
}

std::optional<std::string> ReadFile(const fs::path& path, Diagnostics& diagnostics) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in.good() && !in.eof()) {
        diagnostics.Error({path.string(), 0}, "cannot be read");
        return std::nullopt;
    }
    return text.str();
}

bool IsStream(const std::vector<YAML::Node>& docs) {
    return !docs.empty() && docs.front().IsMap() && docs.front()[kStreamFileKey].IsDefined();
}

// One document of a source file; several in a file that is no stream are an error.
std::optional<Doc> SingleDocument(const fs::path& path, Diagnostics& diagnostics) {
    const std::optional<std::string> text = ReadFile(path, diagnostics);
    if (!text) {
        return std::nullopt;
    }
    const std::string file = path.string();
    std::optional<std::vector<YAML::Node>> docs = LoadDocuments(*text, file, diagnostics);
    if (!docs) {
        return std::nullopt;
    }
    if (docs->size() > 1) {
        diagnostics.Error({file, (*docs)[1].Mark().line + 1},
                          "a source file holds one YAML document; this is the second");
        return std::nullopt;
    }
    return Doc{docs->empty() ? YAML::Node() : docs->front(), file};
}

// holders: the folders (as canonical paths) that contain dir, so a link back up into one of
// them is caught instead of walked again and again. False for such a link: it is no folder.
bool LoadDirectory(const fs::path& dir, VirtualDir& into, Diagnostics& diagnostics,
                   std::vector<fs::path>& holders) {
    std::error_code error;
    const fs::path canonical = fs::canonical(dir, error);
    if (!error) {
        if (std::find(holders.begin(), holders.end(), canonical) != holders.end()) {
            diagnostics.Error({dir.string(), 0}, "links back to a folder that holds it");
            return false;
        }
        holders.push_back(canonical);
    }
    struct Pop {
        std::vector<fs::path>& holders;
        bool pushed;
        ~Pop() {
            if (pushed) {
                holders.pop_back();
            }
        }
    } pop{holders, !error};
    fs::directory_iterator it(dir, error);
    if (error) {
        diagnostics.Error({dir.string(), 0}, "cannot be read: " + error.message());
        return true;
    }
    for (const fs::directory_entry& entry : it) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name[0] == '.') {
            continue;
        }
        if (entry.is_directory(error)) {
            auto child = std::make_unique<VirtualDir>();
            child->name = name;
            child->display = entry.path().string();
            if (LoadDirectory(entry.path(), *child, diagnostics, holders)) {
                into.dirs.emplace(name, std::move(child));
            }
        } else if (entry.is_regular_file(error) && EndsWith(name, ".yml")) {
            diagnostics.Warning({entry.path().string(), 0},
                                "ignored: only files ending in .yaml are scale sources");
        } else if (entry.is_regular_file(error) && EndsWith(name, kScaleSuffix)) {
            std::optional<Doc> doc = SingleDocument(entry.path(), diagnostics);
            if (!doc) {
                continue;
            }
            if (name == kFolderFile) {
                into.folder = std::move(*doc);
            } else {
                into.scales.emplace(name, std::move(*doc));
            }
        }
    }
    return true;
}

std::vector<Node> Assemble(const VirtualDir& dir, Diagnostics& diagnostics, bool stream) {
    std::vector<std::pair<std::string, bool>> names;  // name, is a folder
    for (const auto& [name, child] : dir.dirs) {
        names.emplace_back(name, true);
    }
    for (const auto& [name, doc] : dir.scales) {
        names.emplace_back(name, false);
    }
    std::sort(names.begin(), names.end());

    std::vector<Node> nodes;
    for (const auto& [name, isFolder] : names) {
        if (isFolder) {
            const VirtualDir& child = *dir.dirs.at(name);
            std::optional<Folder> folder;
            if (child.folder) {
                Reader reader(diagnostics, child.folder->file, stream);
                folder = reader.ParseFolder(child.folder->node, name);
            } else {
                folder = Folder{name, "", {}, {child.display, 0}};
            }
            std::vector<Node> children = Assemble(child, diagnostics, stream);
            if (folder) {
                folder->children = std::move(children);
                nodes.push_back(Node{std::move(*folder)});
            }
        } else {
            const Doc& doc = dir.scales.at(name);
            Reader reader(diagnostics, doc.file, stream);
            if (std::optional<Scale> scale = reader.ParseScale(doc.node)) {
                nodes.push_back(Node{std::move(*scale)});
            }
        }
    }
    return nodes;
}

void WarnTopFolderFile(const VirtualDir& root, Diagnostics& diagnostics) {
    if (root.folder) {
        diagnostics.Warning({root.folder->file, 0},
                            "folder.yaml at the top of a source tree is ignored: the top "
                            "folder is not a catalogue entry");
    }
}

// A stream document's path: relative, "/"-separated, no empty, "." or ".." parts.
std::optional<std::vector<std::string>> StreamPath(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path + "/") {
        if (c == '/') {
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
    if (!EndsWith(parts.back(), kScaleSuffix)) {
        return std::nullopt;
    }
    return parts;
}

std::vector<Node> ReadStreamDocuments(const std::vector<YAML::Node>& docs, const std::string& name,
                                      Diagnostics& diagnostics) {
    VirtualDir root;
    root.display = name;
    for (const YAML::Node& doc : docs) {
        const int line = doc.Mark().line >= 0 ? doc.Mark().line + 1 : 0;
        const YAML::Node file = doc.IsMap() ? doc[kStreamFileKey] : YAML::Node();
        if (!file.IsDefined() || !file.IsScalar()) {
            diagnostics.Error({name, line},
                              "every document of a stream starts with 'file: "
                              "<path in the tree>'");
            continue;
        }
        const std::optional<std::vector<std::string>> parts = StreamPath(file.Scalar());
        if (!parts) {
            diagnostics.Error({name, line}, "'file: " + file.Scalar() +
                                                "' is not a relative path of a .yaml file");
            continue;
        }
        if (parts->size() > kMaxCatalogueDepth) {
            diagnostics.Error({name, line}, "'file:' names a path " +
                                                std::to_string(parts->size()) +
                                                " levels deep; the catalogue nests at most " +
                                                std::to_string(kMaxCatalogueDepth));
            continue;
        }
        VirtualDir* dir = &root;
        for (std::size_t i = 0; i + 1 < parts->size(); ++i) {
            std::unique_ptr<VirtualDir>& child = dir->dirs[(*parts)[i]];
            if (!child) {
                child = std::make_unique<VirtualDir>();
                child->name = (*parts)[i];
                child->display = name;
            }
            dir = child.get();
        }
        const std::string& leaf = parts->back();
        const bool duplicate =
            leaf == kFolderFile ? dir->folder.has_value() : dir->scales.count(leaf) > 0;
        if (duplicate) {
            diagnostics.Error({name, line}, "'file: " + file.Scalar() + "' appears twice");
            continue;
        }
        if (leaf == kFolderFile) {
            dir->folder = Doc{doc, name};
        } else {
            dir->scales.emplace(leaf, Doc{doc, name});
        }
    }
    WarnTopFolderFile(root, diagnostics);
    return Assemble(root, diagnostics, true);
}

}  // namespace

SourceTree ReadStream(const std::string& text, const std::string& name, Diagnostics& diagnostics) {
    SourceTree tree;
    if (std::optional<std::vector<YAML::Node>> docs = LoadDocuments(text, name, diagnostics)) {
        tree.roots = ReadStreamDocuments(*docs, name, diagnostics);
    }
    return tree;
}

SourceTree ReadSources(const std::vector<fs::path>& paths, Diagnostics& diagnostics) {
    SourceTree tree;
    for (const fs::path& path : paths) {
        std::error_code error;
        std::vector<Node> roots;
        if (fs::is_directory(path, error)) {
            VirtualDir root;
            root.display = path.string();
            std::vector<fs::path> holders;
            LoadDirectory(path, root, diagnostics, holders);
            WarnTopFolderFile(root, diagnostics);
            roots = Assemble(root, diagnostics, false);
        } else if (fs::is_regular_file(path, error)) {
            const std::optional<std::string> text = ReadFile(path, diagnostics);
            if (!text) {
                continue;
            }
            std::optional<std::vector<YAML::Node>> docs =
                LoadDocuments(*text, path.string(), diagnostics);
            if (!docs) {
                continue;
            }
            if (IsStream(*docs)) {
                roots = ReadStreamDocuments(*docs, path.string(), diagnostics);
            } else if (docs->size() > 1) {
                diagnostics.Error({path.string(), (*docs)[1].Mark().line + 1},
                                  "a scale file holds one YAML document; this is the second");
            } else {
                Reader reader(diagnostics, path.string(), false);
                const YAML::Node doc = docs->empty() ? YAML::Node() : docs->front();
                if (std::optional<Scale> scale = reader.ParseScale(doc)) {
                    roots.push_back(Node{std::move(*scale)});
                }
            }
        } else {
            diagnostics.Error({path.string(), 0}, "no such file or folder");
        }
        for (Node& node : roots) {
            tree.roots.push_back(std::move(node));
        }
    }
    if (tree.roots.empty() && !diagnostics.HasErrors()) {
        diagnostics.Error({paths.empty() ? std::string("(no sources)") : paths.front().string(), 0},
                          "no scale sources found");
    }
    return tree;
}

}  // namespace lucen::tools
