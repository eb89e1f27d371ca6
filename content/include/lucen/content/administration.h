#pragma once

#include <lucen/content/alert_level.h>
#include <lucen/content/catalogue.h>
#include <lucen/content/conditions.h>
#include <lucen/content/factors.h>
#include <lucen/content/norms.h>
#include <lucen/content/rules.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lucen::store {
class Database;
class Dataset;
}  // namespace lucen::store

namespace lucen::content {

class ContentReader;
struct ContentSettings;

// Above every result, and above every report of one: the source text, and Disclaimer() in the
// interface's language (the same text under Chinese).
inline constexpr char kDisclaimerText[] = QT_TRANSLATE_NOOP(
    "lucen::content::Administration",
    "声明：本程序所提供的量表、测试结果及建议等仅供参考,不作为诊断及医疗依据!\r\r得分：");
inline const QString kDisclaimer = QString::fromUtf8(kDisclaimerText);
QString Disclaimer();
// Its notice alone, above the result of a scale whose total is not shown; DisclaimerNotice() in
// the interface's language.
inline const QString kDisclaimerNotice = kDisclaimer.chopped(3);
QString DisclaimerNotice();

// The options of one choice (a question or the category choice), deciphered.
struct Choices {
    std::vector<std::string> values;    // GBK
    std::vector<std::string> captions;  // GBK; may be shorter or longer than the values

    std::size_t Count() const { return values.size(); }
    QString ValueAt(std::size_t i) const;
    // Throws ListIndexError when the captions run out before the values.
    QString CaptionAt(std::size_t i) const;
};

struct Question {
    QString text;
    Choices choices;
};

// One question of a finished administration as it was answered.
struct AnsweredItem {
    int position = 0;  // 1 for the first question asked
    qint64 itemId = 0;
    QString question;
    QString caption;           // the chosen option's caption; empty when none has that value
    std::optional<int> value;  // none when unanswered; a skipped item's skipped value
    bool skipped = false;      // its condition did not hold: never shown
};

// Everything a finished administration leaves: what the result view shows and what a sitting
// records.
// An alert that showed, as its source states it.
struct AlertNotice {
    QString text;
    AlertLevel level = AlertLevel::Red;
    QString nextStep;  // what the person should do now; empty when the source gives none
};

struct FinishedAdministration {
    QDateTime startedUtc;  // invalid: now
    qint64 scaleId = 0;
    QString scaleName;
    double multiplier = 1.0;
    double score = 0.0;
    QString scoreText;
    std::size_t band = 0;
    QString bandText;
    std::optional<int> categoryCode;  // for a scale with categories
    QString categoryCaption;
    std::vector<AnsweredItem> answers;
    // Of the answers at or above their alert's threshold, in item order, then of the result
    // rules that hold, in their order.
    QStringList alerts;
    std::vector<AlertNotice> alertNotices;  // the same alerts with their level and next step
    std::vector<FactorResult> factors;      // in the scale's order; empty for a scale without
    std::optional<NormResult> totalNorm = std::nullopt;  // none: no norm for the total
    // False for a scale whose source hides its total (it means nothing alone): the score is
    // kept for the rules, but the result, the report and the export do not show it.
    bool totalShown = true;

    // The disclaimer, the score, the band text, the total's norm line, a line per factor
    // ("name：score，band text", then its norm line) and the alerts, one per line (CR). Without the
    // total: the disclaimer's notice, the band text when it has one, and the rest.
    QString ResultText() const;
};

// The sum and the band of a run that reached its end, and the item rows it read; made by
// Administration::Score, made into the result by Administration::Result.
struct Scoring {
    struct Row {
        qint64 itemId = 0;
        std::optional<int> value;
        QString name;  // the stored (enciphered) texts
        QString values;
        QString captions;
        QString alert;
        bool skipped = false;  // not asked: its condition did not hold
    };
    double score = 0.0;
    std::size_t band = 0;
    std::vector<std::string> texts;     // the band row's result texts, GBK
    std::vector<Row> questions;         // the rows asked, in order
    std::vector<StoredFactor> factors;  // of the scale and its category
    std::vector<ResultRule> rules;
    std::vector<NormGroup> norms;
    bool totalShown = true;
};

// What became of the content a test started on, as Administration::CheckContent finds it.
enum class ContentCheck {
    Unchanged,  // the file opened, with the scale's content as at the start
    // The file opened, which cannot be read just now (another program holds its lock): nothing
    // is known against it, and the write or the sitting that follows says what is in the way.
    Unknown,
    Changed,  // the file opened, but another program changed the scale's content in it
    // Another file stands under the name now (a rebuild) with the scale's content as at the
    // start: the test can go on in it, with the answers given so far (Resume).
    ReplacedSameContent,
    // The file was deleted or moved away, or the file under its name now holds other content
    // for the scale, or none.
    Replaced,
};

// The administration of one scale over the datasets the program keeps open: the catalogue (its
// cursor is the scale), the item set (its cursor is the question on show, its rows hold the
// answers) and the result rows. Every call reads and moves those datasets and throws what the
// store and the content layer throw; nothing is kept that they do not hold, except the counts
// of the run and its start time.
class Administration {
public:
    Administration(store::Database& database, store::Dataset& catalogue, store::Dataset& items,
                   store::Dataset& results);
    ~Administration();
    Administration(const Administration&) = delete;
    Administration& operator=(const Administration&) = delete;

    // Unwraps the content key from the settings file; the first step of every start.
    void UnwrapContentKey(const QString& settingsPath);
    void UnwrapContentKey(const ContentSettings& settings);
    // Whether the unwrapped key is the one this content was enciphered under; asked before
    // Start, since a wrong key would show garbage as the question. Reads the value lists from
    // the rows already read where it can, so a lock another program holds cannot stop it.
    bool KeyFits();
    // Resets the scale's category to 0 (posted), filters the item set to the scale's rows and
    // puts its cursor on the first question; counts the questions; takes the scale's content
    // fingerprint (ScaleFingerprint) and keeps the answers already stored in memory. Returns
    // whether there is a question.
    bool Start();
    // Whether the content is still what the test started on, asked before an answer is stored
    // and before the test is scored: the database's file is still the one opened, and the
    // scale's fingerprint in the file under its name is the start's. An answer waiting on the
    // current row is kept in memory first, for Resume.
    ContentCheck CheckContent();
    // After ReplacedSameContent, once the caller has opened the database and its datasets
    // again on the file now under its name: writes the answers given so far into its rows and
    // puts the cursor back on the question that was on show (past the last, when the test was
    // at its end), so that showing it again keeps its ordinal. False, with nothing written,
    // when the scale's content there is not the start's, or the scale is gone.
    bool Resume();
    // The question at the item set's cursor, deciphered.
    Question CurrentQuestion();
    // Posts the answer the bound control put into the current row, keeping it in memory too;
    // a write that fails throws and leaves it pending.
    void StoreAnswer();
    // For a caller without a bound control: writes the option value, then posts it.
    void StoreAnswer(const QString& value);
    // Moves to the next question that is asked, past any whose condition does not hold (the
    // answer of the question left is taken as it stands). Returns false past the last one.
    bool Next();
    bool AtEnd() const;

    // Shown before the ordinal: the number of questions asked. Fixed at the start for a scale
    // without conditions; otherwise the questions asked so far and those still to come that
    // may be asked (counted while their condition waits on an answer), so it can shrink as
    // answers come in.
    int QuestionTotal() const { return m_questionTotal; }
    // The ordinal of the next question shown; 1 at the start, raised by QuestionShown.
    int QuestionNumber() const { return m_questionNumber; }
    void QuestionShown() { ++m_questionNumber; }

    // The sum of the run's rows times the multiplier, and the band row's look-up. None while
    // the scale has categories and none is chosen (the category is 0): ask CategoryChoices,
    // let the user pick into the catalogue's 分值, and score again.
    std::optional<Scoring> Score();
    // The category choice of the scale at the catalogue's cursor.
    Choices CategoryChoices();
    // What that choice asks (the scale entry's 填写说明, e.g. the person's sex and why it
    // matters), as the source words it; empty when the source gives no question.
    QString CategoryQuestion();
    // The sex of the person taking the test ("男", "女"), or empty when not given. While it is
    // set, Score takes the category of a scale whose categories are sexes (SexCategory) from
    // it instead of asking; any other scale, or an empty sex, asks as before.
    void SetPersonSex(const QString& sex) { m_personSex = sex; }
    // The person's birth date (invalid: not given) or, without it, the age typed (none: not
    // given): a norm group is chosen by the age on the day the test started. Without a sex the
    // category of a scale whose categories are sexes stands for it.
    void SetPersonAge(const QDate& birthDate, std::optional<int> typedAge) {
        m_personBirth = birthDate;
        m_personTypedAge = typedAge;
    }
    // The result of a scoring: the score in the format of the decimal separator given, the
    // band text (ListIndexError when the band has none), the category and every answer with
    // its caption and alert.
    FinishedAdministration Result(const Scoring& scoring, const QString& decimalSeparator);

    // Answers live in the item rows only while a test is in progress: once its sitting is
    // recorded, and before a test a new person starts, the stored answers (a pick still waiting
    // on its row included) and the scale's category are cleared, so nobody finds another's
    // answers chosen and the content file keeps none of them.
    void ForgetAnswers();

    CatalogueIndex& Catalogue() { return m_catalogue; }
    store::Dataset& Items() { return m_items; }

private:
    QString ScaleIdText();
    // The value on the current item row (its edit buffer included), kept for Resume.
    void KeepCurrentAnswer();
    // The walk over the run's rows: the questions, their answers and the sum.
    Scoring ReadRun();
    // The filter of the band row; none while a category is to be chosen.
    std::optional<QString> BandFilter();
    // Reads the conditions of the questions in the item set (Start).
    void ReadConditions();
    // From the item set's cursor on, to the first question that is asked; counts the total.
    bool SkipToAskedQuestion();
    void CountQuestions();
    // The sex and age the norm groups are chosen by.
    NormPerson NormPersonOf(const FinishedAdministration& done);

    std::unique_ptr<ContentReader> m_reader;
    store::Database& m_database;
    store::Dataset& m_catalogueRows;
    store::Dataset& m_items;
    store::Dataset& m_results;
    CatalogueIndex m_catalogue;
    QDateTime m_startedUtc;
    int m_questionNumber = 1;
    int m_questionTotal = 0;
    QString m_personSex;
    QDate m_personBirth;
    std::optional<int> m_personTypedAge;
    // Of the questions in order: their conditions (all none in a file without the column), the
    // answers given so far, and which one is on show (-1: none yet).
    std::vector<std::optional<ShowCondition>> m_conditions;
    bool m_anyCondition = false;
    std::vector<std::optional<int>> m_answers;
    int m_position = -1;
    // What CheckContent compares and Resume restores.
    qint64 m_scaleId = 0;
    QString m_fingerprint;
    std::map<qint64, QVariant> m_kept;  // by item id; a Null value was cleared
    std::optional<qint64> m_resumeAt;   // the question on show; none past the last
};

// Whether a scale's categories are a person's sex: every caption is 男 or 女, each once. Then
// the code of the caption equal to sex; none for any other categories, or an empty or unknown
// sex.
std::optional<int> SexCategory(const Choices& categories, const QString& sex);

// Clears every stored answer of the table's item rows, so the next respondent finds none
// chosen; a catalogue entry's 分值 is its category, not an answer, and stays. The item set's
// filter is kept.
void ClearStoredAnswers(store::Dataset& items);

}  // namespace lucen::content
