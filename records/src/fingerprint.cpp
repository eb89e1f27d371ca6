/*
 * Gets a scale's fingerprint from the content library and turns its ContentError into a
 * RecordsError, so callers here handle one error type.
 */
#include <lucen/content/error.h>
#include <lucen/content/fingerprint.h>
#include <lucen/records/error.h>
#include <lucen/records/fingerprint.h>

namespace lucen::records {

QString ContentFingerprint(const QString& contentDatabasePath, qint64 scaleId) {
    try {
        return content::ScaleFingerprint(contentDatabasePath, scaleId);
    } catch (const content::ContentError& e) {
        throw RecordsError(e.what());
    }
}

}  // namespace lucen::records
