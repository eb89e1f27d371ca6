/*
 * Reduces a records key to a SHA-256 fingerprint in one canonical text form and stops Seat::Start,
 * before it opens the spool, when the server's key does not match the fingerprint in the settings.
 */
#include <lucen/seat/server_records.h>

#include <QCryptographicHash>
#include <QRegularExpression>

namespace lucen::seat {

namespace {

const QString kPrefix = QStringLiteral("sha256:");

}  // namespace

QString RecordsKeyFingerprint(const records::PublicKey& key) {
    const QByteArray bytes(reinterpret_cast<const char*>(key.data()),
                           static_cast<qsizetype>(key.size()));
    return kPrefix +
           QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Returns "sha256:" and 64 lowercase hex digits, or a null string when anything else is left after
// cleaning.
QString NormalizedRecordsKeyFingerprint(const QString& written) {
    QString hex = written.trimmed().toLower();
    // The prefix goes before the colons do: "SHA256:AB:CD..." becomes "ab:cd...", then "abcd...".
    // Removing colons first would leave "sha256abcd...", which the pattern refuses.
    if (hex.startsWith(kPrefix)) {
        hex = hex.mid(kPrefix.size());
    }
    hex.remove(u':');
    hex.remove(u' ');
    static const QRegularExpression sha256(QStringLiteral("^[0-9a-f]{64}$"));
    return sha256.match(hex).hasMatch() ? kPrefix + hex : QString();
}

void CheckPinnedRecordsKey(const ServerSettings& settings, const records::PublicKey& key) {
    // No fingerprint in the settings means no check here; the spool's pin still applies.
    if (settings.recordsKeyFingerprint.isEmpty()) {
        return;
    }
    const QString found = RecordsKeyFingerprint(key);
    // An exact text comparison, so the setting must already be in normalized form.
    if (found != settings.recordsKeyFingerprint) {
        throw ServerKeyChangedError(
            QStringLiteral(
                "The server's records key is not the one this seat's settings name: records_key "
                "in [server] is %1, the server gives %2. Sittings are not sealed to a key someone "
                "may have put in its place. If the counsellor really made a new records key, "
                "put its fingerprint (printed by 'lucen-content server-setup') in records_key.")
                .arg(settings.recordsKeyFingerprint, found)
                .toStdString());
    }
}

}  // namespace lucen::seat
