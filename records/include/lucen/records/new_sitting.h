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
    QString seat;         // the computer's name
    QString contentPath;  // the test database, for the scale's fingerprint
    Person person;        // who, as the form gave it; may be empty
};

// The sitting of an administration just finished, with a new id and the time it finished. A
// fingerprint that cannot be made is left empty: the sitting matters more than the comparison
// it allows.
Sitting SittingOf(const content::FinishedAdministration& finished, const Taker& taker);

}  // namespace lucen::records
