#include <lucen/content/administration.h>
#include <lucen/records/fingerprint.h>
#include <lucen/records/new_sitting.h>

#include <QFileInfo>
#include <QSettings>
#include <QSysInfo>

namespace lucen::records {

QString SeatName(const QString& settingsFile) {
    if (QFileInfo::exists(settingsFile)) {
        const QSettings ini(settingsFile, QSettings::IniFormat);
        const QString number = ini.value(QStringLiteral("seat/number")).toString().trimmed();
        if (!number.isEmpty()) {
            return number;
        }
    }
    return QSysInfo::machineHostName();
}

Sitting SittingOf(const content::FinishedAdministration& finished, const Taker& taker) {
    Sitting s;
    s.id = NewSittingId();
    s.startedUtc =
        finished.startedUtc.isValid() ? finished.startedUtc : QDateTime::currentDateTimeUtc();
    s.finishedUtc = QDateTime::currentDateTimeUtc();
    s.seat = taker.seat;
    s.scaleId = finished.scaleId;
    s.scaleName = finished.scaleName;
    s.respondent = taker.respondent;
    s.person = taker.person;
    s.multiplier = finished.multiplier;
    s.score = finished.score;
    s.scoreText = finished.scoreText;
    s.band = static_cast<int>(finished.band);
    s.bandText = finished.bandText;
    s.categoryCode = finished.categoryCode;
    s.categoryCaption = finished.categoryCaption;
    for (const content::AnsweredItem& a : finished.answers) {
        s.answers.push_back({a.position, a.itemId, a.question, a.caption, a.value, a.skipped});
    }
    s.alerts = finished.alerts;
    for (const content::AlertNotice& notice : finished.alertNotices) {
        s.alertLevels << content::AlertLevelName(notice.level);
    }
    for (const content::FactorResult& f : finished.factors) {
        s.factors.push_back({f.name, f.score, f.scoreText, f.bandText});
    }
    s.totalShown = finished.totalShown;
    s.hasAlert = !s.alerts.isEmpty();
    try {
        s.fingerprint = ContentFingerprint(taker.contentPath, s.scaleId);
    } catch (const std::exception&) {
        // Kept without one; its report will say the content may differ.
        s.fingerprint.clear();
    }
    return s;
}

}  // namespace lucen::records
