#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lucen::tools {

// Where a piece of a source came from, for messages: file and 1-based line (0: unknown).
struct Where {
    std::string file;
    int line = 0;
};

// Texts are UTF-8, with the trailing line breaks of YAML block scalars removed.
struct Option {
    std::int32_t value = 0;
    std::string caption;
    Where where;
};

// Shown under the result when the item's answer is at least atLeast.
struct ItemAlert {
    std::int32_t atLeast = 0;
    std::string text;
};

struct Item {
    std::string text;
    std::string instructions;  // empty: none
    std::vector<Option> options;
    std::optional<ItemAlert> alert;
    Where where;
};

struct Category {
    std::int32_t code = 0;
    std::string caption;
    Where where;
};

struct Band {
    std::optional<std::int32_t> category;  // set exactly when the scale has categories
    std::vector<std::int32_t> thresholds;
    std::vector<std::string> texts;
    Where where;
};

struct Example {
    std::vector<std::int32_t> answers;
    std::optional<std::int32_t> category;
    double score = 0;
    std::string text;
    Where where;
};

struct Scale {
    std::string name;
    std::string remarks;
    std::string citation;
    std::string licence;
    double multiplier = 1;
    std::vector<Item> items;
    std::vector<Category> categories;  // empty: the scale asks for no category
    std::vector<Band> bands;
    std::vector<Example> examples;  // golden examples; not stored in the database
    Where where;
};

struct Node;

struct Folder {
    std::string name;
    std::string remarks;
    std::vector<Node> children;
    Where where;
};

struct Node {
    std::variant<Folder, Scale> entry;
};

// The catalogue: its roots in walk order.
struct SourceTree {
    std::vector<Node> roots;
};

// Walk order of the catalogue: depth first, a folder before its children.
template <typename OnFolder, typename OnScale>
void Walk(const std::vector<Node>& nodes, OnFolder&& onFolder, OnScale&& onScale, int depth = 0) {
    for (const Node& node : nodes) {
        if (const Folder* folder = std::get_if<Folder>(&node.entry)) {
            onFolder(*folder, depth);
            Walk(folder->children, onFolder, onScale, depth + 1);
        } else {
            onScale(std::get<Scale>(node.entry), depth);
        }
    }
}

// The 备注 of a scale: its remarks with the citation and licence lines appended.
std::string StoredRemarks(const Scale& scale);
inline constexpr std::string_view kCitationLabel = "\n\n出处：";
inline constexpr std::string_view kLicenceLabel = "\n使用许可：";

}  // namespace lucen::tools
