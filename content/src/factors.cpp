/*
 * Turns stored factor definitions into scores for one set of answers. ReadFactors fetches a
 * scale's rows, deciphers three columns of each and lets DecodeFactor parse the definition;
 * ScoreFactors then runs the rules over the answers and adds the band and its text. EncodeFactor
 * writes the format DecodeFactor reads, so the two must change together. Names and texts stay GBK
 * bytes until ScoreFactors converts them. A database without the factor table yields no factors,
 * while a malformed definition or a failed query ends in a ContentError.
 */
#include <lucen/content/content_reader.h>
#include <lucen/content/error.h>
#include <lucen/content/factors.h>
#include <lucen/content/gbk.h>
#include <lucen/content/lists.h>
#include <lucen/content/scoring.h>
#include <lucen/store/database.h>
#include <lucen/store/schema.h>
#include <lucen/store/values.h>

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <charconv>
#include <cmath>

namespace lucen::content {

namespace schema = store::schema;

namespace {

// These words are part of the stored format: EncodeFactor writes them and DecodeFactor compares
// against them, so changing one makes definitions already stored unreadable.
constexpr std::string_view kSum = "sum";
constexpr std::string_view kMean = "mean";
constexpr std::string_view kCount = "count";
constexpr std::string_view kNone = "none";
constexpr std::string_view kHalfUp = "half_up";
constexpr std::string_view kDown = "down";
constexpr std::size_t kFields = 7;

double Rounded(double value, Rounding rounding, int decimals) {
    if (rounding == Rounding::None) {
        return value;
    }
    const double scale = std::pow(10.0, decimals);
    // 2.675 * 100 is 267.49999...: the binary noise below nine places is dropped first, so a
    // half on paper is a half here.
    const double scaled = std::round(std::fabs(value) * scale * 1e9) / 1e9;
    const double whole =
        rounding == Rounding::HalfUp ? std::floor(scaled + 0.5) : std::floor(scaled);
    return std::copysign(whole / scale, value);
}

[[noreturn]] void NotADefinition() {
    throw ContentError("a factor's stored definition cannot be read (is the content key right?)");
}

int DecodeInt(const std::string& text) {
    try {
        return StrToInt(text);
    } catch (const ConversionError&) {
        NotADefinition();
    }
}

}  // namespace

// Positions count from 1. For answers 3, none, 4 at positions 1 to 3, the sum is 7, the mean is 7
// / 2 = 3.5 and a count of at least 4 is 1, before ScaledFactorScore applies the multiplier and
// rounding.
std::optional<double> FactorScore(const FactorRule& rule,
                                  const std::vector<std::optional<int>>& answers) {
    double combined = 0;
    int answered = 0;
    for (const int position : rule.positions) {
        const std::size_t i = static_cast<std::size_t>(position) - 1;
        // A position outside the answers is treated as an unanswered item instead of being read
        // past the end of the vector.
        const std::optional<int> answer =
            position >= 1 && i < answers.size() ? answers[i] : std::nullopt;
        switch (rule.combine) {
            case Combine::Sum:
                combined += answer.value_or(0);
                break;
            case Combine::Mean:
                if (answer) {
                    combined += *answer;
                    ++answered;
                }
                break;
            case Combine::CountAtLeast:
                combined += answer && *answer >= rule.countAtLeast ? 1 : 0;
                break;
        }
    }
    if (rule.combine == Combine::Mean) {
        // With nothing answered there is no divisor, so a mean has no score; a sum or count still
        // gives a number, since it starts at 0.
        if (answered == 0) {
            return std::nullopt;
        }
        combined /= answered;
    }
    return ScaledFactorScore(rule, combined);
}

// The multiplier comes before the rounding: 3.456 times 10 with one decimal half up gives 34.6,
// where rounding first would give 35.
double ScaledFactorScore(const FactorRule& rule, double combined) {
    return Rounded(combined * rule.multiplier, rule.rounding, rule.decimals);
}

// Writes seven fields in the order DecodeFactor indexes them. The name goes in as it is and must
// not contain TextSeparator, or the field count no longer matches on reading.
std::string EncodeFactor(const FactorRule& rule) {
    std::vector<std::string> positions;
    for (const int p : rule.positions) {
        positions.push_back(std::to_string(p));
    }
    char multiplier[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // whatever the locale.
    const std::to_chars_result m =
        std::to_chars(multiplier, multiplier + sizeof multiplier, rule.multiplier);
    std::string out = rule.name;
    auto add = [&out](std::string_view field) {
        out += TextSeparator;
        out += field;
    };
    std::string joined;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        joined += (i ? std::string(ValueSeparator) : std::string()) + positions[i];
    }
    add(joined);
    add(rule.combine == Combine::Sum ? kSum : rule.combine == Combine::Mean ? kMean : kCount);
    // The field stays in place, empty, for a sum or mean, because DecodeFactor finds the later
    // fields by index.
    add(rule.combine == Combine::CountAtLeast ? std::to_string(rule.countAtLeast) : "");
    add(std::string_view(multiplier, static_cast<std::size_t>(m.ptr - multiplier)));
    add(rule.rounding == Rounding::None     ? kNone
        : rule.rounding == Rounding::HalfUp ? kHalfUp
                                            : kDown);
    add(std::to_string(rule.decimals));
    return out;
}

FactorRule DecodeFactor(std::string_view plain) {
    const std::vector<std::string> f = SplitByDelimiter(plain, TextSeparator);
    if (f.size() != kFields) {
        NotADefinition();
    }
    FactorRule rule;
    rule.name = f[0];
    if (!f[1].empty()) {
        for (const std::string& p : SplitByDelimiter(f[1], ValueSeparator)) {
            rule.positions.push_back(DecodeInt(p));
        }
    }
    if (f[2] == kSum) {
        rule.combine = Combine::Sum;
    } else if (f[2] == kMean) {
        rule.combine = Combine::Mean;
    } else if (f[2] == kCount) {
        rule.combine = Combine::CountAtLeast;
        rule.countAtLeast = DecodeInt(f[3]);
    } else {
        NotADefinition();
    }
    const std::from_chars_result m =
        std::from_chars(f[4].data(), f[4].data() + f[4].size(), rule.multiplier);
    // The number must fill the whole field: for 1.5x from_chars stops at the x, and the definition
    // is refused although 1.5 was parsed.
    if (f[4].empty() || m.ec != std::errc() || m.ptr != f[4].data() + f[4].size()) {
        NotADefinition();
    }
    if (f[5] == kNone) {
        rule.rounding = Rounding::None;
    } else if (f[5] == kHalfUp) {
        rule.rounding = Rounding::HalfUp;
    } else if (f[5] == kDown) {
        rule.rounding = Rounding::Down;
    } else {
        NotADefinition();
    }
    rule.decimals = DecodeInt(f[6]);
    if (rule.decimals < 0 || rule.decimals > 6) {
        NotADefinition();
    }
    return rule;
}

std::vector<StoredFactor> ReadFactors(store::Database& database, ContentReader& reader,
                                      qint64 scaleId, int category) {
    const QSqlDatabase db = database.Connection();
    std::vector<StoredFactor> factors;
    const schema::StoredTable found = schema::FindTable(db, schema::kFactorTable);
    // The error is tested before the name, so a failed lookup is not mistaken for a database that
    // has no factor table.
    if (found.error.isValid()) {
        throw ContentError("cannot read the tables: " + found.error.text().toStdString());
    }
    if (!found.name) {
        return factors;
    }
    auto q = [](const QString& name) { return store::QuoteIdentifier(name); };
    QSqlQuery rows(db);
    rows.setForwardOnly(true);
    // Identifiers cannot be bound, so they are quoted into the text. The rowid settles the order
    // of rows with equal ordinals.
    if (!rows.prepare(QStringLiteral("SELECT %1, %2, %3 FROM %4 WHERE %5 = ? AND %6 = ? "
                                     "ORDER BY %7, rowid")
                          .arg(q(schema::kFactorDefinition), q(schema::kFactorThresholds),
                               q(schema::kFactorTexts), q(schema::kFactorTable),
                               q(schema::kFactorScaleId), q(schema::kFactorCategory),
                               q(schema::kFactorOrdinal)))) {
        throw ContentError("cannot read the factors: " + rows.lastError().text().toStdString());
    }
    rows.addBindValue(scaleId);
    rows.addBindValue(category);
    if (!rows.exec()) {
        throw ContentError("cannot read the factors: " + rows.lastError().text().toStdString());
    }
    while (rows.next()) {
        StoredFactor factor;
        factor.rule = DecodeFactor(reader.Decipher(ToGbkLenient(rows.value(0).toString())));
        factor.thresholds = SplitByDelimiter(
            reader.Decipher(ToGbkLenient(rows.value(1).toString())), ValueSeparator);
        factor.texts = SplitByDelimiter(reader.Decipher(ToGbkLenient(rows.value(2).toString())),
                                        TextSeparator);
        factors.push_back(std::move(factor));
    }
    return factors;
}

std::vector<FactorResult> ScoreFactors(const std::vector<StoredFactor>& factors,
                                       const std::vector<std::optional<int>>& answers,
                                       std::string_view decimalSeparator) {
    std::vector<FactorResult> results;
    for (const StoredFactor& factor : factors) {
        FactorResult result;
        result.name = FromGbk(factor.rule.name);
        result.score = FactorScore(factor.rule, answers);
        // A factor without a score still gets a result with its name, so results and factors keep
        // the same indexes.
        if (result.score) {
            result.scoreText = QString::fromStdString(FormatScore(*result.score, decimalSeparator));
            result.band = BandIndex(factor.thresholds, *result.score);
            result.bandText = FromGbk(ItemAt(factor.texts, *result.band));
        }
        results.push_back(std::move(result));
    }
    return results;
}

}  // namespace lucen::content
