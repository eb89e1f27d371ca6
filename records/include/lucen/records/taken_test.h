#pragma once

#include <lucen/records/sitting.h>

#include <QDateTime>
#include <QString>
#include <cstddef>
#include <functional>
#include <optional>

namespace lucen::content {
class ContentReader;
}
namespace lucen::store {
class Dataset;
}

namespace lucen::records {

// What the test flow knows when it reaches a result.
struct TestResult {
    QDateTime startedUtc;  // invalid: now
    double score = 0.0;
    QString scoreText;
    std::size_t band = 0;
    QString bandText;
};

// Who took the test, where, and on which content file.
struct TestTaker {
    QString respondent;   // empty: anonymous
    QString seat;         // the computer's name
    QString contentPath;  // the test database, for the scale's fingerprint
};

// The answer given to the item at the item set's cursor; none when unanswered.
using AnswerOf = std::function<std::optional<int>(store::Dataset& items)>;
// The answer as the item row keeps it (its 分值).
std::optional<int> StoredAnswer(store::Dataset& items);

// Makes the sitting of the test just finished: the scale at the catalogue's cursor, its questions
// from the item set (read from the first row to the last; the cursor ends past the last row) and
// their captions and alerts deciphered by `reader`. A fingerprint that cannot be made is left
// empty: the sitting matters more than the comparison it allows. Throws what the store and the
// content layer throw.
Sitting SittingOfTest(content::ContentReader& reader, store::Dataset& catalogue,
                      store::Dataset& items, const TestResult& result, const TestTaker& taker,
                      const AnswerOf& answerOf = StoredAnswer);

}  // namespace lucen::records
