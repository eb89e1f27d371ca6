/*
 * Builds the record of one finished test, a Sitting, from two dataset cursors, the computed result
 * and the test taker's details. Scale-level fields come from the catalogue's current row, then one
 * pass over the items adds an answer per asked question and collects the alerts those answers
 * trigger. Names, captions and alerts are deciphered through the reader and converted from GBK on
 * the way. The catalogue must already stand on the scale's row, while the items cursor is moved
 * here and not put back.
 */
#include <lucen/content/content_reader.h>
#include <lucen/content/gbk.h>
#include <lucen/content/lists.h>
#include <lucen/content/scoring.h>
#include <lucen/records/fingerprint.h>
#include <lucen/records/taken_test.h>
#include <lucen/store/dataset.h>
#include <lucen/store/schema.h>
#include <lucen/store/values.h>

namespace lucen::records {

namespace schema = store::schema;

namespace {

// Null equals only null, so a row with an id but no parent is not mistaken for its own parent,
// even when the id is 0.
bool SameNumber(const QVariant& a, const QVariant& b) {
    if (a.isNull() || b.isNull()) {
        return a.isNull() && b.isNull();
    }
    return a.toLongLong() == b.toLongLong();
}

// An option value as the choice panel compares it: as a number, when it is one.
std::optional<int> OptionValue(const std::string& text) {
    try {
        return content::StrToInt(text);
    } catch (const content::ConversionError&) {
        return std::nullopt;
    }
}

// "N|text": the alert shows when the answer's value is at least N.
struct Alert {
    int atLeast = 0;
    QString text;
};

// Yields nothing when the optional column is absent, the field is blank, there is no bar, or the
// part before the bar is not a number.
std::optional<Alert> ReadAlert(content::ContentReader& reader, store::Dataset& items) {
    const std::optional<store::Field> field = items.FindField(schema::kAlert);
    if (!field || field->IsNull() || field->AsString().isEmpty()) {
        return std::nullopt;
    }
    const std::string plain = reader.ReadEnciphered(*field);
    // The first bar splits, so "3|a|b" gives 3 and "a|b". The split is done on the GBK bytes,
    // where a later character's second byte may also equal the bar.
    const std::size_t bar = plain.find('|');
    if (bar == std::string::npos) {
        return std::nullopt;
    }
    const std::optional<int> atLeast = OptionValue(plain.substr(0, bar));
    if (!atLeast) {
        return std::nullopt;
    }
    return Alert{*atLeast, content::FromGbk(plain.substr(bar + 1))};
}

// The caption paired with `value` in a row's enciphered value and caption lists; empty when
// no option has that value.
QString CaptionOf(content::ContentReader& reader, store::Dataset& rows, int value) {
    const auto values = content::SplitByDelimiter(
        reader.ReadEnciphered(rows.FieldByName(schema::kValues)), content::ValueSeparator);
    const auto captions = content::SplitByDelimiter(
        reader.ReadEnciphered(rows.FieldByName(schema::kCaptions)), content::TextSeparator);
    for (std::size_t i = 0; i < values.size() && i < captions.size(); ++i) {
        // Text that is not a number gives an empty optional, which equals no int, so that entry is
        // skipped. With duplicate values the first one wins.
        if (OptionValue(values[i]) == value) {
            return content::FromGbk(captions[i]);
        }
    }
    return {};
}

}  // namespace

std::optional<int> StoredAnswer(store::Dataset& items) {
    // Null is tested first because AsInteger reads it as 0, which would turn an unanswered item
    // into an answer of 0.
    const store::Field score = items.FieldByName(schema::kScore);
    return score.IsNull() ? std::nullopt : std::optional<int>(score.AsInteger());
}

Sitting SittingOfTest(content::ContentReader& reader, store::Dataset& catalogue,
                      store::Dataset& items, const TestResult& result, const TestTaker& taker,
                      const AnswerOf& answerOf) {
    Sitting s;
    s.id = NewSittingId();
    s.startedUtc =
        result.startedUtc.isValid() ? result.startedUtc : QDateTime::currentDateTimeUtc();
    s.finishedUtc = QDateTime::currentDateTimeUtc();
    s.seat = taker.seat;
    s.scaleId = catalogue.FieldByName(schema::kId).AsVariant().toLongLong();
    s.scaleName = catalogue.FieldByName(schema::kName).AsString();
    s.respondent = taker.respondent;
    s.multiplier = catalogue.FieldByName(schema::kMultiplier).AsFloat();
    s.score = result.score;
    s.scoreText = result.scoreText;
    s.band = static_cast<int>(result.band);
    s.bandText = result.bandText;
    if (!catalogue.FieldByName(schema::kValues).AsString().isEmpty()) {
        const int code = catalogue.FieldByName(schema::kScore).AsInteger();
        s.categoryCode = code;
        s.categoryCaption = CaptionOf(reader, catalogue, code);
    }
    // Counts asked rows only: a scale row, a question, a catalogue entry and a question give
    // positions 1 and 2.
    int position = 0;
    for (items.First(); !items.Eof(); items.Next()) {
        // The scale's own row and catalogue entries below it are not asked, as in the test.
        if (SameNumber(items.FieldByName(schema::kParent).AsVariant(),
                       items.FieldByName(schema::kId).AsVariant()) ||
            store::IsTrue(items.FieldByName(schema::kIsCatalogue).AsVariant())) {
            continue;
        }
        Answer answer;
        answer.position = ++position;
        answer.itemId = items.FieldByName(schema::kId).AsVariant().toLongLong();
        answer.question = content::FromGbk(reader.ReadEnciphered(items.FieldByName(schema::kName)));
        // The callback gets the dataset with its cursor on this question. An unanswered question
        // is still recorded, without value or caption.
        answer.value = answerOf(items);
        if (answer.value) {
            answer.caption = CaptionOf(reader, items, *answer.value);
            const std::optional<Alert> alert = ReadAlert(reader, items);
            if (alert && *answer.value >= alert->atLeast) {
                s.alerts << alert->text;
            }
        }
        s.answers.push_back(std::move(answer));
    }
    s.hasAlert = !s.alerts.isEmpty();
    try {
        // Needs the scale id assigned above.
        s.fingerprint = ContentFingerprint(taker.contentPath, s.scaleId);
    } catch (const std::exception&) {
        // Kept without one; its report will say the content may differ.
        s.fingerprint.clear();
    }
    return s;
}

}  // namespace lucen::records
