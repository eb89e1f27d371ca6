#include <lucen/app/test_flow.h>

#include <lucen/app/choice_group.h>
#include <lucen/app/error_display.h>
#include <lucen/app/main_window.h>
#include <lucen/app/message_boxes.h>
#include <lucen/app/records_feature.h>
#include <lucen/content/content_reader.h>
#include <lucen/content/gbk.h>
#include <lucen/content/lists.h>
#include <lucen/content/scoring.h>
#include <lucen/store/dataset.h>
#include <lucen/store/schema.h>

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QLayout>
#include <QLocale>
#include <QPushButton>
#include <QShortcut>
#include <QTextEdit>
#include <QTreeView>
#include <optional>
#include <string>
#include <vector>

namespace lucen::app {

namespace schema = store::schema;

namespace {

const QString kNextCaption = QStringLiteral("下一步");
const QString kStartCaption = QStringLiteral("开始测试");
const QString kDoneCaption = QStringLiteral("完成");
const QString kChooseFirst = QStringLiteral("请选择!再进行下一步");
const QString kCategoryCaption = QStringLiteral("请选择");

// Null equals Null; numbers compare as numbers, whatever their stored type.
bool SameValue(const QVariant& a, const QVariant& b) {
    if (a.isNull() || b.isNull()) {
        return a.isNull() && b.isNull();
    }
    bool aNumber = false;
    bool bNumber = false;
    const double x = a.toDouble(&aNumber);
    const double y = b.toDouble(&bNumber);
    if (aNumber && bNumber) {
        return x == y;
    }
    return a.toString() == b.toString();
}

// The scale's own row, when it sits in its item set, is never a question.
bool IsOwnRow(store::Dataset& items) {
    return SameValue(items.FieldByName(schema::kParent).AsVariant(),
                     items.FieldByName(schema::kId).AsVariant());
}

void SkipOwnRows(store::Dataset& items) {
    while (!items.Eof() && IsOwnRow(items)) {
        items.Next();
    }
}

int CountQuestions(const store::Dataset& items) {
    const std::vector<QVariant> parents = items.ColumnValues(schema::kParent);
    const std::vector<QVariant> ids = items.ColumnValues(schema::kId);
    int count = 0;
    for (std::size_t i = 0; i < parents.size() && i < ids.size(); ++i) {
        if (!SameValue(parents[i], ids[i])) {
            ++count;
        }
    }
    return count;
}

// The whole id: a 32-bit conversion would wrap a larger one onto another scale's id.
QString IdOf(store::Dataset& dataset) {
    return QString::number(dataset.FieldByName(schema::kId).AsVariant().toLongLong());
}

}  // namespace

const QString TestFlow::kDisclaimer = QStringLiteral(
    "声明：本程序所提供的量表、测试结果及建议等仅供参考,不作为诊断及医疗依据!\r\r得分：");

TestFlow::TestFlow(MainWindow& window)
    : m_window(window), m_reader(std::make_unique<content::ContentReader>()) {
    connect(m_window.StartAction(), &QAction::triggered, this,
            [this] { RunGuarded([this] { StartTest(); }); });
    connect(m_window.QuitButton(), &QPushButton::clicked, this,
            [this] { RunGuarded([this] { EndTest(); }); });
    SetMainHandler(&TestFlow::StartTest);
    CreateShortcuts();
    m_window.StartAction()->setEnabled(true);
}

TestFlow::~TestFlow() {
    QObject::disconnect(m_mainConnection);
}

void TestFlow::StartTest() {
    m_reader->UnwrapContentKey(content::ContentSettings::Load(m_window.SettingsPath()));
    m_window.ClearQuestionArea();
    m_startedUtc = QDateTime::currentDateTimeUtc();

    m_window.StartAction()->setEnabled(false);
    m_window.CatalogueTree()->setEnabled(false);
    m_window.QuitButton()->show();
    m_window.MainButton()->setText(kNextCaption);
    EnableShortcuts(true);

    store::Dataset& catalogue = m_window.Catalogue();
    catalogue.Edit();
    catalogue.FieldByName(schema::kScore).SetAsInteger(0);
    catalogue.Post();

    store::Dataset& items = m_window.Items();
    items.SetFiltered(false);
    items.SetFilter(QStringLiteral("Parent=") + IdOf(catalogue));
    items.SetFiltered(true);
    items.First();
    SkipOwnRows(items);

    m_questionNumber = 1;
    m_questionTotal = CountQuestions(items);

    if (items.Eof()) {
        // Nothing to ask: the test goes straight to its result, as after the last question.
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
        Boxes().Inform(ApplicationTitle(), kChooseFirst);
        return;
    }
    // The main button may be reached by keyboard, without the group losing the focus.
    m_choiceGroup->UpdateRecord();
    m_window.ClearQuestionArea();

    store::Dataset& items = m_window.Items();
    items.Next();
    SkipOwnRows(items);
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
    m_window.StartAction()->setEnabled(true);
    SetMainHandler(&TestFlow::StartTest);
    m_window.MainButton()->setText(kStartCaption);
    m_window.CatalogueTree()->setEnabled(true);
    m_window.QuitButton()->hide();
    EnableShortcuts(false);
}

ChoiceGroup* TestFlow::CreateChoicePanel() {
    QWidget* area = m_window.QuestionArea();
    auto* group = new ChoiceGroup(area);
    m_choiceGroup = group;
    area->layout()->addWidget(group);
    group->show();
    return group;
}

void TestFlow::ShowQuestion() {
    ChoiceGroup* group = CreateChoicePanel();
    store::Dataset& items = m_window.Items();
    const std::string question = m_reader->ReadEnciphered(items.FieldByName(schema::kName));
    group->SetCaption(QString::number(m_questionTotal) + QLatin1Char('-') +
                      QString::number(m_questionNumber) + QLatin1Char('.') +
                      content::FromGbk(question) + QStringLiteral("    "));
    group->Bind(items, schema::kScore);

    const std::vector<std::string> values = content::SplitByDelimiter(
        m_reader->ReadEnciphered(items.FieldByName(schema::kValues)), content::ValueSeparator);
    const std::vector<std::string> captions = content::SplitByDelimiter(
        m_reader->ReadEnciphered(items.FieldByName(schema::kCaptions)), content::TextSeparator);
    for (std::size_t i = 0; i < values.size(); ++i) {
        group->AddOption(content::FromGbk(content::ItemAt(captions, i)),
                         content::FromGbk(values[i]));
    }
    ++m_questionNumber;
}

void TestFlow::ShowCategoryChoice() {
    ChoiceGroup* group = CreateChoicePanel();
    group->SetCaption(kCategoryCaption);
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
        const bool scaleRow =
            categoryPending && SameValue(items.FieldByName(schema::kId).AsVariant(), scaleId);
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
    m_window.MainButton()->setText(kDoneCaption);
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

int TestFlow::QuestionNumber() const {
    return m_questionNumber;
}

int TestFlow::QuestionTotal() const {
    return m_questionTotal;
}

void TestFlow::SetMainHandler(Handler handler) {
    QObject::disconnect(m_mainConnection);
    m_mainConnection = connect(m_window.MainButton(), &QPushButton::clicked, this, [this, handler] {
        RunGuarded([this, handler] { (this->*handler)(); });
    });
}

void TestFlow::CreateShortcuts() {
    for (int position = 1; position <= 9; ++position) {
        const auto key = static_cast<Qt::Key>(Qt::Key_0 + position);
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
    EnableShortcuts(false);
}

void TestFlow::EnableShortcuts(bool on) {
    for (QShortcut* shortcut : m_shortcuts) {
        shortcut->setEnabled(on);
    }
}

void TestFlow::PickByKey(int position) {
    if (m_choiceGroup != nullptr) {
        m_choiceGroup->Pick(position - 1);
    }
}

void TestFlow::StepByKey() {
    // Enter on another focused push button ("退出测试") means that button, as it does anywhere.
    auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
    QPushButton* button = focused != nullptr ? focused : m_window.MainButton();
    if (button->isVisible() && button->isEnabled()) {
        button->click();
    }
}

}  // namespace lucen::app
