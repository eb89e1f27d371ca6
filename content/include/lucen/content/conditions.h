#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace lucen::content {

// When an item is asked: an item without a condition always is. A skipped item is never shown
// and is recorded as skipped; it scores skippedValue, or, without one, as an unanswered item
// does (0 in a sum and the total, left out of a mean and of a count).
enum class ConditionKind {
    Sex,            // the person's sex is `sex`; an unknown sex shows the item
    AnswerAtLeast,  // the answer to the earlier item `item` is at least `value`
    AnswerEquals,   // ... is `value`
};

struct ShowCondition {
    ConditionKind kind = ConditionKind::Sex;
    QString sex;   // 男 or 女
    int item = 0;  // 1 for the first question
    int value = 0;
    std::optional<int> skippedValue;

    bool operator==(const ShowCondition&) const = default;
};

// Where the asking stands with an item.
enum class Shown { Yes, No, NotYetKnown };

// The state of every item, in order: conditions[i] and answers[i] are of item i + 1. Only the
// first `answered` answers are known; an item whose condition rests on a later one is
// NotYetKnown. A condition on an item that was skipped, or left unanswered, fails. A condition
// naming an item that is not earlier fails too (the authoring tool refuses to write one).
std::vector<Shown> ShownItems(const std::vector<std::optional<ShowCondition>>& conditions,
                              const QString& sex, const std::vector<std::optional<int>>& answers,
                              std::size_t answered);

// The answers as they score: a skipped item's replaced by its skipped value (none: left out).
std::vector<std::optional<int>> ScoredAnswers(
    const std::vector<std::optional<ShowCondition>>& conditions, const std::vector<Shown>& shown,
    std::vector<std::optional<int>> answers);

// The stored (deciphered) form of a condition and back; decoding throws ContentError on a text
// that is none, as a wrong key gives.
QString EncodeCondition(const ShowCondition& condition);
ShowCondition DecodeCondition(const QString& plain);

// A scale row's display setting: whether its total is shown with its result. Stored in the same
// column as an item's condition; an empty value shows the total, as every scale did.
QString EncodeHiddenTotal();
bool TotalHidden(const QString& plain);

}  // namespace lucen::content
