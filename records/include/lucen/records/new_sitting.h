#pragma once

#include <lucen/records/sitting.h>

#include <QString>

namespace lucen::content {
struct FinishedAdministration;
}

namespace lucen::records {

// Who took the scale, where, and on which content file.
struct Taker {
    QString respondent;   // empty: anonymous
    QString seat;         // SeatName()
    QString contentPath;  // the test database, for the scale's fingerprint
    Person person;        // who, as the form gave it; may be empty
};

// What a sitting names as its seat: the `number` of the `[seat]` section of the settings file
// (lucen.ini) when one is set, such as "07", else the computer's host name. A number says less
// than a host name to whoever reads the clear columns, and is what a computer room calls a seat.
QString SeatName(const QString& settingsFile);

// The sitting of an administration just finished, with a new id and the time it finished. A
// fingerprint that cannot be made is left empty: the sitting matters more than the comparison
// it allows.
Sitting SittingOf(const content::FinishedAdministration& finished, const Taker& taker);

// The line a report shows for a norm: "T 分：55（常模：女，18～29 岁）", or that no group fits
// and the raw score stands alone; in the interface's language.
QString NormLineOf(const SittingNorm& norm);
// The norm of the total (factor empty) or a factor; none when the sitting has none for it.
const SittingNorm* NormOf(const Sitting& sitting, const QString& factor);

}  // namespace lucen::records
