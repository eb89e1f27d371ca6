/*
 * Turns a finished administration and its taker into a Sitting ready to be stored, and turns
 * stored norms back into display lines. Norm results are kept as plain words and values, written
 * in one direction and read in the other, so both directions must agree on the same words. The
 * total's norm and the factors' norms share one list, told apart by factor name.
 */
#include <lucen/content/administration.h>
#include <lucen/records/fingerprint.h>
#include <lucen/records/new_sitting.h>

#include <QFileInfo>
#include <QSettings>
#include <QSysInfo>

namespace lucen::records {

namespace {

// These words are the stored form of a norm's status, written by NormOfResult and compared in
// NormLineOf. If one is changed, sittings carrying the former word are read as having no group.
const QString kFound = QStringLiteral("found");
const QString kNoGroup = QStringLiteral("no-group");
const QString kOutside = QStringLiteral("outside-table");
const QString kNoScore = QStringLiteral("no-score");

SittingNorm NormOfResult(const QString& factor, const content::NormResult& r) {
    using Status = content::NormResult::Status;
    SittingNorm n;
    n.factor = factor;
    n.kind =
        r.kind == content::NormKind::TScore ? QStringLiteral("T") : QStringLiteral("percentile");
    n.status = r.status == Status::Found          ? kFound
               : r.status == Status::NoGroup      ? kNoGroup
               : r.status == Status::OutsideTable ? kOutside
                                                  : kNoScore;
    // The standard stays unset for the other statuses, so a missing value is not confused with a
    // real 0.
    if (r.status == Status::Found) {
        n.standard = r.standard;
    }
    n.standardText = r.standardText;
    n.group = r.group;
    n.citation = r.citation;
    return n;
}

}  // namespace

// Rebuilds a NormResult from the stored words so that content::NormLine does the wording. A kind
// other than "T" is read as a percentile, and an unknown status as no group.
QString NormLineOf(const SittingNorm& norm) {
    using Status = content::NormResult::Status;
    content::NormResult r;
    r.kind = norm.kind == QStringLiteral("T") ? content::NormKind::TScore
                                              : content::NormKind::Percentile;
    r.status = norm.status == kFound     ? Status::Found
               : norm.status == kOutside ? Status::OutsideTable
               : norm.status == kNoScore ? Status::NoScore
                                         : Status::NoGroup;
    r.standard = norm.standard.value_or(0);
    r.standardText = norm.standardText;
    r.group = norm.group;
    r.citation = norm.citation;
    return content::NormLine(r);
}

// An empty factor name finds the total's norm, which SittingOf stores under one. The pointer leads
// into the sitting's own list and lasts only as long as that list is unchanged. Null means there
// is no such norm.
const SittingNorm* NormOf(const Sitting& sitting, const QString& factor) {
    for (const SittingNorm& n : sitting.norms) {
        if (n.factor == factor) {
            return &n;
        }
    }
    return nullptr;
}

// A missing file, a missing number and a number of blanks all fall back to the host name.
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
    // Completion is the moment this function runs, not a time taken from the administration. It is
    // read after the fallback for the start.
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
    if (finished.totalNorm) {
        // The empty factor name marks this as the norm of the total.
        s.norms.push_back(NormOfResult(QString(), *finished.totalNorm));
}

    for (const content::AlertNotice& notice : finished.alertNotices) {
        s.alertLevels << content::AlertLevelName(notice.level);
    }
    for (const content::FactorResult& f : finished.factors) {
        s.factors.push_back({f.name, f.score, f.scoreText, f.bandText});
        if (f.norm) {
            s.norms.push_back(NormOfResult(f.name, *f.norm));
        }
    }
    s.totalShown = finished.totalShown;
    // Derived from the alert texts, so it must come after they are copied.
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
