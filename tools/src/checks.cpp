/*
 * Checks the meaning of a source tree that has been read already and reports what is wrong to the
 * diagnostics. CheckTree walks the tree with one Checker, which takes a scale's items, categories,
 * bands, factors and rules first and then scores its golden examples through the content layer.
 * The examples leave marks for the rules and norms they exercised, so the warnings about untested
 * ones can only come after them. Last come the warnings about result texts that no answers lead to
 * and the checks of the norm tables. State kept between methods belongs to one scale and is reset
 * with each.
 */
#include <lucen/content/conditions.h>
#include <lucen/content/gbk.h>
#include <lucen/content/lists.h>
#include <lucen/content/norms.h>
#include <lucen/content/scoring.h>
#include <lucen/tools/checks.h>

#include <lucen/content/gbk_converter.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_set>

namespace lucen::tools {

namespace {

using content::BandIndex;
using content::FormatScore;

// Attainable raw sums are listed one by one up to this span; beyond it only the range counts.
constexpr long long kMaxSpan = 1'000'000;

// The length is counted in QString's UTF-16 units and not in bytes, so a Chinese character of
// three UTF-8 bytes counts as one and is not cut in its middle. A text of 24 units comes back
// whole; one of 25 comes back as its first 24 and "...".
std::string Shorten(const std::string& text) {
    const QString full = QString::fromStdString(text);
    if (full.size() <= 24) {
        return text;
    }
    return full.left(24).toStdString() + "...";
}

// BandIndex takes its thresholds as texts, so the numbers are written out in decimal. Order and
// count are kept: thresholds 10 and 20 become "10" and "20", and the index it returns can be used
// directly on the band's texts.
std::vector<std::string> ThresholdTexts(const Band& band) {
    std::vector<std::string> texts;
    for (std::int32_t t : band.thresholds) {
        texts.push_back(std::to_string(t));
    }
    return texts;
}

// One instance serves the whole tree, so whatever a scale leaves in the members must be reset
// before the next one. Methods report what they find and go on where they can, so that one run
// shows as many problems as possible; they stop early where a later check would only repeat the
// same problem or could not index its data.
class Checker {
public:
    explicit Checker(Diagnostics& diagnostics) : m_d(diagnostics) {}

    void CheckFolder(const Folder& folder) {
        if (folder.name.empty()) {
            m_d.Error(folder.where, "the folder's name is empty");
        }
    }

    void CheckScale(const Scale& scale) {
        // What GBK can hold does not differ between scales; clearing the set here keeps it from
        // growing with the whole catalogue.
        m_writable.clear();
        std::size_t number = 0;
        for (const Item& item : scale.items) {
            ++number;
            const std::string what = "item " + std::to_string(number);
            Gbk(item.text, item.where, "the text of " + what);
            // A fresh set for each item, because the same value in two items is normal. With
            // options 0, 1 and 1 the third is warned about. It stays a warning because the score
            // depends on the value alone, whichever of the two captions was chosen.
            std::set<std::int32_t> values;
            for (const Option& option : item.options) {
                Gbk(option.caption, option.where, "the option caption");
                Separator(option.caption, option.where, "an option caption");
                if (!values.insert(option.value).second) {
                    m_d.Warning(option.where, what + " has the value " +
                                                  std::to_string(option.value) +
                                                  " twice; a stored answer shows as the first");
                }
            }
            // At this point number is the item's own position counted from 1, the same way a
            // condition counts the item it refers to.
            if (item.shownWhen) {
                CheckCondition(scale, *item.shownWhen, number);
            }
        }

        // These codes are the reference for the bands below and for the bands of the factors. A
        // repeated code is reported once here and stays in the set, so bands that name it are not
        // reported as unknown as well.
        std::set<std::int32_t> codes;
        for (const Category& category : scale.categories) {
            Gbk(category.caption, category.where, "the category caption");
            Separator(category.caption, category.where, "a category caption");
            if (category.code == 0) {
                m_d.Error(category.where,
                          "the category code 0 cannot be chosen: the program "
                          "takes 0 for \"no category yet\" and asks again");
            }
            if (!codes.insert(category.code).second) {
                m_d.Error(category.where,
                          "the category code " + std::to_string(category.code) + " appears twice");
            }
        }

        // Holds the known categories that have a band. A band for an unknown category is reported
        // but not entered, and a band without a category does not stand in for any: with
        // categories 1 and 2, a band for 1 and one without a category, category 2 is still
        // reported as having no band.
        std::set<std::int32_t> banded;
        for (const Band& band : scale.bands) {
            CheckBand(band);
            if (band.category) {
                if (codes.count(*band.category) == 0) {
                    m_d.Error(band.where, "a band for the category " +
                                              std::to_string(*band.category) +
                                              ", which the scale does not have");
                } else if (!banded.insert(*band.category).second) {
                    m_d.Error(band.where, "a second band for the category " +
                                              std::to_string(*band.category) +
                                              "; the program only ever finds the first");
                }
            }
        }
        for (const Category& category : scale.categories) {
            if (banded.count(category.code) == 0) {
                m_d.Error(category.where,
                          "the category " + std::to_string(category.code) + " has no band");
            }
        }

        CheckFactors(scale, codes);
        CheckRules(scale);
        // One flag per rule, set by index in CheckExampleAlerts, so the vector must have its full
        // size before the first example is checked. Assigning also drops the flags of the scale
        // before.
        m_firedRules.assign(scale.rules.size(), false);
        for (const Example& example : scale.examples) {
            CheckExample(scale, example);
        }
        // Only an example that lists its 'alerts' sets a flag, because only there is the rule's
        // text compared with something. A rule that holds in an example without that list is still
        // warned about.
        for (std::size_t r = 0; r < scale.rules.size(); ++r) {
            if (!m_firedRules[r]) {
                m_d.Warning(scale.rules[r].where,
                            "the rule \"" + Shorten(scale.rules[r].text) +
                                "\" holds in no golden example that lists its 'alerts'");
            }
        }
        CheckCoverage(scale);
        CheckFactorCoverage(scale);
        CheckNorms(scale);
        // A norm counts as checked once an example names its target, even if the comparison then
        // fails, since that failure has its own error.
        for (std::size_t n = 0; n < scale.norms.size(); ++n) {
            if (!m_checkedNorms.count(n)) {
                m_d.Warning(scale.norms[n].where, NormName(scale.norms[n]) +
                                                      " is checked by no golden example (give "
                                                      "an example 'norms' with 'sex' and 'age')");
            }
        }
        // The set holds plain indexes. Left in place, index 0 of this scale would pass for index 0
        // of the next one and hide its warning.
        m_checkedNorms.clear();
    }

private:
    // A condition on an answer names an earlier item, and some option of it meets the condition.
    void CheckCondition(const Scale& scale, const ItemCondition& condition, std::size_t number) {
        // A condition on the person's sex refers to no item, so nothing here applies to it.
        const content::ShowCondition& c = condition.rule;
        if (c.kind == content::ConditionKind::Sex) {
            return;
        }
        const std::string what = "item " + std::to_string(number);
        // The number must lie between 1 and the one before the item itself: item 3 may depend on
        // item 1 or 2, not on 3 or 4. This also guards the access below, where c.item - 1 is the
        // index. Stopping here avoids a second message about options of an item that cannot be
        // used.
        if (c.item < 1 || static_cast<std::size_t>(c.item) >= number) {
            m_d.Error(condition.where, what + " is asked on the answer to item " +
                                           std::to_string(c.item) +
                                           ", which is not an earlier item");
            return;
        }
        const std::vector<Option>& options =
            scale.items[static_cast<std::size_t>(c.item) - 1].options;
        // AnswerAtLeast is met by any option at or above the value, the other kind only by an
        // equal one. With options 0, 1 and 2, "at least 3" is never met and neither is "equal to
        // 5". An item without options meets nothing, so a condition on it is reported too.
        const bool reachable = std::any_of(options.begin(), options.end(), [&](const Option& o) {
            return c.kind == content::ConditionKind::AnswerAtLeast ? o.value >= c.value
                                                                   : o.value == c.value;
        });
        if (!reachable) {
            m_d.Error(condition.where,
                      what + " is never asked: no option of item " + std::to_string(c.item) +
                          (c.kind == content::ConditionKind::AnswerAtLeast ? " reaches "
                                                                           : " has the value ") +
                          std::to_string(c.value));
        }
    }

    // The values an item can score: its options', and what it scores when it is skipped.
    static std::vector<std::int32_t> ScoredValues(const Item& item) {
        // A conditional item also contributes its skipped value, 0 if none is given: options 1 to
        // 4 with such a condition yield 1, 2, 3, 4, 0. Without it the coverage checks would miss
        // the scores of people who are not asked the item. Order and repeats do not matter to the
        // callers, which build sets of sums or take the smallest and largest.
        std::vector<std::int32_t> values;
        for (const Option& option : item.options) {
            values.push_back(option.value);
        }
        if (item.shownWhen) {
            values.push_back(item.shownWhen->rule.skippedValue.value_or(0));
        }
        return values;
    }

    // An item that is asked unconditionally gets an empty entry and is not left out, so that entry
    // i belongs to item i and lines up with the answers of an example.
    static std::vector<std::optional<content::ShowCondition>> Conditions(const Scale& scale) {
        std::vector<std::optional<content::ShowCondition>> conditions;
        for (const Item& item : scale.items) {
            conditions.push_back(item.shownWhen ? std::optional(item.shownWhen->rule)
                                                : std::nullopt);
        }
        return conditions;
    }

    // Default options are copied into every item: a text found writable is not tried again.
    void Gbk(const std::string& text, const Where& where, const std::string& what) {
        // Only successes are remembered. A text that fails is tested and reported again wherever
        // it is used, each time with its own position.
        if (m_writable.count(text) != 0) {
            return;
        }
        // The same test as the writer's, with converters made once; only a failure asks the
        // content layer, which names the character.
        const QString unicode = QString::fromStdString(text);
        // An encoder keeps its error flag after a failure. Without the reset, one bad text would
        // make hasError() true for the texts after it and send them all down the slow path.
        m_encoder.resetState();
        const QByteArray bytes = m_encoder.encode(unicode);
        // Encoding without an error is not enough: the bytes must also decode to the same text, so
        // a character that comes back as a different one does not pass here.
        if (!m_encoder.hasError() && QString(m_decoder.decode(bytes)) == unicode) {
            m_writable.insert(text);
            return;
        }
        // The content layer has the last word. If ToGbk throws, its message goes into the error
        // after the place named by what; if it does not, the text counts as writable although the
        // quick test turned it down.
        try {
            (void)content::ToGbk(unicode);
            m_writable.insert(text);
        } catch (const content::ContentError& e) {
            m_d.Error(where, what + ": " + e.what());
        }
    }

    // Entries of a text list are joined by this separator, so a text containing it would be read
    // back as two entries and shift the ones after it. The search is for the whole separator, and
    // a text is reported once however often it occurs.
    void Separator(const std::string& text, const Where& where, const std::string& what) {
        if (text.find(content::TextSeparator) != std::string::npos) {
            m_d.Error(where, what + " contains \"" + std::string(content::TextSeparator) +
                                 "\", which separates the entries of a text list");
        }
    }

    // Serves the bands of the total and those of factors alike. The thresholds cut the scores into
    // ranges, one more than there are thresholds, and each range has its result text: thresholds
    // 10 and 20 need three texts. Where the band belongs, its category for instance, is left to
    // the callers.
    void CheckBand(const Band& band) {
        if (band.thresholds.empty()) {
            m_d.Error(band.where,
                      "a band needs at least one threshold: the program reads an "
                      "empty list as one empty threshold, which does not convert");
        }
        // Neighbours must strictly rise, so 10 followed by 10 is reported like 10 followed by 5:
        // no score could fall between them. The loop starts at the second threshold, so a list of
        // one passes. It stops at the first offence because a single misplaced number would often
        // cause several messages.
        for (std::size_t i = 1; i < band.thresholds.size(); ++i) {
            if (band.thresholds[i] <= band.thresholds[i - 1]) {
                m_d.Error(band.where, "the thresholds are not in ascending order: " +
                                          std::to_string(band.thresholds[i]) + " follows " +
                                          std::to_string(band.thresholds[i - 1]));
                break;
            }
        }
        if (band.texts.size() != band.thresholds.size() + 1) {
            m_d.Error(band.where, "the band has " + Counted(band.thresholds.size(), "threshold") +
                                      " and " + Counted(band.texts.size(), "text") +
                                      "; it needs exactly one text more than thresholds");
        }
        for (const std::string& text : band.texts) {
            Gbk(text, band.where, "a result text");
            Separator(text, band.where, "a result text");
        }
    }

    // The codes are those CheckScale collected, so this must run after the categories have been
    // read.
    void CheckFactors(const Scale& scale, const std::set<std::int32_t>& codes) {
        std::set<std::string> names;
        for (const Factor& factor : scale.factors) {
            const std::string what = "the factor \"" + factor.name + "\"";
            Gbk(factor.name, factor.where, "the name of " + what);
            Separator(factor.name, factor.where, "a factor's name");
            // Rules, examples and norms refer to a factor by its name and take the first that
            // matches, so a second one of the same name could not be reached by them.
            if (!names.insert(factor.name).second) {
                m_d.Error(factor.where, what + " appears twice");
            }
            if (factor.items.empty()) {
                m_d.Error(factor.where, what + " has no items");
            }
            std::set<std::int32_t> seen;
            // Item numbers count from 1. The range is tested first, so a number outside it gets
            // that message alone; only valid numbers enter the set that finds repeats. In a scale
            // of 20 items, 0 and 21 are out of range, and a second 7 is named twice.
            for (const std::int32_t item : factor.items) {
                if (item < 1 || static_cast<std::size_t>(item) > scale.items.size()) {
                    m_d.Error(factor.where, what + " names item " + std::to_string(item) +
                                                ", but the scale has " +
                                                Counted(scale.items.size(), "item"));
                } else if (!seen.insert(item).second) {
                    m_d.Error(factor.where,
                              what + " names item " + std::to_string(item) + " twice");
                }
            }
            // The same bookkeeping as for the bands of the total, but started anew for each
            // factor: every category of the scale needs a band in every factor.
            std::set<std::int32_t> banded;
            for (const Band& band : factor.bands) {
                CheckBand(band);
                if (band.category) {
                    if (codes.count(*band.category) == 0) {
                        m_d.Error(band.where, "a band of " + what + " for the category " +
                                                  std::to_string(*band.category) +
                                                  ", which the scale does not have");
                    } else if (!banded.insert(*band.category).second) {
                        m_d.Error(band.where, "a second band of " + what + " for the category " +
                                                  std::to_string(*band.category));
                    }
                }
            }
            for (const Category& category : scale.categories) {
                if (banded.count(category.code) == 0) {
                    m_d.Error(factor.where, what + " has no band for the category " +
                                                std::to_string(category.code));
                }
            }
            // Being named in one example is enough here, whatever its result; whether the expected
            // score and text are right is decided later in CheckExampleFactors.
            const bool checked = std::any_of(
                scale.examples.begin(), scale.examples.end(), [&](const Example& example) {
                    return std::any_of(
                        example.factors.begin(), example.factors.end(),
                        [&](const ExampleFactor& f) { return f.name == factor.name; });
                });
            if (!checked) {
                m_d.Warning(factor.where, what + " is in no golden example");
            }
        }
    }

    void CheckRules(const Scale& scale) {
        for (const Rule& rule : scale.rules) {
            Gbk(rule.text, rule.where, "the text of a result rule");
            Separator(rule.text, rule.where, "the text of a result rule");
            // The three tests below depend on the rule's kind. A rule of another kind has only its
            // text checked.
            if (rule.kind == content::RuleKind::Factor &&
                std::none_of(scale.factors.begin(), scale.factors.end(),
                             [&](const Factor& f) { return f.name == rule.factor; })) {
                m_d.Error(rule.where, "the rule names the factor \"" + rule.factor +
                                          "\", which the scale does not have");
            }
            if (rule.kind == content::RuleKind::AnyFactor && scale.factors.empty()) {
                m_d.Error(rule.where, "a rule on any factor, but the scale has no factors");
            }
            // The count is raised to 0 before it is converted, because a negative number turned
            // into size_t would become huge and look impossible to reach. With 20 items, "at least
            // 20" passes and "at least 21" is reported.
            if (rule.kind == content::RuleKind::Count &&
                static_cast<std::size_t>(std::max(rule.atLeast, 0)) > scale.items.size()) {
                m_d.Error(rule.where, "the rule counts at least " + std::to_string(rule.atLeast) +
                                          " answers of " + Counted(scale.items.size(), "item") +
                                          ": it can never hold");
            }
        }
    }

    // The alerts the example shows, item alerts first, against what it lists.
    void CheckExampleAlerts(const Scale& scale, const Example& example, double score,
                            const std::vector<std::optional<int>>& answers) {
        // Built in the order in which the list is compared: first the alerts of items in item
        // order, then the rules that hold in rule order. An example must list its alerts in that
        // same order.
        std::vector<std::string> shown;
        for (std::size_t i = 0; i < scale.items.size() && i < example.answers.size(); ++i) {
            const std::optional<ItemAlert>& alert = scale.items[i].alert;
            // A skipped item shows no alert.
            if (alert && example.answers[i] && *example.answers[i] >= alert->atLeast) {
                shown.push_back(alert->text);
            }
        }
        // Each factor is passed with its score from the scored answers; one without any answered
        // item goes in without a score. The names travel along because a rule refers to its factor
        // by name.
        content::FactorScores factors;
        for (const Factor& factor : scale.factors) {
            factors.emplace_back(QString::fromStdString(factor.name),
                                 content::FactorScore(RuleOf(factor), answers));
        }
        for (std::size_t r = 0; r < scale.rules.size(); ++r) {
            if (content::RuleHolds(RuleOf(scale.rules[r]), score, factors, answers)) {
                shown.push_back(scale.rules[r].text);
                // The flag is set only for an example with a list, as only then does the
                // comparison below test the rule.
                if (example.alerts) {
                    m_firedRules[r] = true;
                }
            }
        }
        // No 'alerts' key means the example makes no claim about them. An empty list is a claim:
        // it says that nothing is shown, and it is compared like any other.
        if (!example.alerts) {
            return;
        }
        // The number must match first, which also keeps the index into the example's list within
        // range. An entry then needs only to be the beginning of the alert shown: "High" matches
        // "High risk", while an entry longer than the alert does not match.
        bool same = shown.size() == example.alerts->size();
        for (std::size_t i = 0; same && i < shown.size(); ++i) {
            same = shown[i].compare(0, (*example.alerts)[i].size(), (*example.alerts)[i]) == 0;
        }
        if (!same) {
            std::string list;
            for (const std::string& text : shown) {
                list += (list.empty() ? "\"" : ", \"") + Shorten(text) + "\"";
            }
            m_d.Error(example.where, "the example shows " + Counted(shown.size(), "alert") +
                                         (shown.empty() ? "" : " (" + list + ")") + ", not the " +
                                         Counted(example.alerts->size(), "alert") + " it lists");
        }
    }

    // Two empty optionals compare equal, so an example without a category finds the band without
    // one. A category code does not fall back to that band. With several matches the first is
    // taken.
    static const Band* FactorBandFor(const Factor& factor, std::optional<std::int32_t> category) {
        for (const Band& band : factor.bands) {
            if (band.category == category) {
                return &band;
            }
        }
        return nullptr;
    }

    void CheckExampleFactors(const Scale& scale, const Example& example,
                             const std::vector<std::optional<int>>& answers) {
        // Each expected factor is judged by itself, and a failure moves on to the next, so one
        // wrong factor does not hide the others. Within one factor the steps build on each other:
        // it must exist, have a score, have the expected score, and only then is its result text
        // compared.
        for (const ExampleFactor& expected : example.factors) {
            const auto factor =
                std::find_if(scale.factors.begin(), scale.factors.end(),
                             [&](const Factor& f) { return f.name == expected.name; });
            if (factor == scale.factors.end()) {
                m_d.Error(expected.where, "the example names the factor \"" + expected.name +
                                              "\", which the scale does not have");
                continue;
            }
            const std::string what = "the factor \"" + expected.name + "\"";
            const std::optional<double> score = content::FactorScore(RuleOf(*factor), answers);
            if (!score) {
                m_d.Error(expected.where, what + " has no score: none of its items is answered");
                continue;
            }
            // The scores are compared as they are printed, so two doubles that differ only beyond
            // the printed digits count as equal. If they differ, the text is not looked at,
            // because it would belong to another score.
            if (FormatScore(*score, ".") != FormatScore(expected.score, ".")) {
                m_d.Error(expected.where, what + " scores " + FormatScore(*score, ".") + ", not " +
                                              FormatScore(expected.score, "."));
                continue;
            }
            const Band* band = FactorBandFor(*factor, example.category);
            if (band == nullptr) {
                continue;  // reported with the factor
            }
            // The index counts from 0, the message from 1. A band with fewer texts than its
            // thresholds call for can yield an index beyond the last text, which is why the bound
            // is tested before the text is read.
            const std::size_t k = BandIndex(ThresholdTexts(*band), *score);
            if (k >= band->texts.size()) {
                m_d.Error(expected.where, what + " scores " + FormatScore(*score, ".") +
                                              " and falls in result text " + std::to_string(k + 1) +
                                              ", which its band lacks");
                continue;
            }
            const std::string& text = band->texts[k];
            // The example may give just the beginning of the text, enough to tell it from the
            // others; an empty one fits whatever the band holds.
            if (text.compare(0, expected.text.size(), expected.text) != 0) {
                m_d.Error(expected.where, what + " scores " + FormatScore(*score, ".") +
                                              " and gives the text \"" + Shorten(text) +
                                              "\", which does not start with \"" + expected.text +
                                              "\"");
            }
        }
    }

    static std::string NormName(const Norm& norm) {
        return norm.factor.empty() ? "the norm of the total"
                                   : "the norm of the factor \"" + norm.factor + "\"";
    }

    // Names a group for messages, such as "女, age 18 to 25" or "any sex, any age". The ages are
    // printed only when both ends are present.
    static std::string GroupName(const NormGroupSource& group) {
        std::string out = group.sex == content::NormSex::Male     ? "男"
                          : group.sex == content::NormSex::Female ? "女"
                                                                  : "any sex";
        if (group.ageFrom && group.ageTo) {
            out +=
                ", age " + std::to_string(*group.ageFrom) + " to " + std::to_string(*group.ageTo);
        } else {
            out += ", any age";
        }
        return out;
    }

    // Every score the target (factor null: the total) can reach; none when there are too many
    // to list or an item has no options.
    static std::optional<std::vector<double>> ReachableScores(const Scale& scale,
                                                              const Factor* factor) {
        // Holds the distinct sums reachable with the items taken so far, starting from 0 for no
        // items. Items with the values {0, 1} and {0, 2} lead from {0} to {0, 1} and then to {0,
        // 1, 2, 3}. Working with distinct sums and not with combinations of answers keeps this
        // feasible, since the number of combinations multiplies with each item.
        std::set<long long> combined{0};
        std::vector<std::int32_t> positions;
        if (factor) {
            positions = factor->items;
        } else {
            // The total takes in every item; positions count from 1, as they do in a factor's own
            // list.
            for (std::size_t i = 0; i < scale.items.size(); ++i) {
                positions.push_back(static_cast<std::int32_t>(i + 1));
            }
        }
        for (const std::int32_t position : positions) {
            if (position < 1 || static_cast<std::size_t>(position) > scale.items.size() ||
                scale.items[position - 1].options.empty()) {
                return std::nullopt;
            }
            // For CountAtLeast an answer adds 1 or 0, not its value: with values 1 to 4 and a
            // limit of 3 the steps are just {0, 1}. Being a set, steps drops repeats before they
            // multiply the work below.
            std::set<long long> steps;
            for (const std::int32_t value : ScoredValues(scale.items[position - 1])) {
                steps.insert(factor && factor->combine == content::Combine::CountAtLeast
                                 ? (value >= factor->atLeast ? 1 : 0)
                                 : value);
            }
            std::set<long long> next;
            for (const long long c : combined) {
                for (const long long step : steps) {
                    next.insert(c + step);
                }
            }
            combined.swap(next);
            // The number of distinct sums is limited, not their size, and after each item, so that
            // a long scale gives up early and does not fill the memory first.
            if (combined.size() > static_cast<std::size_t>(kMaxSpan)) {
                return std::nullopt;
            }
        }
        std::vector<double> scores;
        // Only now do the whole sums become scores. The total is multiplied by the scale's
        // multiplier, so a sum of 41 with 1.25 gives 51.25; a mean is divided by the number of
        // items before ScaledFactorScore; a sum or count goes there as it is.
        for (const long long c : combined) {
            if (!factor) {
                scores.push_back(static_cast<double>(c) * scale.multiplier);
            } else if (factor->combine == content::Combine::Mean) {
                if (factor->items.empty()) {
                    return std::nullopt;
                }
                scores.push_back(content::ScaledFactorScore(
                    RuleOf(*factor),
                    static_cast<double>(c) / static_cast<double>(factor->items.size())));
            } else {
                scores.push_back(
                    content::ScaledFactorScore(RuleOf(*factor), static_cast<double>(c)));
            }
        }
        return scores;
    }

    // A norm's target exists and has one norm; its groups do not overlap (a person would only
    // ever find the first); each table's rows ascend without overlap and leave no reachable raw
    // score out, and a row no score reaches is warned about.
    void CheckNorms(const Scale& scale) {
        // The targets that have a norm so far, by factor name; the empty name stands for the
        // total.
        std::set<std::string> targets;
        for (const Norm& norm : scale.norms) {
            const std::string name = NormName(norm);
            Gbk(norm.citation, norm.where, "the citation of " + name);
            Separator(norm.citation, norm.where, "a norm's citation");
            const Factor* factor = nullptr;
            if (!norm.factor.empty()) {
                const auto f = std::find_if(scale.factors.begin(), scale.factors.end(),
                                            [&](const Factor& x) { return x.name == norm.factor; });
                // An unknown factor ends the check of this norm, because without its items the
                // reachable scores cannot be worked out.
                if (f == scale.factors.end()) {
                    m_d.Error(norm.where, name + ": the scale has no such factor");
                    continue;
                }
                factor = &*f;
            }
            if (!targets.insert(norm.factor).second) {
                m_d.Error(norm.where,
                          "a second norm for " +
                              (norm.factor.empty() ? std::string("the total")
                                                   : "the factor \"" + norm.factor + "\"") +
                              ": give all its groups in one norm");
                continue;
            }
            // Each group is compared with those before it, so a pair is reported once, at the
            // later group, which is the one that would lose the shared persons.
            for (std::size_t i = 0; i < norm.groups.size(); ++i) {
                const NormGroupSource& a = norm.groups[i];
                if (a.ageFrom && *a.ageFrom < 0) {
                    m_d.Error(a.where, "the age band of a norm group starts below 0");
                }
                for (std::size_t j = 0; j < i; ++j) {
                    const NormGroupSource& b = norm.groups[j];
                    const bool sexes = a.sex == content::NormSex::Any ||
                                       b.sex == content::NormSex::Any || a.sex == b.sex;
                    // A group without an age band covers all ages. Both ends belong to the band:
                    // 18 to 25 and 25 to 30 overlap at 25, while 18 to 24 and 25 to 30 do not. The
                    // reading of ageTo relies on it being set whenever ageFrom is.
                    const bool ages = !a.ageFrom || !b.ageFrom ||
                                      (*a.ageFrom <= *b.ageTo && *b.ageFrom <= *a.ageTo);
                    if (sexes && ages) {
                        m_d.Error(a.where, "the norm group (" + GroupName(a) +
                                               ") overlaps an earlier one (" + GroupName(b) +
                                               ") of " + name +
                                               ": a person in both only ever finds the earlier");
                    }
                }
            }
            // The list depends on the target and not on the group, so it is worked out once and
            // shared by all tables of the norm.
            const std::optional<std::vector<double>> scores = ReachableScores(scale, factor);
            for (const NormGroupSource& group : norm.groups) {
                CheckNormTable(norm, group, scores);
            }
        }
    }

    void CheckNormTable(const Norm& norm, const NormGroupSource& group,
                        const std::optional<std::vector<double>>& scores) {
        const std::string which = "the table of " + NormName(norm) + " (" + GroupName(group) + ")";
        // Cleared at an overlap, since the search for missing scores further down would then add
        // messages that stem from the same misplaced row.
        bool ordered = true;
        for (std::size_t r = 0; r < group.rows.size(); ++r) {
            const NormTableRow& row = group.rows[r];
            if (norm.kind == content::NormKind::Percentile &&
                (row.standard < 0 || row.standard > 100)) {
                m_d.Error(row.where, which + ": the percentile " + FormatScore(row.standard, ".") +
                                         " is outside 0 to 100");
            }
            if (r == 0) {
                continue;
            }
            const NormTableRow& before = group.rows[r - 1];
            // Both ends belong to a row, so after a row 0 to 5 the next may start at 6 but not at
            // 5. If the list of reachable scores is there, gaps are left to the comparison below;
            // if not, a start more than 1 above the end before it counts as one: 7 after 5 is
            // reported, 6 is not.
            if (row.rawFrom <= before.rawTo) {
                ordered = false;
                m_d.Error(row.where, which + ": the row from raw " + FormatScore(row.rawFrom, ".") +
                                         " overlaps the row before it, which runs to " +
                                         FormatScore(before.rawTo, ".") +
                                         " (rows go from the lowest raw score up, once each)");
            } else if (!scores && row.rawFrom > before.rawTo + 1) {
                // Without the list of reachable scores, whole raw scores between rows are a gap.
                m_d.Error(row.where, which + ": no row for the raw scores between " +
                                         FormatScore(before.rawTo, ".") + " and " +
                                         FormatScore(row.rawFrom, "."));
            }
        }
        if (!scores || !ordered) {
            return;
        }
        auto inRow = [](const NormTableRow& row, double score) {
            return score >= row.rawFrom && score <= row.rawTo;
        };
        std::vector<std::string> missing;
        // A gap matters only if a score falls into it. When a multiplier of 2 makes only even
        // scores reachable, rows for 4 and 6 need none for 5.
        for (const double score : *scores) {
            if (std::none_of(group.rows.begin(), group.rows.end(),
                             [&](const NormTableRow& row) { return inRow(row, score); })) {
                missing.push_back(FormatScore(score, "."));
            }
        }
        if (!missing.empty()) {
            std::string list;
            // At most ten scores are named; an eleventh turns the rest into "...", so that a table
            // that misses hundreds still gives a readable message.
            for (std::size_t i = 0; i < missing.size() && i < 10; ++i) {
                list += (i ? ", " : "") + missing[i];
            }
            if (missing.size() > 10) {
                list += ", ...";
            }
            m_d.Error(group.where, which + " has no row for the reachable raw " +
                                       (missing.size() == 1 ? "score " : "scores ") + list);
        }
        // The opposite direction: a row that no reachable score falls into. It is a warning
        // because it does no harm in a lookup, though it can point to a table copied for another
        // way of scoring.
        for (const NormTableRow& row : group.rows) {
            if (std::none_of(scores->begin(), scores->end(),
                             [&](double score) { return inRow(row, score); })) {
                m_d.Warning(row.where,
                            which + ": no answers reach the raw score " +
                                (row.rawFrom == row.rawTo ? FormatScore(row.rawFrom, ".")
                                                          : FormatScore(row.rawFrom, ".") + " to " +
                                                                FormatScore(row.rawTo, ".")) +
                                " of this row");
            }
        }
    }

    // The standard scores an example expects, looked up as the program does for the person the
    // example names (its sex, else a category that is the sex; its age).
    void CheckExampleNorms(const Scale& scale, const Example& example, double total,
                           const std::vector<std::optional<int>>& answers) {
        content::NormPerson person;
        person.sex = content::NormSexOf(QString::fromStdString(example.sex));
        // The example's own 'sex' comes first. Only if it yields none is the caption of the
        // example's category tried, for scales whose categories are the sexes; a caption that is
        // not a sex leaves the person without one.
        if (!person.sex && example.category) {
            for (const Category& c : scale.categories) {
                if (c.code == *example.category) {
                    person.sex = content::NormSexOf(QString::fromStdString(c.caption));
                }
            }
        }
        person.age = example.age;
        for (const ExampleNorm& expected : example.norms) {
            const auto norm =
                std::find_if(scale.norms.begin(), scale.norms.end(),
                             [&](const Norm& n) { return n.factor == expected.factor; });
            const std::string target = expected.factor.empty()
                                           ? std::string("the total")
                                           : "the factor \"" + expected.factor + "\"";
            if (norm == scale.norms.end()) {
                m_d.Error(expected.where, "the example expects a norm of " + target +
                                              ", which the scale does not have");
                continue;
            }
            // Marked before anything is looked up, so a norm whose comparison fails is not also
            // called unchecked in CheckScale. The distance from the beginning is the index used
            // there.
            m_checkedNorms.insert(static_cast<std::size_t>(norm - scale.norms.begin()));
            // The raw score is the total already computed in CheckExample, or the factor's score
            // from the same scored answers, which may be absent.
            std::optional<double> raw = total;
            if (!expected.factor.empty()) {
                const auto factor =
                    std::find_if(scale.factors.begin(), scale.factors.end(),
                                 [&](const Factor& f) { return f.name == expected.factor; });
                if (factor == scale.factors.end()) {
                    continue;  // reported with the norm
                }
                raw = content::FactorScore(RuleOf(*factor), answers);
            }
            const std::optional<content::NormResult> found = content::LookUpNorm(
                GroupsOf(*norm), QString::fromStdString(expected.factor), raw, person, ".");
            if (!found) {
                continue;
            }
            const bool fits = found->status != content::NormResult::Status::NoGroup;
            // An expected norm without a standard score says that no group fits the example's
            // person. It fails as soon as a group does fit, whether or not the raw score is in its
            // table.
            if (!expected.standard) {
                if (fits) {
                    m_d.Error(expected.where, "the example expects no norm group for " + target +
                                                  ", but the group " + found->group.toStdString() +
                                                  " fits");
                }
                continue;
            }
            // The outcomes are kept apart because they call for different corrections: no group
            // means the example lacks a sex or age that fits, a group without a matching row
            // points to the table, and only a found score is compared, again as it is printed.
            if (!fits) {
                m_d.Error(expected.where,
                          "no norm group of " + target + " fits the example's person (" +
                              found->group.toStdString() + "): give the example 'sex' and 'age'");
            } else if (found->status != content::NormResult::Status::Found) {
                m_d.Error(expected.where, "the raw score of " + target +
                                              " is in no row of the group " +
                                              found->group.toStdString());
            } else if (FormatScore(found->standard, ".") != FormatScore(*expected.standard, ".")) {
                m_d.Error(expected.where, target + " gives the standard score " +
                                              FormatScore(found->standard, ".") + " (group " +
                                              found->group.toStdString() + "), not " +
                                              FormatScore(*expected.standard, "."));
            }
        }
    }

    // Warns about factor bands that no complete set of answers reaches.
    void CheckFactorCoverage(const Scale& scale) {
        // Factors are looked at one by one, with the same growing set of sums as in
        // ReachableScores, but here the result is used to find texts that no score selects.
        for (const Factor& factor : scale.factors) {
            // The combined values: sums of option values, or counts of answers at or above the
            // value; a mean is the sum over the number of items.
            std::set<long long> combined{0};
            // Turns false for an item number outside the scale, which CheckFactors has reported,
            // or for too many distinct sums; the factor is then passed over, since an incomplete
            // list of scores would call reachable texts unreachable.
            bool valid = true;
            for (const std::int32_t position : factor.items) {
                if (position < 1 || static_cast<std::size_t>(position) > scale.items.size()) {
                    valid = false;
                    break;
                }
                std::set<long long> steps;
                for (const std::int32_t value : ScoredValues(scale.items[position - 1])) {
                    steps.insert(factor.combine == content::Combine::CountAtLeast
                                     ? (value >= factor.atLeast ? 1 : 0)
                                     : value);
                }
                std::set<long long> next;
                for (const long long c : combined) {
                    for (const long long step : steps) {
                        next.insert(c + step);
                    }
                }
                combined.swap(next);
                if (combined.size() > static_cast<std::size_t>(kMaxSpan)) {
                    valid = false;
                    break;
                }
            }
            if (!valid || factor.items.empty()) {
                continue;
            }
            const content::FactorRule rule = RuleOf(factor);
            std::vector<double> scores;
            for (const long long c : combined) {
                const double value =
                    factor.combine == content::Combine::Mean
                        ? static_cast<double>(c) / static_cast<double>(factor.items.size())
                        : static_cast<double>(c);
                scores.push_back(content::ScaledFactorScore(rule, value));
            }
            // The bounds only serve the message, so that whoever reads it can see how far the
            // thresholds are off.
            const auto [low, high] = std::minmax_element(scores.begin(), scores.end());
            for (const Band& band : factor.bands) {
                // A band with falling thresholds or the wrong number of texts has its error from
                // CheckBand already, and a warning drawn from it would mislead.
                if (!std::is_sorted(band.thresholds.begin(), band.thresholds.end()) ||
                    band.texts.size() != band.thresholds.size() + 1) {
                    continue;
                }
                const std::vector<std::string> thresholds = ThresholdTexts(band);
                std::vector<bool> hit(band.texts.size(), false);
                // Marks the text each score selects; what stays unmarked is warned about. For
                // scores 0 to 8 and thresholds 5 and 10 the third text is not reached, as no score
                // comes near 10.
                for (const double score : scores) {
                    hit[BandIndex(thresholds, score)] = true;
                }
                for (std::size_t k = 0; k < hit.size(); ++k) {
                    if (!hit[k]) {
                        std::string which = "result text " + std::to_string(k + 1) + " (\"" +
                                            Shorten(band.texts[k]) + "\") of the factor \"" +
                                            factor.name + "\"";
                        if (band.category) {
                            which += " in the category " + std::to_string(*band.category);
                        }
                        m_d.Warning(band.where, which + " is never reached: its scores run " +
                                                    FormatScore(*low, ".") + " to " +
                                                    FormatScore(*high, "."));
                    }
                }
            }
        }
    }

    // The same rule as FactorBandFor, applied to the bands of the total.
    const Band* BandFor(const Scale& scale, std::optional<std::int32_t> category) const {
        for (const Band& band : scale.bands) {
            if (band.category == category) {
                return &band;
            }
        }
        return nullptr;
    }

    void CheckExample(const Scale& scale, const Example& example) {
        // Remembered so that only errors of this example keep it from being scored; errors
        // reported earlier for the scale do not.
        const std::size_t errorsBefore = m_d.ErrorCount();
        // The loops below use one index for items, answers and conditions, so the lengths must
        // agree before anything else is looked at.
        if (example.answers.size() != scale.items.size()) {
            m_d.Error(example.where, "the example has " +
                                         Counted(example.answers.size(), "answer") + " for " +
                                         Counted(scale.items.size(), "item"));
            return;
        }
        const std::vector<std::optional<int>> given(example.answers.begin(), example.answers.end());
        // Decides for each item whether it is asked, from the conditions, the example's sex and
        // the answers as given. This comes before any answer is judged, because it settles whether
        // a value or ~ is right.
        const std::vector<content::Shown> asked = content::ShownItems(
            Conditions(scale), QString::fromStdString(example.sex), given, given.size());
        for (std::size_t i = 0; i < example.answers.size(); ++i) {
            const std::string item = std::to_string(i + 1);
            // Only a definite No makes the item skipped; any other outcome is treated as asked and
            // needs an answer.
            if (asked[i] == content::Shown::No) {
                if (example.answers[i]) {
                    m_d.Error(example.where, "item " + item +
                                                 " is not asked in this example (its condition "
                                                 "does not hold): write ~ for answer " +
                                                 item);
                }
                continue;
            }
            if (!example.answers[i]) {
                m_d.Error(example.where, "answer " + item + " is ~, but item " + item +
                                             " is asked in this example: give its answer");
                continue;
            }
            const std::vector<Option>& options = scale.items[i].options;
            // An answer must be the value of one of the item's options: with options 0, 1 and 2, a
            // 3 is refused even though it could be added up.
            const bool known = std::any_of(options.begin(), options.end(), [&](const Option& o) {
                return o.value == *example.answers[i];
            });
            if (!known) {
                m_d.Error(example.where, "answer " + item + " (" +
                                             std::to_string(*example.answers[i]) +
                                             ") is not an option value of item " + item);
            }
        }
        if (scale.categories.empty() && example.category) {
            m_d.Error(example.where, "the example names a category, but the scale has none");
        } else if (!scale.categories.empty() && !example.category) {
            m_d.Error(example.where, "the example needs the 'category' it is scored in");
        }
        // The messages so far name the cause. A score computed from such answers would come out
        // wrong and add errors that vanish once the cause is mended.
        if (m_d.ErrorCount() != errorsBefore) {
            return;
        }
        const Band* band = BandFor(scale, example.category);
        if (band == nullptr) {
            m_d.Error(example.where, "the example's category has no band");
            return;
        }
        // From here on the scored answers are used, in which the conditions have been taken into
        // account. The alerts of items still go by example.answers, where a skipped item stays
        // empty.
        const std::vector<std::optional<int>> answers =
            content::ScoredAnswers(Conditions(scale), asked, given);
        const double score = content::Score(answers, scale.multiplier);
        // A wrong score ends the check: the result text, factors, alerts and norms would be
        // compared with expectations written for other answers.
        if (FormatScore(score, ".") != FormatScore(example.score, ".")) {
            m_d.Error(example.where, "the example scores " + FormatScore(score, ".") + ", not " +
                                         FormatScore(example.score, "."));
            return;
        }
        const std::size_t k = BandIndex(ThresholdTexts(*band), score);
        if (k >= band->texts.size()) {
            m_d.Error(example.where, "the score " + FormatScore(score, ".") +
                                         " falls in result text " + std::to_string(k + 1) +
                                         ", which the band lacks: it has " +
                                         Counted(band->texts.size(), "text") + " for " +
                                         Counted(band->thresholds.size(), "threshold"));
            return;
        }
        const std::string& text = band->texts[k];
        // A wrong text, unlike a wrong score, does not end the check, since the factors, alerts
        // and norms below do not depend on it.
        if (text.compare(0, example.text.size(), example.text) != 0) {
            m_d.Error(example.where, "the score " + FormatScore(score, ".") + " gives the text \"" +
                                         Shorten(text) + "\", which does not start with \"" +
                                         example.text + "\"");
        }
        CheckExampleFactors(scale, example, answers);
        CheckExampleAlerts(scale, example, score, answers);
        CheckExampleNorms(scale, example, score, answers);
    }

    // Warns about bands that no attainable score reaches.
    void CheckCoverage(const Scale& scale) {
        // The sums of the smallest and of the largest value of each item, so no total lies outside
        // them. A scale without items keeps both at 0 and has 0 as its one score.
        long long low = 0;
        long long high = 0;
        std::vector<std::vector<std::int32_t>> itemValues;
        for (const Item& item : scale.items) {
            // An item without options leaves no basis for the bounds, so nothing is said about the
            // coverage of the scale.
            if (item.options.empty()) {
                return;
            }
            itemValues.push_back(ScoredValues(item));
            const auto [min, max] =
                std::minmax_element(itemValues.back().begin(), itemValues.back().end());
            low += *min;
            high += *max;
        }
        std::vector<double> scores;
        if (high - low <= kMaxSpan) {
            // One slot per sum from low to high, with slot 0 standing for low, which also makes
            // negative values usable as indexes. Items with the values {1, 2} and {0, 3} give low
            // 1, high 5 and five slots; the slots reached are 0 and 1 after the first item and 0,
            // 1, 3 and 4 after the second, so the sums are 1, 2, 4 and 5, and 3 is left out.
            std::vector<bool> reachable(static_cast<std::size_t>(high - low + 1), false);
            reachable[0] = true;
            long long reach = 0;  // highest sum reached so far, relative to low
            for (const std::vector<std::int32_t>& values : itemValues) {
                std::vector<bool> next(reachable.size(), false);
                // Each step is measured from the item's own smallest value, whose share is already
                // in low. The steps are therefore not negative and add up to at most high - low,
                // which keeps t inside the vector.
                const std::int32_t itemMin = *std::min_element(values.begin(), values.end());
                long long nextReach = 0;
                // Slots above reach are still empty, so the early items need to scan only a small
                // part of the vector.
                for (long long s = 0; s <= reach; ++s) {
                    if (!reachable[static_cast<std::size_t>(s)]) {
                        continue;
                    }
                    for (const std::int32_t value : values) {
                        const long long t = s + value - itemMin;
                        next[static_cast<std::size_t>(t)] = true;
                        nextReach = std::max(nextReach, t);
                    }
                }
                reachable.swap(next);
                reach = nextReach;
            }
            for (std::size_t s = 0; s < reachable.size(); ++s) {
                if (reachable[s]) {
                    scores.push_back(static_cast<double>(low + static_cast<long long>(s)) *
                                     scale.multiplier);
                }
            }
        } else {
            // Beyond the span only the two ends are kept. They are attainable, but which sums
            // between them are is not known.
            scores = {static_cast<double>(low) * scale.multiplier,
                      static_cast<double>(high) * scale.multiplier};
        }
        const bool every = high - low <= kMaxSpan;
        // Searched for and not taken from the front and back, because a negative multiplier would
        // turn the order of the scores around.
        const double lowest = *std::min_element(scores.begin(), scores.end());
        const double highest = *std::max_element(scores.begin(), scores.end());

        for (const Band& band : scale.bands) {
            if (!std::is_sorted(band.thresholds.begin(), band.thresholds.end()) ||
                band.texts.size() != band.thresholds.size() + 1) {
                continue;  // reported as an error already
            }
            const std::vector<std::string> thresholds = ThresholdTexts(band);
            std::vector<bool> hit(band.thresholds.size() + 1, false);
            if (every) {
                for (double s : scores) {
                    hit[BandIndex(thresholds, s)] = true;
                }
            } else {
                // Only the range is known: a band is reachable when it overlaps it.
                const std::size_t first = BandIndex(thresholds, lowest);
                // All texts from that of the lowest to that of the highest score count as reached,
                // so a text that is skipped between them goes unreported. With thresholds 10 and
                // 20 and scores from 12 to 30 the indexes are 1 and 2, and only the first text is
                // warned about.
                const std::size_t last = BandIndex(thresholds, highest);
                for (std::size_t k = first; k <= last; ++k) {
                    hit[k] = true;
                }
            }
            for (std::size_t k = 0; k < hit.size() && k < band.texts.size(); ++k) {
                if (!hit[k]) {
                    std::string which = "result text " + std::to_string(k + 1) + " (\"" +
                                        Shorten(band.texts[k]) + "\")";
                    if (band.category) {
                        which += " of the category " + std::to_string(*band.category);
                    }
                    // The wording follows what is known: "attainable scores are" when the sums
                    // were listed, "scores run" when just the range was.
                    m_d.Warning(band.where, which + " is never reached: " +
                                                (every ? "attainable scores are " : "scores run ") +
                                                FormatScore(lowest, ".") + " to " +
                                                FormatScore(highest, "."));
                }
            }
        }
    }

    Diagnostics& m_d;
    std::vector<bool> m_firedRules;              // of the scale being checked
    std::set<std::size_t> m_checkedNorms;        // of the scale being checked, by index
    std::unordered_set<std::string> m_writable;  // texts of this scale GBK can hold
    // Stateless makes each call treat its text as complete, so nothing left over from one text is
    // carried into the next.
    content::GbkEncoder m_encoder{"GBK", QStringConverter::Flag::Stateless};
    content::GbkDecoder m_decoder{"GBK", QStringConverter::Flag::Stateless};
};

}  // namespace

// Adds a plain "s" for any count but 1: "1 text", "0 texts", "3 texts". The noun must therefore
// form its plural that way.
std::string Counted(std::size_t count, std::string_view noun) {
    return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

// The same Checker goes through the whole tree, so its converters are set up once. Findings go to
// the diagnostics and nothing is returned; the tree itself is not changed.
void CheckTree(const SourceTree& tree, Diagnostics& diagnostics) {
    Checker checker(diagnostics);
    Walk(
        tree.roots, [&](const Folder& folder, int) { checker.CheckFolder(folder); },
        [&](const Scale& scale, int) { checker.CheckScale(scale); });
}

}  // namespace lucen::tools
