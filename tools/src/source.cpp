/*
 * Converts the tools' source structures into the content library's rule structures, and factors
 * back again, by copying field by field and turning std::string into QString where needed.
 */
#include <lucen/tools/source.h>

namespace lucen::tools {

// The counterpart of FactorOf: a field added to one belongs in the other. Bands and the source
// position are not carried, so a round trip loses them.
content::FactorRule RuleOf(const Factor& factor) {
    content::FactorRule rule;
    rule.name = factor.name;
    rule.positions.assign(factor.items.begin(), factor.items.end());
    rule.combine = factor.combine;
    rule.countAtLeast = factor.atLeast;
    rule.multiplier = factor.multiplier;
    rule.rounding = factor.rounding;
    rule.decimals = factor.decimals;
    return rule;
}

Factor FactorOf(const content::FactorRule& rule) {
    Factor factor;
    factor.name = rule.name;
    factor.items.assign(rule.positions.begin(), rule.positions.end());
    factor.combine = rule.combine;
    factor.atLeast = rule.countAtLeast;
    factor.multiplier = rule.multiplier;
    factor.rounding = rule.rounding;
    factor.decimals = rule.decimals;
    return factor;
}

content::ResultRule RuleOf(const Rule& rule) {
    return {rule.kind, rule.atLeast, rule.value, QString::fromStdString(rule.factor),
            QString::fromStdString(rule.text)};
}

// Factor, kind and citation are repeated in each group, so a norm with three groups gives three
// groups that can stand alone.
std::vector<content::NormGroup> GroupsOf(const Norm& norm) {
    std::vector<content::NormGroup> groups;
    for (const NormGroupSource& g : norm.groups) {
        content::NormGroup group;
        group.factor = QString::fromStdString(norm.factor);
        group.kind = norm.kind;
        group.sex = g.sex;
        group.ageFrom = g.ageFrom;
        group.ageTo = g.ageTo;
        group.citation = QString::fromStdString(norm.citation);
        for (const NormTableRow& row : g.rows) {
            group.rows.push_back({row.rawFrom, row.rawTo, row.standard});
        }
        groups.push_back(std::move(group));
    }
    return groups;
}

// The labels mark where citation and licence begin, so their order matters to whatever splits the
// text again.
std::string StoredRemarks(const Scale& scale) {
    std::string remarks = scale.remarks;
    remarks += kCitationLabel;
    remarks += scale.citation;
    remarks += kLicenceLabel;
    remarks += scale.licence;
    return remarks;
}

}  // namespace lucen::tools
