/*
 * Joins a scale's remarks, citation and licence into one text, with a label before the latter two.
 */
#include <lucen/tools/source.h>

namespace lucen::tools {

std::string StoredRemarks(const Scale& scale) {
    std::string remarks = scale.remarks;
    remarks += kCitationLabel;
    remarks += scale.citation;
    remarks += kLicenceLabel;
    remarks += scale.licence;
    return remarks;
}

}  // namespace lucen::tools
