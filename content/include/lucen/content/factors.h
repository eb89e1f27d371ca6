#pragma once

#include <lucen/content/norms.h>

#include <QString>
#include <QtGlobal>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lucen::store {
class Database;
}

namespace lucen::content {

class ContentReader;

// A factor (subscale): some of a scale's items combined into a score of their own, with its own
// bands. The total is scored as before; factors come on top of it.
enum class Combine {
    Sum,           // unanswered items count 0
    Mean,          // unanswered items are left out; none answered gives no score
    CountAtLeast,  // the number of answers at or above countAtLeast
};

enum class Rounding {
    None,
    HalfUp,  // to `decimals` places, halves away from zero
    Down,    // to `decimals` places, toward zero
};

struct FactorRule {
    std::string name;            // GBK
    std::vector<int> positions;  // 1 for the first question asked
    Combine combine = Combine::Sum;
    int countAtLeast = 0;     // for CountAtLeast
    double multiplier = 1.0;  // applied before rounding
    Rounding rounding = Rounding::None;
    int decimals = 0;
};

// The factor's score over the answers of a run (answers[0] is question 1): combined, times the
// multiplier, rounded. None for a mean with no answered item. A position past the answers
// counts as unanswered.
std::optional<double> FactorScore(const FactorRule& rule,
                                  const std::vector<std::optional<int>>& answers);

// A combined value times the multiplier, rounded: the last step of FactorScore.
double ScaledFactorScore(const FactorRule& rule, double combined);

// The stored (deciphered) form of a rule, GBK, and back. Decoding throws ContentError on a
// definition that is not one, as a wrong key gives.
std::string EncodeFactor(const FactorRule& rule);
FactorRule DecodeFactor(std::string_view plain);

// One factor of a scale as the database holds it for one category: its rule and its band
// (thresholds and texts, deciphered and split, GBK).
struct StoredFactor {
    FactorRule rule;
    std::vector<std::string> thresholds;
    std::vector<std::string> texts;
};

// The factors of a scale for a category (0: the scale has none), in their order. A database
// without the factor table has none. A failed query throws ContentError; a definition that
// does not decode, ContentError too.
std::vector<StoredFactor> ReadFactors(store::Database& database, ContentReader& reader,
                                      qint64 scaleId, int category);

// The result of one factor in a finished administration.
struct FactorResult {
    QString name;
    std::optional<double> score;
    QString scoreText;  // empty without a score
    std::optional<std::size_t> band;
    QString bandText;                               // empty without a score
    std::optional<NormResult> norm = std::nullopt;  // none: the scale has no norm for it
};

// Scores every factor and looks its band up, as the total's: a score equal to a threshold goes
// past it. A band without its text throws ListIndexError; a bad threshold ConversionError.
std::vector<FactorResult> ScoreFactors(const std::vector<StoredFactor>& factors,
                                       const std::vector<std::optional<int>>& answers,
                                       std::string_view decimalSeparator);

}  // namespace lucen::content
