#pragma once

#include <lucen/content/conditions.h>
#include <lucen/content/factors.h>
#include <lucen/content/norms.h>
#include <lucen/content/rules.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lucen::tools {

// A file's name, shared by every piece read from the file: a tree of 100,000 items holds one
// copy per file, not one per option.
class FileName {
public:
    FileName() = default;
    FileName(std::string name) : m_name(std::make_shared<const std::string>(std::move(name))) {}
    FileName(const char* name) : FileName(std::string(name)) {}

    const std::string& str() const { return m_name ? *m_name : Empty(); }
    operator const std::string&() const { return str(); }
    friend bool operator==(const FileName& a, const FileName& b) {
        return a.m_name == b.m_name || a.str() == b.str();
    }
    // So that it prints and joins as the string it stands for.
    friend std::ostream& operator<<(std::ostream& out, const FileName& name) {
        return out << name.str();
    }
    friend std::string operator+(const FileName& a, const std::string& b) { return a.str() + b; }
    friend std::string operator+(const FileName& a, const char* b) { return a.str() + b; }
    friend std::string operator+(const std::string& a, const FileName& b) { return a + b.str(); }
    friend std::string operator+(const char* a, const FileName& b) { return a + b.str(); }

private:
    static const std::string& Empty() {
        static const std::string empty;
        return empty;
    }
    std::shared_ptr<const std::string> m_name;
};

// Where a piece of a source came from, for messages: file, 1-based line and column (0: unknown).
struct Where {
    FileName file;
    int line = 0;
    int column = 0;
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
    std::string level;     // 红, 橙 or 黄; empty: not stated (shown as 红)
    std::string nextStep;  // what to do next, shown under the alert; empty: none
};

// shown_when: the condition on which the item is asked, as content scores it.
struct ItemCondition {
    content::ShowCondition rule;
    Where where;
};

struct Item {
    std::string text;
    std::string instructions;  // empty: none
    std::vector<Option> options;
    std::optional<ItemAlert> alert;
    std::optional<ItemCondition> shownWhen;  // none: always asked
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

// A factor (subscale): some items by position, combined, scaled and rounded as content's
// FactorRule says, with bands of its own (one per category where the scale has categories).
struct Factor {
    std::string name;
    std::vector<std::int32_t> items;  // 1 for the first item
    content::Combine combine = content::Combine::Sum;
    std::int32_t atLeast = 0;  // for Combine::CountAtLeast
    double multiplier = 1;
    content::Rounding rounding = content::Rounding::None;
    std::int32_t decimals = 0;
    std::vector<Band> bands;
    Where where;
};

// The rule the program scores a factor with, and the factor (without bands) a stored rule
// gives; the name stays UTF-8.
content::FactorRule RuleOf(const Factor& factor);
Factor FactorOf(const content::FactorRule& rule);

// A rule on the result and the alert it shows (when: total, factor, any_factor, count).
struct Rule {
    content::RuleKind kind = content::RuleKind::Total;
    std::int32_t atLeast = 0;
    std::int32_t value = 0;  // for count
    std::string factor;      // for factor
    std::string text;
    Where where;
};

content::ResultRule RuleOf(const Rule& rule);

// A norm: the published table that maps the raw score of the total or of a factor to a standard
// score, for each group of people (sex and age band) the table gives.
struct NormTableRow {
    double rawFrom = 0;  // raw scores from rawFrom to rawTo, both included
    double rawTo = 0;
    double standard = 0;
    Where where;
};

struct NormGroupSource {
    content::NormSex sex = content::NormSex::Any;
    std::optional<std::int32_t> ageFrom;  // both or neither: none is any age
    std::optional<std::int32_t> ageTo;
    std::vector<NormTableRow> rows;
    Where where;
};

struct Norm {
    std::string factor;  // empty: the total
    content::NormKind kind = content::NormKind::TScore;
    std::string citation;
    std::vector<NormGroupSource> groups;
    Where where;
};

// The groups as the program keeps them, one per group, in order.
std::vector<content::NormGroup> GroupsOf(const Norm& norm);

// What a golden example expects of one norm: the standard score, or none when no group fits.
struct ExampleNorm {
    std::string factor;  // empty: the total
    std::optional<double> standard;
    Where where;
};

// What a golden example expects of one factor.
struct ExampleFactor {
    std::string name;
    double score = 0;
    std::string text;
    Where where;
};

struct Example {
    std::vector<ExampleFactor> factors;
    std::vector<ExampleNorm> norms;
    std::optional<std::int32_t> age;  // the person's age in years, for the norms; none: not known
    std::optional<std::vector<std::string>> alerts;    // the alerts shown, in order, as prefixes
    std::vector<std::optional<std::int32_t>> answers;  // none (~): the item is not asked
    std::optional<std::int32_t> category;
    std::string sex;  // 男 or 女, for the items asked on the person's sex; empty: not known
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
    bool showTotal = true;  // false: the result shows the factors and not the total
    std::vector<Item> items;
    std::vector<Category> categories;  // empty: the scale asks for no category
    std::string categoryQuestion;      // what the category choice asks; empty: none given
    std::vector<Band> bands;
    std::vector<Factor> factors;
    std::vector<Rule> rules;
    std::vector<Norm> norms;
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
