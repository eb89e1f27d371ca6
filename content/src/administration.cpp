/*
 * Carries one run of a scale from its first question to a finished result, over dataset cursors
 * shared with the caller. Start filters the items to the scale and stops on the first question to
 * ask; StoreAnswer writes an answer, then Next records it and walks on past skipped questions. At
 * the end Score reads the rows into a Scoring, and Result turns that into texts, norms and alerts,
 * so both need the catalogue cursor still on the scale. CheckContent saves the answers and the
 * place, which Resume needs to rebuild the run in a reopened database. Conditions, answers and
 * position share one index: the question's order among the rows.
 */
#include <lucen/content/administration.h>

#include <lucen/content/content_reader.h>
#include <lucen/content/error.h>
#include <lucen/content/fingerprint.h>
#include <lucen/content/gbk.h>
#include <lucen/content/key_fit.h>
#include <lucen/content/lists.h>
#include <lucen/content/scoring.h>
#include <lucen/store/database.h>
#include <lucen/store/dataset.h>
#include <lucen/store/schema.h>
#include <lucen/store/values.h>

#include <algorithm>

namespace lucen::content {

namespace schema = store::schema;

namespace {

// The whole id: a 32-bit conversion would wrap a larger one onto another scale's id.
QString IdOf(store::Dataset& dataset) {
    return QString::number(dataset.FieldByName(schema::kId).AsVariant().toLongLong());
}

// Null stays apart from 0: a sum counts both as 0, but a factor's mean leaves out an unanswered
// item and includes a 0.
std::optional<int> AnswerIn(const store::Field& score) {
    return score.IsNull() ? std::nullopt : std::optional<int>(score.AsInteger());
}

// An option value as the choice panel compares it: as a number, when it is one.
std::optional<int> OptionValue(const std::string& text) {
    try {
        return StrToInt(text);
    } catch (const ConversionError&) {
        // None equals no int, so CaptionOf passes over an option whose value is not a number and
        // goes on searching.
        return std::nullopt;
    }
}

// The caption paired with `value` in enciphered value and caption lists; empty when no option
// has that value.
QString CaptionOf(ContentReader& reader, const QString& values, const QString& captions,
                  int value) {
    const auto v = SplitByDelimiter(reader.Decipher(ToGbkLenient(values)), ValueSeparator);
    const auto c = SplitByDelimiter(reader.Decipher(ToGbkLenient(captions)), TextSeparator);
    // The lists are paired by index and the walk ends with the shorter one. For values "1|2|3" and
    // value 2 the match is at i = 1, so the second caption is returned; of two equal values the
    // first wins.
    for (std::size_t i = 0; i < v.size() && i < c.size(); ++i) {
        if (OptionValue(v[i]) == value) {
            return FromGbk(c[i]);
        }
    }
    return {};
}

// "N|text", then optionally the level and the next step (alert_level.h): the alert shows
// when the answer's value is at least N.
struct Alert {
    int atLeast = 0;
    AlertNotice notice;
};

// A text without a bar, or with no whole number before it, gives no alert instead of an error, so
// such an entry does not stop the result from being built.
std::optional<Alert> ReadAlert(ContentReader& reader, const QString& stored) {
    if (stored.isEmpty()) {
        return std::nullopt;
    }
    const std::string plain = reader.Decipher(ToGbkLenient(stored));
    const std::size_t bar = plain.find('|');
    if (bar == std::string::npos) {
        return std::nullopt;
    }
    const std::optional<int> atLeast = OptionValue(plain.substr(0, bar));
    if (!atLeast) {
        return std::nullopt;
    }
    Alert alert{*atLeast, {}};
    const std::size_t levelAt = plain.find(kAlertPartSeparator, bar + 1);
    // The length leaves out both separators. In "3|abc" followed by a separator, bar is 1 and
    // levelAt is 5, so 5 - 1 - 1 = 3 characters are taken: "abc". With no further separator the
    // text runs to the end.
    alert.notice.text = FromGbk(plain.substr(
        bar + 1, levelAt == std::string::npos ? std::string::npos : levelAt - bar - 1));
    if (levelAt != std::string::npos) {
        const std::size_t nextAt = plain.find(kAlertPartSeparator, levelAt + 1);
        const QString level = FromGbk(plain.substr(
            levelAt + 1, nextAt == std::string::npos ? std::string::npos : nextAt - levelAt - 1));
        // A level name that is not recognised becomes Red, so the alert is shown as urgent rather
        // than toned down.
        alert.notice.level =
            AlertLevelFromName(level.toUtf8().toStdString()).value_or(AlertLevel::Red);
        if (nextAt != std::string::npos) {
            // The next step is everything that remains, further separators included.
            alert.notice.nextStep = FromGbk(plain.substr(nextAt + 1));
        }
    }
    return alert;
}

// Items and catalogue rows keep their options in the same two columns, so this serves an item's
// answers and a scale's categories alike. The two lists are not checked against each other here.
Choices ChoicesOf(ContentReader& reader, store::Dataset& rows) {
    Choices choices;
    choices.values =
        SplitByDelimiter(reader.ReadEnciphered(rows.FieldByName(schema::kValues)), ValueSeparator);
    choices.captions =
        SplitByDelimiter(reader.ReadEnciphered(rows.FieldByName(schema::kCaptions)), TextSeparator);
    return choices;
}

}  // namespace

QString Choices::ValueAt(std::size_t i) const {
    return FromGbk(values.at(i));
}

// There may be fewer captions than values; an index past the captions throws ListIndexError.
// SexCategory therefore compares the sizes before it calls this.
QString Choices::CaptionAt(std::size_t i) const {
    return FromGbk(ItemAt(captions, i));
}

QString Disclaimer() {
    return QCoreApplication::translate("lucen::content::Administration", kDisclaimerText);
}

QString DisclaimerNotice() {
    // Up to the score's label, whatever the language makes of it.
    const QString disclaimer = Disclaimer();
    // The cut falls just after the last CR, which is kept so that the band text starts on its own
    // line. For "A\rB\rC:" the last CR is at 3 and the first 4 characters stay. Without a CR, -1 +
    // 1 gives 0 and the notice is empty.
    return disclaimer.left(disclaimer.lastIndexOf(QLatin1Char('\r')) + 1);
}

QString FinishedAdministration::ResultText() const {
    QString text;
    if (totalShown) {
        // The disclaimer ends with the score's label, so the score follows it directly. When the
        // total is hidden, its score and its norm line are both left out, but the band text is
        // still shown.
        text = Disclaimer() + scoreText + QLatin1Char('\r') + bandText;
        if (totalNorm) {
            text += QLatin1Char('\r') + NormLine(*totalNorm);
        }
    } else {
        text = DisclaimerNotice() + bandText;
    }
    // Both places are filled by one arg() call, so a "%2" inside a factor's name is not taken for
    // the place of the score.
    for (const FactorResult& factor : factors) {
        // The factor's name and band are the scale's; only the punctuation is the interface's.
        text += QLatin1Char('\r') +
                QCoreApplication::translate("lucen::content::Administration", "%1：%2")
                    .arg(factor.name, factor.scoreText);
        if (!factor.bandText.isEmpty()) {
            text += QCoreApplication::translate("lucen::content::Administration", "，%1")
                        .arg(factor.bandText);
        }
        // A factor without a score has no band text but may still have a norm, whose line is then
        // appended straight after the empty score.
        if (factor.norm) {
            text += QCoreApplication::translate("lucen::content::Administration", "，%1")
                        .arg(NormLine(*factor.norm));
        }
    }
    for (const QString& alert : alerts) {
        text += QLatin1Char('\r') + alert;
    }
    return text;
}

Administration::Administration(store::Database& database, store::Dataset& catalogue,
                               store::Dataset& items, store::Dataset& results)
    : m_reader(std::make_unique<ContentReader>()),
      m_database(database),
      m_catalogueRows(catalogue),
      m_items(items),
      m_results(results),
      m_catalogue(database, catalogue, items) {}

// Defined where ContentReader is a complete type, which deleting it through its smart pointer
// requires.
Administration::~Administration() = default;

void Administration::UnwrapContentKey(const QString& settingsPath) {
    UnwrapContentKey(ContentSettings::Load(settingsPath));
}

void Administration::UnwrapContentKey(const ContentSettings& settings) {
    m_reader->UnwrapContentKey(settings);
}

bool Administration::KeyFits() {
    m_catalogue.EntryIds();
    store::Dataset& allRows = m_catalogue.AllRows();
    if (!allRows.Active() || !m_results.Active()) {
        // With either dataset closed there are no loaded rows to sample, so the lists are queried
        // from the database itself.
        return content::KeyFits(*m_reader, StoredValueLists(m_database));
    }
    // Option values and category codes, and the thresholds of the bands in view: a few hundred
    // lists tell a wrong key for certain and cost a few milliseconds.
    std::vector<QString> lists;
    auto take = [&](store::Dataset& rows, const QString& column) {
        for (const QVariant& value : rows.ColumnValues(column)) {
            if (lists.size() == 200) {
                return;
            }
            if (!value.isNull() && !value.toString().isEmpty()) {
                lists.push_back(value.toString());
            }
        }
    };
    // The limit of 200 is shared by both calls. The thresholds go first, so the usually longer run
    // of option values fills only the places they leave.
    take(m_results, schema::kThresholds);
    take(allRows, schema::kValues);
    return content::KeyFits(*m_reader, lists);
}

QString Administration::ScaleIdText() {
    return IdOf(m_catalogueRows);
}

bool Administration::Start() {
    // Taken before anything is written: what the run is compared with until its sitting.
    m_scaleId = m_catalogueRows.FieldByName(schema::kId).AsVariant().toLongLong();
    // This throws when the file cannot be read. It stands before the clearing and the writes
    // below, so a failed start leaves the earlier kept answers and the rows' scores as they were.
    m_fingerprint = ScaleFingerprint(m_database.FileName(), m_scaleId);
    m_kept.clear();
    m_resumeAt.reset();
    m_startedUtc = QDateTime::currentDateTimeUtc();
    m_catalogueRows.Edit();
    // In the scale's own row this column holds the chosen category. 0 means none chosen yet, which
    // makes BandFilter, and so Score, return none for a scale with categories.
    m_catalogueRows.FieldByName(schema::kScore).SetAsInteger(0);
    m_catalogueRows.Post();

    m_items.SetFiltered(false);
    m_items.SetFilter(QStringLiteral("Parent=") + ScaleIdText());
    m_items.SetFiltered(true);
    m_items.First();

    m_questionNumber = 1;
    // Answers a named person left earlier are part of this run.
    {
        const QSet<qint64>& entries = m_catalogue.EntryIds();
        const std::vector<QVariant> parents = m_items.ColumnValues(schema::kParent);
        const std::vector<QVariant> ids = m_items.ColumnValues(schema::kId);
        const std::vector<QVariant> scores = m_items.ColumnValues(schema::kScore);
        for (std::size_t i = 0; i < parents.size() && i < ids.size() && i < scores.size(); ++i) {
            // Rows that are catalogue entries use the score column for their category, so only
            // question rows are kept as answers.
            if (!scores[i].isNull() && IsQuestionRow(ids[i], parents[i], entries)) {
                m_kept[ids[i].toLongLong()] = scores[i];
            }
        }
    }
    ReadConditions();
    // Sized by ReadConditions, which must come first. The slots start empty even when the rows
    // hold earlier answers: Next fills each one as the walk leaves its question, so conditions are
    // judged on the questions already passed.
    m_answers.assign(m_conditions.size(), std::nullopt);
    // SkipToAskedQuestion adds 1 on each question row it meets, so starting at -1 gives the first
    // question index 0.
    m_position = -1;
    return SkipToAskedQuestion();
}

void Administration::KeepCurrentAnswer() {
    if (!m_items.Active() || m_items.Eof()) {
        return;
    }
    const qint64 id = m_items.FieldByName(schema::kId).AsVariant().toLongLong();
    const QVariant value = m_items.FieldByName(schema::kScore).AsVariant();
    // A Null is noted only over an answer already kept. If 3 was kept and then cleared, Resume
    // must clear the row too; a question never answered needs no entry.
    if (!value.isNull() || m_kept.count(id) != 0) {
        m_kept[id] = value;
    }
}

ContentCheck Administration::CheckContent() {
    // The answer and the place are saved before the file is looked at, whatever the outcome,
    // because Resume works from them once the database has been opened again.
    KeepCurrentAnswer();
    m_resumeAt.reset();
    if (m_items.Active() && !m_items.Eof()) {
        m_resumeAt = m_items.FieldByName(schema::kId).AsVariant().toLongLong();
    }
    if (m_database.FileReplaced()) {
        try {
            return ScaleFingerprint(m_database.FileName(), m_scaleId) == m_fingerprint
                       ? ContentCheck::ReplacedSameContent
                       : ContentCheck::Replaced;
        } catch (const ContentError&) {
            return ContentCheck::Replaced;  // nothing readable under the name
        }
    }
    try {
        // Storing answers during the run does not count as a change, since the fingerprint leaves
        // out the column that holds them.
        return ScaleFingerprint(m_database.FileName(), m_scaleId) == m_fingerprint
                   ? ContentCheck::Unchanged
                   : ContentCheck::Changed;
    } catch (const ContentError&) {
        // An unreadable file that was not replaced says nothing about its content, so this is
        // reported apart from Changed.
        return ContentCheck::Unknown;
    }
}

// Needs an earlier CheckContent for the kept answers and the place. The fingerprint and the
// scale's row are checked before anything is written, so a false result leaves the file untouched.
bool Administration::Resume() {
    try {
        if (ScaleFingerprint(m_database.FileName(), m_scaleId) != m_fingerprint) {
            return false;
        }
    } catch (const ContentError&) {
        return false;
    }
    // Puts the catalogue cursor back on the run's scale; ScaleIdText below reads the id from the
    // current row to build the filter.
    if (!m_catalogueRows.Locate(schema::kId, m_scaleId)) {
        return false;
    }
    // The filter is lifted so that Locate is not limited by whatever filter was set before; the
    // scale's own filter goes on again after the answers are written.
    m_items.SetFiltered(false);
    for (const auto& [id, value] : m_kept) {
        if (!m_items.Locate(schema::kId, id)) {
            continue;
        }
        store::Field score = m_items.FieldByName(schema::kScore);
        // Two Nulls count as equal, and a row that already holds the kept answer is not written
        // again.
        if (score.IsNull() ? value.isNull() : SameValue(score.AsVariant(), value)) {
            continue;
        }
        m_items.Edit();
        if (value.isNull()) {
            score.Clear();
        } else {
            score.SetAsVariant(value);
        }
        m_items.Post();
    }
    m_items.SetFilter(QStringLiteral("Parent=") + ScaleIdText());
    m_items.SetFiltered(true);
    m_items.First();
    // The walk of the run again, over the answers now in the rows, up to the question on show:
    // the same questions are asked and skipped as before.
    ReadConditions();
    m_answers.assign(m_conditions.size(), std::nullopt);
    m_position = -1;
    SkipToAskedQuestion();
    // Without a saved place the run was already past its last question, so the walk goes on to the
    // end. It also ends there when the saved question is no longer met.
    while (
        !m_items.Eof() &&
        (!m_resumeAt || m_items.FieldByName(schema::kId).AsVariant().toLongLong() != *m_resumeAt)) {
        Next();
    }
    if (!m_items.Eof()) {
        --m_questionNumber;  // the question on show is shown again
    }
    return true;
}

// Builds one entry per question row, in row order, with none for a question that has no condition.
// That keeps the index equal to m_position and to the order of the questions in ReadRun. Both
// callers set the filter on the scale first.
void Administration::ReadConditions() {
    m_conditions.clear();
    m_anyCondition = false;
    const QSet<qint64>& entries = m_catalogue.EntryIds();
    const std::vector<QVariant> parents = m_items.ColumnValues(schema::kParent);
    const std::vector<QVariant> ids = m_items.ColumnValues(schema::kId);
    // A file made before conditions has no such column: every question is asked.
    std::vector<QVariant> stored;
    if (m_items.FindField(schema::kShown)) {
        stored = m_items.ColumnValues(schema::kShown);
    }
    for (std::size_t i = 0; i < parents.size() && i < ids.size(); ++i) {
        if (!IsQuestionRow(ids[i], parents[i], entries)) {
            continue;
        }
        std::optional<ShowCondition> condition;
        if (i < stored.size() && !stored[i].toString().isEmpty()) {
            condition =
                DecodeCondition(FromGbk(m_reader->Decipher(ToGbkLenient(stored[i].toString()))));
            m_anyCondition = true;
        }
        m_conditions.push_back(std::move(condition));
    }
}

// Tests the row under the cursor before moving, so Next has to step off the answered question
// first. Skipped questions advance m_position too: with the second of three questions not asked,
// Next goes from 0 past 1 to 2. Returns false when no question is left.
bool Administration::SkipToAskedQuestion() {
    const QSet<qint64>& entries = m_catalogue.EntryIds();
    for (; !m_items.Eof(); m_items.Next()) {
        if (!IsQuestionRow(m_items.FieldByName(schema::kId).AsVariant(),
                           m_items.FieldByName(schema::kParent).AsVariant(), entries)) {
            continue;
        }
        ++m_position;
        if (!m_anyCondition) {
            break;
        }
        const auto at = static_cast<std::size_t>(m_position);
        const std::vector<Shown> shown = ShownItems(m_conditions, m_personSex, m_answers, at);
        // Only a definite No skips a question; any other state is asked.
        if (at >= shown.size() || shown[at] != Shown::No) {
            break;
        }
    }
    // Counted again at every stop, because a new answer can change which later questions are asked
    // and so the total.
    CountQuestions();
    return !m_items.Eof();
}

void Administration::CountQuestions() {
    if (!m_anyCondition) {
        m_questionTotal = static_cast<int>(m_conditions.size());
        return;
    }
    // With no question met yet m_position is -1, which would become a huge index when cast to
    // size_t, so it is raised to 0.
    const std::vector<Shown> shown = ShownItems(m_conditions, m_personSex, m_answers,
                                                static_cast<std::size_t>(std::max(m_position, 0)));
    m_questionTotal = static_cast<int>(
        std::count_if(shown.begin(), shown.end(), [](Shown s) { return s != Shown::No; }));
}

// Reads the row under the cursor, so it is meant for a run that is not AtEnd.
Question Administration::CurrentQuestion() {
    Question question;
    question.text = FromGbk(m_reader->ReadEnciphered(m_items.FieldByName(schema::kName)));
    question.choices = ChoicesOf(*m_reader, m_items);
    return question;
}

// For an answer already in the row's edit buffer. It is kept before Post, so if the write fails
// the value is still there for Resume.
void Administration::StoreAnswer() {
    KeepCurrentAnswer();
    m_items.Post();
}

void Administration::StoreAnswer(const QString& value) {
    m_items.Edit();
    m_items.FieldByName(schema::kScore).SetAsString(value);
    KeepCurrentAnswer();
    m_items.Post();
}

bool Administration::Next() {
    // The answer is taken from the row before the cursor leaves it, because the conditions of the
    // following questions are judged on m_answers. It must therefore have been stored first.
    if (!m_items.Eof() && m_position >= 0 &&
        static_cast<std::size_t>(m_position) < m_answers.size()) {
        m_answers[static_cast<std::size_t>(m_position)] =
            AnswerIn(m_items.FieldByName(schema::kScore));
    }
    m_items.Next();
    return SkipToAskedQuestion();
}

bool Administration::AtEnd() const {
    return m_items.Eof();
}

Scoring Administration::ReadRun() {
    store::Dataset& catalogue = m_catalogueRows;
    // A root scale's own row is among its items and adds to the sum like an answer; the
    // category just chosen for it waits in the catalogue's edit buffer, not yet in the row the
    // item set reads.
    const bool categoryPending = catalogue.GetState() == store::Dataset::State::Edit;
    const QVariant scaleId = catalogue.FieldByName(schema::kId).AsVariant();
    const QSet<qint64>& entries = m_catalogue.EntryIds();
    Scoring scoring;
    std::vector<std::optional<int>> answers;
    std::vector<std::size_t> questionAt;  // where each question's answer is in answers
    // The whole item set is walked and the cursor is left at its end, so there is no current
    // question afterwards.
    m_items.First();
    // Handles of the current row's columns, found once: they follow the cursor.
    const store::Field id = m_items.FieldByName(schema::kId);
    const store::Field parent = m_items.FieldByName(schema::kParent);
    const store::Field score = m_items.FieldByName(schema::kScore);
    const store::Field name = m_items.FieldByName(schema::kName);
    const store::Field values = m_items.FieldByName(schema::kValues);
    const store::Field captions = m_items.FieldByName(schema::kCaptions);
    // A file without the alert column has no alerts.
    const std::optional<store::Field> alert = m_items.FindField(schema::kAlert);
    for (; !m_items.Eof(); m_items.Next()) {
        const QVariant rowId = id.AsVariant();
        if (IsQuestionRow(rowId, parent.AsVariant(), entries)) {
            Scoring::Row row;
            row.value = AnswerIn(score);
            row.itemId = rowId.toLongLong();
            row.name = name.AsString();
            row.values = values.AsString();
            row.captions = captions.AsString();
            if (alert) {
                row.alert = alert->AsString();
            }
            // The answers to be summed may include the scale's own row, while the questions do
            // not, so their indexes can differ. With the own row first and two questions after it,
            // questionAt is {1, 2}.
            questionAt.push_back(answers.size());
            answers.push_back(row.value);
            scoring.questions.push_back(std::move(row));
        } else if (SameValue(rowId, scaleId)) {
            answers.push_back(
                AnswerIn(categoryPending ? catalogue.FieldByName(schema::kScore) : score));
        }
        // An entry below the scale holds its own category, not an answer.
    }
    if (m_anyCondition) {
        // A skipped question scores as its source says, whatever its row may still hold.
        std::vector<std::optional<int>> given;
        for (const Scoring::Row& row : scoring.questions) {
            given.push_back(row.value);
        }
        // All questions are behind the run now, so the position given is their number and the
        // conditions are judged over the full set of answers.
        const std::vector<Shown> shown = ShownItems(m_conditions, m_personSex, given, given.size());
        const std::vector<std::optional<int>> scored = ScoredAnswers(m_conditions, shown, given);
        for (std::size_t i = 0; i < scoring.questions.size() && i < shown.size(); ++i) {
            if (shown[i] == Shown::No) {
                // The value put in here may be a number nobody chose. The flag tells Result to
                // give it no caption and no item alert, while the sum and the factors still use
                // it.
                scoring.questions[i].skipped = true;
                scoring.questions[i].value = scored[i];
                answers[questionAt[i]] = scored[i];
            }
        }
    }
    // Qualified because the member Score would hide the free function. Answers 1, none and 3 with
    // a multiplier of 1.25 give 4 * 1.25 = 5.
    scoring.score = content::Score(answers, catalogue.FieldByName(schema::kMultiplier).AsFloat());
    // The column that holds a question's condition in an item row holds, in the scale's row,
    // whether the total is shown. An empty cell shows it.
    if (const std::optional<store::Field> display = catalogue.FindField(schema::kShown)) {
        const QString stored = display->AsString();
        scoring.totalShown =
            stored.isEmpty() || !TotalHidden(FromGbk(m_reader->Decipher(ToGbkLenient(stored))));
    }
    return scoring;
}

// Scale 12 without categories gives "lbid=12"; with category 2 chosen it gives "lbid=12 and 类别=2".
// None means that the scale has categories and none is chosen.
std::optional<QString> Administration::BandFilter() {
    QString filter = QStringLiteral("lbid=") + ScaleIdText();
    if (!m_catalogueRows.FieldByName(schema::kValues).AsString().isEmpty()) {
        const int category = m_catalogueRows.FieldByName(schema::kScore).AsInteger();
        if (category == 0) {
            return std::nullopt;
        }
        filter += QStringLiteral(" and 类别=") + QString::number(category);
    }
    return filter;
}

std::optional<Scoring> Administration::Score() {
    store::Dataset& catalogue = m_catalogueRows;
    // The person's sex fills the category only while it is 0, so a choice already made stands.
    // This must come before ReadRun, which takes the category from the buffer when the catalogue
    // is in its Edit state.
    if (!m_personSex.isEmpty() && !catalogue.FieldByName(schema::kValues).AsString().isEmpty() &&
        catalogue.FieldByName(schema::kScore).AsInteger() == 0) {
        // Where the bound category control would have put the choice: the edit buffer.
        if (const std::optional<int> code = SexCategory(CategoryChoices(), m_personSex)) {
            catalogue.Edit();
            catalogue.FieldByName(schema::kScore).SetAsInteger(*code);
        }
    }
    Scoring scoring = ReadRun();
    const std::optional<QString> filter = BandFilter();
    if (!filter) {
        return std::nullopt;
    }
    m_results.SetFiltered(false);
    m_results.SetFilter(*filter);
    m_results.SetFiltered(true);

    // Without a band row both texts read empty, and the one empty threshold fails to convert.
    auto readBand = [this](const QString& column) {
        return m_results.IsEmpty() ? std::string()
                                   : m_reader->ReadEnciphered(m_results.FieldByName(column));
    };
    const std::vector<std::string> thresholds =
        SplitByDelimiter(readBand(schema::kThresholds), ValueSeparator);
    scoring.texts = SplitByDelimiter(readBand(schema::kTexts), TextSeparator);
    // Thresholds 10 and 20 put a score of 9 in band 0, 10 in band 1 and 25 in band 2, so a band
    // row needs one text more than it has thresholds.
    scoring.band = BandIndex(thresholds, scoring.score);
    const bool hasCategories = !m_catalogueRows.FieldByName(schema::kValues).AsString().isEmpty();
    scoring.factors = ReadFactors(
        m_database, *m_reader, m_catalogueRows.FieldByName(schema::kId).AsVariant().toLongLong(),
        hasCategories ? m_catalogueRows.FieldByName(schema::kScore).AsInteger() : 0);
    scoring.rules = ReadRules(m_database, *m_reader,
                              m_catalogueRows.FieldByName(schema::kId).AsVariant().toLongLong());
    scoring.norms = ReadNorms(m_database, *m_reader,
                              m_catalogueRows.FieldByName(schema::kId).AsVariant().toLongLong());
    return scoring;
}

NormPerson Administration::NormPersonOf(const FinishedAdministration& done) {
    NormPerson person;
    person.sex = NormSexOf(m_personSex);
    // Without the form's sex, a category that is the sex stands for it.
    if (!person.sex && done.categoryCode && SexCategory(CategoryChoices(), done.categoryCaption)) {
        person.sex = NormSexOf(done.categoryCaption);
    }
    // The age is that of the local day the run started, so finishing after midnight does not
    // change it. Today stands in when no start is recorded.
    const QDate day = (m_startedUtc.isValid() ? m_startedUtc : QDateTime::currentDateTimeUtc())
                          .toLocalTime()
                          .date();
    // A valid birth date takes precedence over the typed age, even when it lies after the start
    // day and AgeOn gives none.
    person.age = m_personBirth.isValid() ? AgeOn(m_personBirth, day) : m_personTypedAge;
    return person;
}

Choices Administration::CategoryChoices() {
    return ChoicesOf(*m_reader, m_catalogueRows);
}

QString Administration::CategoryQuestion() {
    // Plain text, as an item's instructions are: a database without it leaves the column Null.
    return m_catalogueRows.FieldByName(schema::kInstructions).AsString().trimmed();
}

// Finds the category code for a sex, but only when the categories are precisely 男 and 女. Values 1
// and 2 with those captions give 2 for 女. The loop checks both entries even after a match, since a
// repeated or foreign caption in the other one rules the scale out.
std::optional<int> SexCategory(const Choices& categories, const QString& sex) {
    const QString male = QStringLiteral("男");
    const QString female = QStringLiteral("女");
    if (categories.Count() != 2 || (sex != male && sex != female)) {
        return std::nullopt;
    }
    std::optional<int> code;
    QStringList seen;
    for (std::size_t i = 0; i < categories.Count(); ++i) {
        if (i >= categories.captions.size()) {
            return std::nullopt;
        }
        const QString caption = categories.CaptionAt(i).trimmed();
        if ((caption != male && caption != female) || seen.contains(caption)) {
            return std::nullopt;
        }
        seen << caption;
        bool ok = false;
        const int value = categories.ValueAt(i).trimmed().toInt(&ok);
        // 0 cannot serve as a code, because in the scale's row it means that no category is
        // chosen.
        if (!ok || value == 0) {
            return std::nullopt;
        }
        if (caption == sex) {
            code = value;
        }
    }
    return code;
}

// Takes the Scoring that Score returned but reads the category again from the catalogue row, so
// that row and its edit buffer must not change between the two calls.
FinishedAdministration Administration::Result(const Scoring& scoring,
                                              const QString& decimalSeparator) {
    FinishedAdministration done;
    done.startedUtc = m_startedUtc;
    done.score = scoring.score;
    done.scoreText =
        QString::fromStdString(FormatScore(scoring.score, decimalSeparator.toStdString()));
    done.band = scoring.band;
    // Throws ListIndexError when the band row has too few texts for the band reached.
    done.bandText = FromGbk(ItemAt(scoring.texts, scoring.band));
    done.totalShown = scoring.totalShown;

    store::Dataset& catalogue = m_catalogueRows;
    done.scaleId = catalogue.FieldByName(schema::kId).AsVariant().toLongLong();
    done.scaleName = catalogue.FieldByName(schema::kName).AsString();
    done.multiplier = catalogue.FieldByName(schema::kMultiplier).AsFloat();
    if (!catalogue.FieldByName(schema::kValues).AsString().isEmpty()) {
        const int code = catalogue.FieldByName(schema::kScore).AsInteger();
        done.categoryCode = code;
        done.categoryCaption =
            CaptionOf(*m_reader, catalogue.FieldByName(schema::kValues).AsString(),
                      catalogue.FieldByName(schema::kCaptions).AsString(), code);
    }
    // Only the questions go in, without the scale's own row, so that a factor's position 1 is the
    // first question. Skipped ones stay in with their substituted value and keep later positions
    // from shifting.
    std::vector<std::optional<int>> values;
    for (const Scoring::Row& row : scoring.questions) {
        values.push_back(row.value);
    }
    done.factors = ScoreFactors(scoring.factors, values, decimalSeparator.toStdString());
    if (!scoring.norms.empty()) {
        const NormPerson person = NormPersonOf(done);
        done.totalNorm = LookUpNorm(scoring.norms, QString(), scoring.score, person,
                                    decimalSeparator.toStdString());
        for (FactorResult& factor : done.factors) {
            factor.norm = LookUpNorm(scoring.norms, factor.name, factor.score, person,
                                     decimalSeparator.toStdString());
        }
    }
    int position = 0;
    for (const Scoring::Row& row : scoring.questions) {
        AnsweredItem answer;
        // Skipped questions take a number as well, so the positions match those the factor rules
        // use.
        answer.position = ++position;
        answer.itemId = row.itemId;
        answer.question = FromGbk(m_reader->Decipher(ToGbkLenient(row.name)));
        answer.value = row.value;
        answer.skipped = row.skipped;
        if (row.value && !row.skipped) {
            answer.caption = CaptionOf(*m_reader, row.values, row.captions, *row.value);
            const std::optional<Alert> alert = ReadAlert(*m_reader, row.alert);
            // An alert stored with 3 shows for answers of 3 and 4, not for 2. Its text and its
            // notice are added together, here and for the rules below, so that the two lists keep
            // the same order.
            if (alert && *row.value >= alert->atLeast) {
                done.alerts << alert->notice.text;
                done.alertNotices.push_back(alert->notice);
            }
        }
        done.answers.push_back(std::move(answer));
    }
    FactorScores factorScores;
    for (const FactorResult& factor : done.factors) {
        factorScores.emplace_back(factor.name, factor.score);
    }
    // A rule states no level yet: its alert is shown as urgent, as an item's without one is.
    for (const QString& text : RuleAlerts(scoring.rules, scoring.score, factorScores, values)) {
        done.alerts << text;
        done.alertNotices.push_back(AlertNotice{text, AlertLevel::Red, QString()});
    }
    return done;
}

void Administration::ForgetAnswers() {
    // An answer still in the edit buffer is dropped first, so that it is not written while the
    // rows are being cleared.
    if (m_items.GetState() == store::Dataset::State::Edit) {
        m_items.Cancel();
    }
    ClearStoredAnswers(m_items);
    if (m_catalogueRows.Active() && !m_catalogueRows.Eof()) {
        m_catalogueRows.Edit();
        m_catalogueRows.FieldByName(schema::kScore).SetAsInteger(0);
        m_catalogueRows.Post();
    }
}

// Clears the answers of all scales in the item set, not just the filtered one, because the filter
// is off while it works. It is put back as it was at the end, but the cursor is not returned to
// its old row.
void ClearStoredAnswers(store::Dataset& items) {
    if (!items.Active()) {
        return;
    }
    const bool filtered = items.Filtered();
    items.SetFiltered(false);
    // The columns are copied before the first write, since each Locate moves the cursor; the rows
    // are then found again by id.
    const std::vector<QVariant> ids = items.ColumnValues(schema::kId);
    const std::vector<QVariant> scores = items.ColumnValues(schema::kScore);
    const std::vector<QVariant> isEntry = items.ColumnValues(schema::kIsCatalogue);
    // Only answered items are written.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // A catalogue entry's score is its category rather than an answer, so it is left alone
        // here; ForgetAnswers resets the current scale's own.
        if (scores[i].isNull() || store::IsTrue(isEntry[i])) {
            continue;
        }
        if (items.Locate(schema::kId, ids[i])) {
            items.Edit();
            items.FieldByName(schema::kScore).Clear();
            items.Post();
        }
    }
    items.SetFiltered(filtered);
}

}  // namespace lucen::content
