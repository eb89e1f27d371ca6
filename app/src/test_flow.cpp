#include <lucen/app/test_flow.h>

#include <lucen/app/choice_group.h>
#include <lucen/app/error_display.h>
#include <lucen/app/fonts.h>
#include <lucen/app/main_window.h>
#include <lucen/app/message_boxes.h>
#include <lucen/app/records_feature.h>
#include <lucen/content/content_reader.h>
#include <lucen/content/gbk.h>
#include <lucen/content/lists.h>
#include <lucen/content/scoring.h>
#include <lucen/store/database.h>
#include <lucen/store/dataset.h>
#include <lucen/store/schema.h>

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QTextEdit>
#include <QTreeView>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace lucen::app {

namespace schema = store::schema;

namespace {

QString NextCaption() {
    return TestFlow::tr("下一步");
}
QString StartCaption() {
    return TestFlow::tr("开始测试");
}
QString DoneCaption() {
    return TestFlow::tr("完成");
}
QString ChooseFirst() {
    return TestFlow::tr("请选择!再进行下一步");
}
QString CategoryCaption() {
    return TestFlow::tr("请选择");
}

// Null equals Null; numbers compare as numbers, whatever their stored type.
bool SameValue(const QVariant& a, const QVariant& b) {
    if (a.isNull() || b.isNull()) {
        return a.isNull() && b.isNull();
    }
    bool aNumber = false;
    bool bNumber = false;
    const double x = a.toDouble(&aNumber);
    const double y = b.toDouble(&bNumber);
    // The text "7" equals the number 7 this way. If only one side is a number, the texts decide.
    if (aNumber && bNumber) {
        return x == y;
    }
    return a.toString() == b.toString();
}

// Ids of whole numbers only: a row whose id is no number is nobody's scale.
std::optional<qlonglong> WholeId(const QVariant& value) {
    // A null of a numeric type can convert to 0 with ok set, so null is tested on its own.
    bool ok = false;
    const qlonglong id = value.toLongLong(&ok);
    return ok && !value.isNull() ? std::optional<qlonglong>(id) : std::nullopt;
}

// A row asks a question unless it is its own parent (its scale's entry, in its own item set) or
// a catalogue entry.
bool IsQuestionRow(const QVariant& id, const QVariant& parent, const QSet<qlonglong>& catalogue) {
    // With 12 and 13 in the catalogue, row 12 under parent 12 and row 13 under parent 12 ask
    // nothing, while row 40 under parent 12 is a question. A row whose id is no whole number
    // cannot match the catalogue and counts as a question unless it is its own parent.
    if (SameValue(parent, id)) {
        return false;
    }
    const std::optional<qlonglong> whole = WholeId(id);
    return !(whole && catalogue.contains(*whole));
}

// The whole id: a 32-bit conversion would wrap a larger one onto another scale's id.
QString IdOf(store::Dataset& dataset) {
    return QString::number(dataset.FieldByName(schema::kId).AsVariant().toLongLong());
}

}  // namespace

const QString TestFlow::kDisclaimer = QStringLiteral(
    "声明：本程序所提供的量表、测试结果及建议等仅供参考,不作为诊断及医疗依据!\r\r得分：");
const QString TestFlow::kNothingToAsk = QString::fromUtf8(QT_TRANSLATE_NOOP(
    "lucen::app::TestFlow",
    "所选条目下没有题目（它是一个目录），不能开始测试：请在目录树中选择一个量表。"));

TestFlow::TestFlow(MainWindow& window)
    : m_window(window),
      m_reader(std::make_unique<content::ContentReader>()),
      m_allRows(std::make_unique<store::Dataset>(QStringLiteral("rows"), window.TestDatabase(),
                                                 schema::kCatalogueTable,
                                                 store::RowSelection::All)),
      m_entryRows(std::make_unique<store::Dataset>(QStringLiteral("entry rows"),
                                                   window.TestDatabase(), schema::kCatalogueTable,
                                                   store::RowSelection::All)) {
    connect(m_window.StartAction(), &QAction::triggered, this,
            [this] { RunGuarded([this] { StartTest(); }); });
    connect(m_window.QuitButton(), &QPushButton::clicked, this,
            [this] { RunGuarded([this] { EndTest(); }); });
    SetMainHandler(&TestFlow::StartTest);
    CreateShortcuts();
    m_keyboardHint = new QLabel(KeyboardHint());
    m_keyboardHint->setObjectName(QStringLiteral("keyboardHint"));
    // Said to the respondent: the keys and what quitting keeps, nothing about files.
    m_keyboardHint->setToolTip(
        tr("数字键 1～9 选择第 1～9 个选项，回车键执行主按钮当前的一步（“%1”或“%2”）。"
           "点“退出测试”随时结束测试，已作答的题目保留答案。")
            .arg(NextCaption(), DoneCaption()));
    // The bar is 20 high and keeps some of that for its frame; the window font's CJK glyphs
    // need more than the rest, so the hint takes the largest size that fits whole.
    const int room = m_window.statusBar()->maximumHeight() - 5;
    for (int pixels = 11; pixels > 8; --pixels) {
        m_keyboardHint->setFont(DesignFont(pixels));
        if (m_keyboardHint->sizeHint().height() <= room) {
            break;
        }
    }
    m_window.statusBar()->addWidget(m_keyboardHint, 1);
    m_keyboardHint->hide();

    auto changed = [this] {
        m_entriesKnown = false;
        UpdateStartable();
    };
    // Which entries have items depends on ids, parents and the folder flag only: the score
    // posted at every start must not make the next start read the whole table again.
    auto valuesChanged = [this, changed](const QStringList& columns) {
        const bool structural =
            columns.isEmpty() || std::any_of(columns.begin(), columns.end(), [](const QString& c) {
                return c.compare(schema::kId, Qt::CaseInsensitive) == 0 ||
                       c.compare(schema::kParent, Qt::CaseInsensitive) == 0 ||
                       c.compare(schema::kIsCatalogue, Qt::CaseInsensitive) == 0;
            });
        if (structural) {
            changed();
        } else {
            UpdateStartable();
        }
    };
    store::Dataset& catalogue = m_window.Catalogue();
    connect(&catalogue, &store::Dataset::CurrentChanged, this, [this] { UpdateStartable(); });
    connect(&catalogue, &store::Dataset::ActiveChanged, this, changed);
    connect(&catalogue, &store::Dataset::DataChanged, this, valuesChanged);
    connect(m_allRows.get(), &store::Dataset::ActiveChanged, this, changed);
    connect(m_allRows.get(), &store::Dataset::DataChanged, this, valuesChanged);
    UpdateStartable();
}

TestFlow::~TestFlow() {
    QObject::disconnect(m_mainConnection);
}

void TestFlow::StartTest() {
    m_reader->UnwrapContentKey(content::ContentSettings::Load(m_window.SettingsPath()));
    m_window.ClearQuestionArea();
    m_startedUtc = QDateTime::currentDateTimeUtc();

    m_browsing = false;
    m_window.StartAction()->setEnabled(false);
    m_window.MainButton()->setEnabled(true);
    m_window.MainButton()->setToolTip(QString());
    m_window.CatalogueTree()->setEnabled(false);
    m_window.QuitButton()->show();
    m_window.MainButton()->setText(NextCaption());
    EnableShortcuts(true);
    // One message at a time: a notice left from the start would be drawn over the hint.
    m_window.statusBar()->clearMessage();
    m_keyboardHint->show();
    m_window.Records().SetTestRunning(true);

    store::Dataset& catalogue = m_window.Catalogue();
    catalogue.Edit();
    catalogue.FieldByName(schema::kScore).SetAsInteger(0);
    catalogue.Post();

    store::Dataset& items = m_window.Items();
    items.SetFiltered(false);
    items.SetFilter(QStringLiteral("Parent=") + IdOf(catalogue));
    items.SetFiltered(true);
    items.First();
    SkipNoQuestions(items);

    m_questionNumber = 1;
    m_questionTotal = 0;
    const std::vector<QVariant> parents = items.ColumnValues(schema::kParent);
    const std::vector<QVariant> ids = items.ColumnValues(schema::kId);
    for (std::size_t i = 0; i < parents.size() && i < ids.size(); ++i) {
        if (IsQuestionRow(ids[i], parents[i], CatalogueIds())) {
            ++m_questionTotal;
        }
    }

    if (items.Eof()) {
        // Only reached when the entry lost its items after it was selected: as after the last
        // question, the test goes to its result.
        SetMainHandler(&TestFlow::NextStep);
        FinishTest();
        return;
    }
    UpdateInstructionPanel();
    ShowQuestion();
    SetMainHandler(&TestFlow::NextStep);
}

void TestFlow::NextStep() {
    if (m_choiceGroup == nullptr || m_choiceGroup->ItemIndex() == -1) {
        Boxes().Inform(ApplicationTitle(), ChooseFirst());
        return;
    }
    // The main button may be reached by keyboard, without the group losing the focus.
    m_choiceGroup->UpdateRecord();
    // The answer is stored before its panel goes: a write that fails is no step, and the
    // question stays with its pick, to be stored by the same button once the file takes it.
    store::Dataset& items = m_window.Items();
    items.Post();
    m_window.ClearQuestionArea();

    items.Next();
    SkipNoQuestions(items);
    if (!items.Eof()) {
        UpdateInstructionPanel();
        ShowQuestion();
        return;
    }
    FinishTest();
}

void TestFlow::EndTest() {
    m_window.ClearQuestionArea();
    m_window.ShowRemarks();
    m_window.InstructionsPanel()->setFixedHeight(0);
    SetMainHandler(&TestFlow::StartTest);
    m_window.MainButton()->setText(StartCaption());
    m_window.CatalogueTree()->setEnabled(true);
    m_window.QuitButton()->hide();
    EnableShortcuts(false);
    m_keyboardHint->hide();
    m_window.Records().SetTestRunning(false);
    m_browsing = true;
    UpdateStartable();
}

QString TestFlow::KeyboardHint() const {
    return tr("键盘：数字键 1～9 选择选项，回车键即“%1”；“退出测试”随时结束").arg(NextCaption());
}

// Fills its cache on first use and after a structural change. The answers in m_hasItems are
// cleared with it, since they depend on these ids. The reference is to the member, so its content
// changes with the next refill.
const QSet<qlonglong>& TestFlow::CatalogueIds() {
    if (!m_entriesKnown) {
        m_catalogueIds.clear();
        m_hasItems.clear();
        store::Dataset& catalogue = m_window.Catalogue();
        if (catalogue.Active()) {
            for (const QVariant& value : catalogue.ColumnValues(schema::kId)) {
                if (const auto id = WholeId(value)) {
                    m_catalogueIds.insert(*id);
                }
            }
        }
        // Both share the rows the item set has read; a failure leaves every entry without items.
        for (store::Dataset* rows : {m_allRows.get(), m_entryRows.get()}) {
            if (!rows->Active() && m_window.Items().Active()) {
                try {
                    rows->Open();
                } catch (const std::exception&) {
                }
            }
        }
        // Set last: a change signal raised by the opens above would clear the flag through its
        // handler.
        m_entriesKnown = true;
    }
    return m_catalogueIds;
}

bool TestFlow::CurrentEntryHasItems() {
    // Called before m_hasItems is looked at, because it empties that cache when it is out of date.
    const QSet<qlonglong>& catalogueIds = CatalogueIds();
    store::Dataset& catalogue = m_window.Catalogue();
    if (!catalogue.Active() || catalogue.IsEmpty()) {
        return false;
    }
    const std::optional<qlonglong> id = WholeId(catalogue.FieldByName(schema::kId).AsVariant());
    if (!id) {
        return false;
    }
    if (const auto known = m_hasItems.constFind(*id); known != m_hasItems.cend()) {
        return *known;
    }
    // Asked per entry, as the test start asks: the rows are indexed by Parent, so this costs
    // the entry's rows, not the table.
    bool hasItems = false;
    // If the rows could not be opened, the entry is cached as having no items until the next
    // structural change.
    if (m_entryRows->Active()) {
        m_entryRows->SetFilter(QStringLiteral("Parent=") + QString::number(*id));
        m_entryRows->SetFiltered(true);
        const std::vector<QVariant> parents = m_entryRows->ColumnValues(schema::kParent);
        const std::vector<QVariant> ids = m_entryRows->ColumnValues(schema::kId);
        // One question is enough, so the search ends at the first. An entry holding only its own
        // row and further catalogue entries gives false.
        for (std::size_t i = 0; i < parents.size() && i < ids.size() && !hasItems; ++i) {
            hasItems = IsQuestionRow(ids[i], parents[i], catalogueIds);
        }
    }
    m_hasItems.insert(*id, hasItems);
    return hasItems;
}

void TestFlow::UpdateStartable() {
    if (!m_browsing) {
        return;
    }
    bool startable = false;
    try {
        startable = CurrentEntryHasItems();
    } catch (const std::exception&) {
        // An entry that cannot be read cannot be started.
    }
    const QString why = startable ? QString() : tr(kNothingToAsk.toUtf8().constData());
    m_window.StartAction()->setEnabled(startable);
    m_window.StartAction()->setToolTip(why);
    m_window.StartAction()->setStatusTip(why);
    m_window.MainButton()->setEnabled(startable);
    m_window.MainButton()->setToolTip(why);
}

bool TestFlow::IsNoQuestion(store::Dataset& items) {
    return !IsQuestionRow(items.FieldByName(schema::kId).AsVariant(),
                          items.FieldByName(schema::kParent).AsVariant(), CatalogueIds());
}

// Does not move if the current row is a question; otherwise stops at the next one or at the end,
// so callers have to test Eof afterwards.
void TestFlow::SkipNoQuestions(store::Dataset& items) {
    while (!items.Eof() && IsNoQuestion(items)) {
        items.Next();
    }
}

// Puts the panel into the question area and makes it the one that NextStep and PickByKey act on.
// The area has been cleared by the time it is called, so panels do not pile up.
ChoiceGroup* TestFlow::CreateChoicePanel() {
    QWidget* area = m_window.QuestionArea();
    auto* group = new ChoiceGroup(area);
    m_choiceGroup = group;
    area->layout()->addWidget(group);
    group->show();
    return group;
}

// Shows the current item row, so the cursor must stand on a question. The caption puts the total
// first: question 3 of 20 begins with "20-3.".
void TestFlow::ShowQuestion() {
    ChoiceGroup* group = CreateChoicePanel();
    store::Dataset& items = m_window.Items();
    const std::string question = m_reader->ReadEnciphered(items.FieldByName(schema::kName));
    group->SetCaption(QString::number(m_questionTotal) + QLatin1Char('-') +
                      QString::number(m_questionNumber) + QLatin1Char('.') +
                      content::FromGbk(question) + QStringLiteral("    "));
    // Ties the pick to the Score field of this row; NextStep has it written there and posts it.
    group->Bind(items, schema::kScore);

    const std::vector<std::string> values = content::SplitByDelimiter(
        m_reader->ReadEnciphered(items.FieldByName(schema::kValues)), content::ValueSeparator);
    const std::vector<std::string> captions = content::SplitByDelimiter(
        m_reader->ReadEnciphered(items.FieldByName(schema::kCaptions)), content::TextSeparator);
    // The values decide how many options there are: three values with four captions give three
    // options, and the fourth caption is not used.
    for (std::size_t i = 0; i < values.size(); ++i) {
        group->AddOption(content::FromGbk(content::ItemAt(captions, i)),
                         content::FromGbk(values[i]));
    }
    // Raised after use, ready for the next question.
    ++m_questionNumber;
}

void TestFlow::ShowCategoryChoice() {
    ChoiceGroup* group = CreateChoicePanel();
    group->SetCaption(CategoryCaption());
    store::Dataset& catalogue = m_window.Catalogue();
    group->Bind(catalogue, schema::kScore);

    const std::vector<std::string> codes = content::SplitByDelimiter(
        m_reader->ReadEnciphered(catalogue.FieldByName(schema::kValues)), content::ValueSeparator);
    const std::vector<std::string> captions = content::SplitByDelimiter(
        m_reader->ReadEnciphered(catalogue.FieldByName(schema::kCaptions)), content::TextSeparator);
    for (std::size_t i = 0; i < codes.size(); ++i) {
        group->AddOption(content::FromGbk(content::ItemAt(captions, i)),
                         content::FromGbk(codes[i]));
    }
}

// Reads the current item row. A height of 0 hides the panel when the question has no instructions.
void TestFlow::UpdateInstructionPanel() {
    const QString instructions = m_window.Items().FieldByName(schema::kInstructions).AsString();
    m_window.InstructionsPanel()->setFixedHeight(instructions.isEmpty() ? 0 : 120);
}

void TestFlow::FinishTest() {
    m_window.InstructionsPanel()->setFixedHeight(0);

    store::Dataset& items = m_window.Items();
    store::Dataset& catalogue = m_window.Catalogue();
    // A root scale's own row is among its items, and the category just chosen for it waits in
    // the catalogue's edit buffer, not yet in the row the item set reads.
    const bool categoryPending = catalogue.GetState() == store::Dataset::State::Edit;
    const QVariant scaleId = catalogue.FieldByName(schema::kId).AsVariant();
    std::vector<std::optional<int>> answers;
    for (items.First(); !items.Eof(); items.Next()) {
        const QVariant id = items.FieldByName(schema::kId).AsVariant();
        const bool ownRow = SameValue(id, scaleId);
        // An entry below the scale holds its own category, not an answer.
        const std::optional<qlonglong> whole = WholeId(id);
        if (!ownRow && whole && CatalogueIds().contains(*whole)) {
            continue;
        }
        const bool scaleRow = categoryPending && ownRow;
        const store::Field answer = (scaleRow ? catalogue : items).FieldByName(schema::kScore);
        answers.push_back(answer.IsNull() ? std::nullopt : std::optional<int>(answer.AsInteger()));
    }
    const double score =
        content::Score(answers, catalogue.FieldByName(schema::kMultiplier).AsFloat());

    store::Dataset& results = m_window.Results();
    QString filter = QStringLiteral("lbid=") + IdOf(catalogue);
    if (!catalogue.FieldByName(schema::kValues).AsString().isEmpty()) {
        const int category = catalogue.FieldByName(schema::kScore).AsInteger();
        if (category == 0) {
            ShowCategoryChoice();
            return;
        }
        filter += QStringLiteral(" and 类别=") + QString::number(category);
    }
    results.SetFiltered(false);
    results.SetFilter(filter);
    results.SetFiltered(true);

    // Without a band row both texts read empty, and the one empty threshold fails to convert.
    auto readBand = [&](const QString& column) {
        return results.IsEmpty() ? std::string()
                                 : m_reader->ReadEnciphered(results.FieldByName(column));
    };
    const std::vector<std::string> thresholds =
        content::SplitByDelimiter(readBand(schema::kThresholds), content::ValueSeparator);
    const std::vector<std::string> texts =
        content::SplitByDelimiter(readBand(schema::kTexts), content::TextSeparator);
    const std::size_t band = content::BandIndex(thresholds, score);

    QWidget* area = m_window.QuestionArea();
    auto* view = new QTextEdit(area);
    view->setObjectName(QStringLiteral("resultView"));
    QFont font = view->font();
    font.setPointSize(14);
    view->setFont(font);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_resultView = view;
    area->layout()->addWidget(view);
    view->show();

    const std::string separator = QLocale().decimalPoint().toStdString();
    const QString scoreText = QString::fromStdString(content::FormatScore(score, separator));
    const QString bandText = content::FromGbk(content::ItemAt(texts, band));
    // The sitting is made before the text is set, so its alerts show under the band text.
    const PendingSitting sitting =
        m_window.Records().Prepare(*m_reader, {m_startedUtc, score, scoreText, band, bandText});
    view->setPlainText(kDisclaimer + scoreText + QLatin1Char('\r') + bandText +
                       sitting.AlertLines());

    SetMainHandler(&TestFlow::EndTest);
    m_window.MainButton()->setText(DoneCaption());
    m_window.QuitButton()->hide();
    // Committed before the result is on the screen; a failure is told, the result still shown.
    m_window.Records().Keep(sitting);
}

ChoiceGroup* TestFlow::CurrentChoiceGroup() const {
    return m_choiceGroup;
}

QTextEdit* TestFlow::ResultView() const {
    return m_resultView;
}

// Already one ahead while a question is on the screen, because ShowQuestion raises it after
// building the caption: with the first question shown it returns 2.
int TestFlow::QuestionNumber() const {
    return m_questionNumber;
}

int TestFlow::QuestionTotal() const {
    return m_questionTotal;
}

// The old connection goes first, so that one click runs one step. Otherwise handlers would add up,
// and a click meant for NextStep would start the test again as well.
void TestFlow::SetMainHandler(Handler handler) {
    QObject::disconnect(m_mainConnection);
    m_mainConnection = connect(m_window.MainButton(), &QPushButton::clicked, this, [this, handler] {
        RunGuarded([this, handler] { (this->*handler)(); });
    });
}

void TestFlow::CreateShortcuts() {
    for (int position = 1; position <= 9; ++position) {
        const auto key = static_cast<Qt::Key>(Qt::Key_0 + position);
        // Digits on the keypad arrive with the keypad modifier and need a sequence of their own.
        // Position 3 covers the 3 in the main row and the 3 on the keypad.
        for (const QKeySequence& sequence :
             {QKeySequence(key), QKeySequence(Qt::KeypadModifier | key)}) {
            auto* shortcut = new QShortcut(sequence, &m_window);
            connect(shortcut, &QShortcut::activated, this,
                    [this, position] { RunGuarded([this, position] { PickByKey(position); }); });
            m_shortcuts.push_back(shortcut);
        }
    }
    for (const QKeySequence& sequence : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter),
                                         QKeySequence(Qt::KeypadModifier | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(sequence, &m_window);
        connect(shortcut, &QShortcut::activated, this, [this] { StepByKey(); });
        m_shortcuts.push_back(shortcut);
    }
    // Off until StartTest, so that digits and Enter keep their usual meaning while browsing.
    EnableShortcuts(false);
}

void TestFlow::EnableShortcuts(bool on) {
    for (QShortcut* shortcut : m_shortcuts) {
        shortcut->setEnabled(on);
    }
}

void TestFlow::PickByKey(int position) {
    // Options count from 0, so key 1 picks index 0. With no panel a digit does nothing.
    if (m_choiceGroup != nullptr) {
        m_choiceGroup->Pick(position - 1);
    }
}

void TestFlow::StepByKey() {
    // Enter on another focused push button ("退出测试") means that button, as it does anywhere.
    auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
    QPushButton* button = focused != nullptr ? focused : m_window.MainButton();
    // click() also works on a hidden button, so visibility is tested here. Going through the
    // button runs whatever step SetMainHandler has connected last.
    if (button->isVisible() && button->isEnabled()) {
        button->click();
    }
}

}  // namespace lucen::app
