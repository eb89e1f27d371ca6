/*
 * Decides which test items are shown, given the sex and the answers so far, and converts show
 * conditions to and from their stored text. ShownItems yields a state per item, and ScoredAnswers
 * uses those states to replace the answers of hidden items before scoring. The stored form has
 * four fields separated by bars, and a separate fixed marker says that a total is hidden.
 */
#include <lucen/content/conditions.h>
#include <lucen/content/error.h>

#include <QStringList>

#include <algorithm>

namespace lucen::content {

namespace {

// These words are part of the stored text, so changing one makes conditions already stored with it
// unreadable.
const QString kSex = QStringLiteral("sex");
const QString kAtLeast = QStringLiteral("at_least");
const QString kEquals = QStringLiteral("equals");
const QString kHiddenTotal = QStringLiteral("total|hidden");

[[noreturn]] void NotACondition() {
    throw ContentError("an item's stored condition cannot be read (is the content key right?)");
}

// Empty text fails as well, so an answer condition must carry both its item number and its value.
int DecodeInt(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok) {
        NotACondition();
    }
    return value;
}

}  // namespace

// One forward pass is enough because a condition may depend only on an earlier item, whose state
// is already settled. Items without a condition stay shown.
std::vector<Shown> ShownItems(const std::vector<std::optional<ShowCondition>>& conditions,
                              const QString& sex, const std::vector<std::optional<int>>& answers,
                              std::size_t answered) {
    const std::size_t count = std::max(conditions.size(), answers.size());
    std::vector<Shown> shown(count, Shown::Yes);
    for (std::size_t i = 0; i < count; ++i) {
        if (i >= conditions.size() || !conditions[i]) {
            continue;
        }
        const ShowCondition& c = *conditions[i];
        if (c.kind == ConditionKind::Sex) {
            // While the sex is unknown, the item is shown.
            shown[i] = sex.isEmpty() || sex == c.sex ? Shown::Yes : Shown::No;
            continue;
        }
        // Item numbers count from 1, indexes from 0: a condition on item 2 looks at index 1. An
        // item below 1, the item itself or a later one hides the item.
        const std::size_t on = static_cast<std::size_t>(c.item) - 1;
        if (c.item < 1 || on >= i) {
            shown[i] = Shown::No;
            continue;
        }
        // Tested before the progress check, so whatever depends on a hidden item is hidden at
        // once, even if that item has not been reached.
        if (shown[on] == Shown::No) {
            shown[i] = Shown::No;
            continue;
        }
        if (shown[on] == Shown::NotYetKnown || on >= answered) {
            shown[i] = Shown::NotYetKnown;
            continue;
        }
        // The item was reached here, so a missing answer means the condition fails rather than
        // stays open.
        const std::optional<int> answer = on < answers.size() ? answers[on] : std::nullopt;
        const bool holds = answer && (c.kind == ConditionKind::AnswerAtLeast ? *answer >= c.value
                                                                             : *answer == c.value);
        shown[i] = holds ? Shown::Yes : Shown::No;
    }
    return shown;
}

// A hidden item scores its skippedValue, or nothing if it has none, even when it was answered
// before being hidden. Items not yet known keep their answers.
std::vector<std::optional<int>> ScoredAnswers(
    const std::vector<std::optional<ShowCondition>>& conditions, const std::vector<Shown>& shown,
    std::vector<std::optional<int>> answers) {
    for (std::size_t i = 0; i < answers.size() && i < shown.size(); ++i) {
        if (shown[i] == Shown::No) {
            answers[i] =
                i < conditions.size() && conditions[i] ? conditions[i]->skippedValue : std::nullopt;
        }
    }
    return answers;
}

// At least 3 on item 2 with skipped value 0 becomes "at_least|2|3|0"; without a skipped value the
// last field is empty, but its bar remains.
QString EncodeCondition(const ShowCondition& condition) {
    const QString skipped =
        condition.skippedValue ? QString::number(*condition.skippedValue) : QString();
    switch (condition.kind) {
        case ConditionKind::Sex:
            return QStringList{kSex, condition.sex, QString(), skipped}.join(u'|');
        case ConditionKind::AnswerAtLeast:
        case ConditionKind::AnswerEquals:
            break;
    }
    return QStringList{condition.kind == ConditionKind::AnswerAtLeast ? kAtLeast : kEquals,
                       QString::number(condition.item), QString::number(condition.value), skipped}
        .join(u'|');
}

ShowCondition DecodeCondition(const QString& plain) {
    const QStringList f = plain.split(u'|');
    // The split keeps empty fields, so "at_least|2|3|" still has four. The hidden total marker has
    // two and is refused here.
    if (f.size() != 4) {
        NotACondition();
    }
    ShowCondition c;
    if (f[0] == kSex) {
        c.kind = ConditionKind::Sex;
        c.sex = f[1];
        if (c.sex != QStringLiteral("男") && c.sex != QStringLiteral("女")) {
            NotACondition();
        }
    } else if (f[0] == kAtLeast || f[0] == kEquals) {
        c.kind = f[0] == kAtLeast ? ConditionKind::AnswerAtLeast : ConditionKind::AnswerEquals;
        c.item = DecodeInt(f[1]);
        c.value = DecodeInt(f[2]);
    } else {
        NotACondition();
    }
    if (!f[3].isEmpty()) {
        c.skippedValue = DecodeInt(f[3]);
    }
    return c;
}

QString EncodeHiddenTotal() {
    return kHiddenTotal;
}

bool TotalHidden(const QString& plain) {
    return plain == kHiddenTotal;
}

}  // namespace lucen::content
