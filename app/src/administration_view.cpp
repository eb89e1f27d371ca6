#include <lucen/app/administration_view.h>
#include <lucen/app/alert_panel.h>

#include <lucen/app/choice_group.h>
#include <lucen/app/error_display.h>
#include <lucen/app/fonts.h>
#include <lucen/app/main_window.h>
#include <lucen/app/message_boxes.h>
#include <lucen/app/records_feature.h>
#include <lucen/content/administration.h>
#include <lucen/store/database.h>
#include <lucen/store/dataset.h>
#include <lucen/store/schema.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QTableWidget>
#include <QTextEdit>
#include <QTreeView>
#include <algorithm>
#include <optional>

namespace lucen::app {

namespace schema = store::schema;

namespace {

QString NextCaption() {
    return AdministrationView::tr("下一步");
}
QString StartCaption() {
    return AdministrationView::tr("开始测试");
}
QString DoneCaption() {
    return AdministrationView::tr("完成");
}
QString ChooseFirst() {
    return AdministrationView::tr("请选择!再进行下一步");
}
QString CategoryCaption() {
    return AdministrationView::tr("请选择");
}

}  // namespace

const QString AdministrationView::kNothingToAsk = QString::fromUtf8(QT_TRANSLATE_NOOP(
    "lucen::app::AdministrationView",
    "所选条目下没有题目（它是一个目录），不能开始测试：请在目录树中选择一个量表。"));

AdministrationView::AdministrationView(MainWindow& window)
    : m_window(window),
      m_startAction(window.StartAction()),
      m_mainButton(window.MainButton()),
      m_quitButton(window.QuitButton()),
      m_tree(window.CatalogueTree()),
      m_questionArea(window.QuestionArea()),
      m_instructionsPanel(window.InstructionsPanel()),
      m_administration(std::make_unique<content::Administration>(
          window.TestDatabase(), window.Catalogue(), window.Items(), window.Results())) {
    connect(m_startAction, &QAction::triggered, this,
            [this] { RunGuarded([this] { StartTest(); }); });
    connect(m_quitButton, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { EndTest(); }); });
    SetMainHandler(&AdministrationView::StartTest);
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
    QStatusBar* bar = m_window.statusBar();
    const int room = bar->maximumHeight() - 5;
    for (int pixels = 11; pixels > 8; --pixels) {
        SetDesignFont(m_keyboardHint, DesignFont(pixels));
        if (m_keyboardHint->sizeHint().height() <= room) {
            break;
        }
    }
    bar->addWidget(m_keyboardHint, 1);
    m_keyboardHint->hide();

    content::CatalogueIndex& index = m_administration->Catalogue();
    auto changed = [this, &index] {
        index.Forget();
        UpdateStartable();
    };
    // Which entries have items depends on ids, parents and the folder flag only: the score
    // posted at every start must not make the next start read the whole table again.
    auto valuesChanged = [this, changed](const QStringList& columns) {
        if (content::CatalogueIndex::ChangesEntries(columns)) {
            changed();
        } else {
            UpdateStartable();
        }
    };
    store::Dataset& catalogue = m_window.Catalogue();
    connect(&catalogue, &store::Dataset::CurrentChanged, this, [this] { UpdateStartable(); });
    connect(&catalogue, &store::Dataset::ActiveChanged, this, changed);
    connect(&catalogue, &store::Dataset::DataChanged, this, valuesChanged);
    connect(&index.AllRows(), &store::Dataset::ActiveChanged, this, changed);
    connect(&index.AllRows(), &store::Dataset::DataChanged, this, valuesChanged);
    UpdateStartable();
}

AdministrationView::~AdministrationView() {
    QObject::disconnect(m_mainConnection);
}

void AdministrationView::StartTest() {
    // Rebuilt since it was opened: the test starts on what is there now, or not at all.
    if (m_window.TestDatabase().FileReplaced() &&
        QFileInfo::exists(m_window.TestDatabase().FileName()) && !ReopenData()) {
        ShowErrorMessage(tr("测试数据库 %1 已被换成另一个文件，其中没有所选的量表，测试没有开始。"
                            "请在目录树中重新选择")
                             .arg(ShownDatabase()));
        return;
    }
    m_administration->UnwrapContentKey(m_window.SettingsPath());
    // Before anything is shown or written: a wrong key would show garbage as the question.
    if (!m_administration->KeyFits()) {
        ShowErrorMessage(KeyMisfitMessage());
        return;
    }
    m_window.ClearQuestionArea();

    m_browsing = false;
    m_startAction->setEnabled(false);
    m_mainButton->setEnabled(true);
    m_mainButton->setToolTip(QString());
    m_tree->setEnabled(false);
    m_quitButton->show();
    m_mainButton->setText(NextCaption());
    EnableShortcuts(true);
    // One message at a time: a notice left from the start would be drawn over the hint.
    m_window.statusBar()->clearMessage();
    m_keyboardHint->show();
    m_window.Records().SetTestRunning(true);

    // Pre-selection is for the same named person resuming a test they left; an anonymous start
    // may be anyone.
    if (m_window.Records().Respondent().isEmpty()) {
        m_administration->ForgetAnswers();
    }
    // A scale whose categories are sexes takes the form's, not asking again.
    m_administration->SetPersonSex(m_window.Records().Person().sex);
    // Norm groups are chosen by the form's age (its birth date at the start, or the age typed).
    m_administration->SetPersonAge(m_window.Records().Person().birthDate,
                                   m_window.Records().Person().age);
    if (!m_administration->Start()) {
        // Only reached when the entry lost its items after it was selected: as after the last
        // question, the test goes to its result.
        SetMainHandler(&AdministrationView::NextStep);
        FinishTest();
        return;
    }
    UpdateInstructionPanel();
    ShowQuestion();
    SetMainHandler(&AdministrationView::NextStep);
}

void AdministrationView::NextStep() {
    if (m_choiceGroup == nullptr || m_choiceGroup->ItemIndex() == -1) {
        Boxes().Inform(ApplicationTitle(), ChooseFirst());
        return;
    }
    // The main button may be reached by keyboard, without the group losing the focus.
    m_choiceGroup->UpdateRecord();
    if (!ContentHolds()) {
        return;
    }
    // The answer is stored before its panel goes: a write that fails is no step, and the
    // question stays with its pick, to be stored by the same button once the file takes it.
    m_administration->StoreAnswer();
    m_window.ClearQuestionArea();
    if (m_administration->Next()) {
        UpdateInstructionPanel();
        ShowQuestion();
        return;
    }
    FinishTest();
}

void AdministrationView::EndTest() {
    m_window.ClearQuestionArea();
    m_window.ShowRemarks();
    m_instructionsPanel->setFixedHeight(0);
    SetMainHandler(&AdministrationView::StartTest);
    m_mainButton->setText(StartCaption());
    m_tree->setEnabled(true);
    m_quitButton->hide();
    EnableShortcuts(false);
    m_keyboardHint->hide();
    m_window.Records().SetTestRunning(false);
    m_browsing = true;
    UpdateStartable();
}

QString AdministrationView::KeyMisfitMessage() const {
    auto shown = [](const QString& file) {
        return QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath());
    };
    return tr("设置文件的密钥与此数据库不符：%1 不是与 %2 一同生成的（或已被改动），测试没有开始。"
              "请换上与这个数据库一同生成的设置文件")
        .arg(shown(m_window.SettingsPath()), shown(m_window.TestDatabase().FileName()));
}

QString AdministrationView::ShownDatabase() const {
    return QDir::toNativeSeparators(
        QFileInfo(m_window.TestDatabase().FileName()).absoluteFilePath());
}

bool AdministrationView::ReopenData() {
    store::Dataset& catalogue = m_window.Catalogue();
    const QVariant scale = catalogue.Active() && !catalogue.Eof()
                               ? catalogue.FieldByName(schema::kId).AsVariant()
                               : QVariant();
    const std::vector<store::Dataset*> datasets{&catalogue, &m_window.Items(), &m_window.Notes(),
                                                &m_window.Results()};
    // A pending edit belongs to the file that was; it is not posted into the one there now.
    for (store::Dataset* dataset : datasets) {
        dataset->Cancel();
    }
    m_window.TestDatabase().Close();
    m_window.TestDatabase().Open();
    for (store::Dataset* dataset : datasets) {
        dataset->Open();
    }
    // Which entries have items is read again once the item set is open, as at the start.
    m_administration->Catalogue().Forget();
    const bool found = !scale.isNull() && catalogue.Locate(schema::kId, scale);
    UpdateStartable();
    return found;
}

bool AdministrationView::ContentHolds() {
    const content::ContentCheck check = m_administration->CheckContent();
    if (check == content::ContentCheck::Unchanged || check == content::ContentCheck::Unknown) {
        return true;
    }
    const QString scale = m_window.Catalogue().FieldByName(schema::kName).AsString();
    if (check == content::ContentCheck::ReplacedSameContent) {
        if (Boxes().Confirm(
                ApplicationTitle(),
                tr("测试进行中，测试数据库 %1 被换成了另一个文件（例如内容重新生成了），其中"
                   "“%2”的内容与开始时相同。点“确定”打开新的文件，带着已作答的题目从这一题"
                   "接着做；点“取消”结束这次测试，不作记录。")
                    .arg(ShownDatabase(), scale))) {
            if (ReopenData() && m_administration->Resume()) {
                m_window.ClearQuestionArea();
                if (m_administration->AtEnd()) {
                    FinishTest();
                } else {
                    UpdateInstructionPanel();
                    ShowQuestion();
                }
                return false;
            }
        }
    } else {
        ShowErrorMessage(
            check == content::ContentCheck::Changed
                ? tr("测试进行中，另一个程序改动了测试数据库 %1 中“%2”的内容。这次测试已停止，"
                     "没有记录；请重新开始测试")
                      .arg(ShownDatabase(), scale)
                : tr("测试进行中，测试数据库 %1 被删除、移走，或被换成了“%2”的内容不同的文件。"
                     "这次测试已停止，没有记录；请重新开始测试")
                      .arg(ShownDatabase(), scale));
        EndTest();
        if (check == content::ContentCheck::Changed ||
            QFileInfo::exists(m_window.TestDatabase().FileName())) {
            // What the window holds was read from content that is no more.
            ReopenData();
        }
        return false;
    }
    EndTest();
    return false;
}

QString AdministrationView::KeyboardHint() const {
    return tr("键盘：数字键 1～9 选择选项，回车键即“%1”；“退出测试”随时结束").arg(NextCaption());
}

bool AdministrationView::CurrentEntryHasItems() {
    return m_administration->Catalogue().CurrentEntryHasItems();
}

void AdministrationView::UpdateStartable() {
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
    m_startAction->setEnabled(startable);
    m_startAction->setToolTip(why);
    m_startAction->setStatusTip(why);
    m_mainButton->setEnabled(startable);
    m_mainButton->setToolTip(why);
}

ChoiceGroup* AdministrationView::CreateChoicePanel() {
    auto* group = new ChoiceGroup(m_questionArea);
    m_choiceGroup = group;
    m_questionArea->layout()->addWidget(group);
    group->show();
    return group;
}

void AdministrationView::FillChoices(ChoiceGroup& group, const content::Choices& choices) {
    for (std::size_t i = 0; i < choices.Count(); ++i) {
        group.AddOption(choices.CaptionAt(i), choices.ValueAt(i));
    }
}

void AdministrationView::ShowQuestion() {
    ChoiceGroup* group = CreateChoicePanel();
    const content::Question question = m_administration->CurrentQuestion();
    group->SetCaption(QString::number(m_administration->QuestionTotal()) + QLatin1Char('-') +
                      QString::number(m_administration->QuestionNumber()) + QLatin1Char('.') +
                      question.text + QStringLiteral("    "));
    group->Bind(m_administration->Items(), schema::kScore);
    FillChoices(*group, question.choices);
    m_administration->QuestionShown();
}

void AdministrationView::ShowCategoryChoice() {
    ChoiceGroup* group = CreateChoicePanel();
    group->SetCaption(CategoryCaption());
    // The caption alone says nothing of what is chosen; the scale's source words the question.
    group->SetQuestion(m_administration->CategoryQuestion());
    group->Bind(m_window.Catalogue(), schema::kScore);
    FillChoices(*group, m_administration->CategoryChoices());
}

void AdministrationView::UpdateInstructionPanel() {
    const QString instructions =
        m_administration->Items().FieldByName(schema::kInstructions).AsString();
    m_instructionsPanel->setFixedHeight(instructions.isEmpty() ? 0 : DesignPixels(120));
}

void AdministrationView::FinishTest() {
    m_instructionsPanel->setFixedHeight(0);
    // Nothing is scored or recorded from content that is not what the test was taken on.
    if (!ContentHolds()) {
        return;
    }
    const std::optional<content::Scoring> scoring = m_administration->Score();
    if (!scoring) {
        ShowCategoryChoice();
        return;
    }

    auto* view = new QTextEdit(m_questionArea);
    view->setObjectName(QStringLiteral("resultView"));
    QFont font = view->font();
    font.setPointSize(14);
    SetDesignFont(view, font);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_resultView = view;
    m_questionArea->layout()->addWidget(view);
    view->show();

    const content::FinishedAdministration done =
        m_administration->Result(*scoring, QLocale().decimalPoint());
    const PendingSitting sitting = m_window.Records().Prepare(done);
    // The alerts go under the text in their own labels, in their level's colour and words.
    content::FinishedAdministration withoutAlerts = done;
    withoutAlerts.alerts.clear();
    view->setPlainText(withoutAlerts.ResultText());
    if (QWidget* alerts = MakeAlertPanel(m_questionArea, done.alertNotices)) {
        m_questionArea->layout()->addWidget(alerts);
        alerts->show();
    }
    if (!done.factors.empty()) {
        ShowFactorTable(done.factors);
    }

    SetMainHandler(&AdministrationView::EndTest);
    m_mainButton->setText(DoneCaption());
    m_quitButton->hide();
    // Committed before the result is on the screen; a failure is told, the result still shown.
    // Recorded, the answers leave the content file in the same step.
    if (m_window.Records().Keep(sitting)) {
        m_administration->ForgetAnswers();
    }
}

// Below the result text: one row per factor, its score and its band's text.
void AdministrationView::ShowFactorTable(const std::vector<content::FactorResult>& factors) {
    // A column of standard scores where some factor has a norm.
    const bool normed =
        std::any_of(factors.begin(), factors.end(),
                    [](const content::FactorResult& f) { return f.norm.has_value(); });
    auto* table =
        new QTableWidget(static_cast<int>(factors.size()), normed ? 4 : 3, m_questionArea);
    table->setObjectName(QStringLiteral("factorTable"));
    table->setAccessibleName(tr("分量表结果"));
    QStringList headers{tr("分量表"), tr("得分"), tr("结果")};
    if (normed) {
        headers << tr("标准分");
    }
    table->setHorizontalHeaderLabels(headers);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    table->setWordWrap(true);
    for (int row = 0; row < static_cast<int>(factors.size()); ++row) {
        const content::FactorResult& factor = factors[static_cast<std::size_t>(row)];
        const QString score = factor.score ? factor.scoreText : tr("无（未作答）");
        table->setItem(row, 0, new QTableWidgetItem(factor.name));
        table->setItem(row, 1, new QTableWidgetItem(score));
        table->setItem(row, 2, new QTableWidgetItem(factor.bandText));
        if (normed) {
            table->setItem(
                row, 3,
                new QTableWidgetItem(factor.norm ? content::NormLine(*factor.norm) : QString()));
        }
    }
    table->resizeRowsToContents();
    table->setMinimumHeight(table->horizontalHeader()->height() +
                            table->verticalHeader()->length() + 2 * table->frameWidth());
    m_questionArea->layout()->addWidget(table);
    table->show();
    m_factorTable = table;
}

QTableWidget* AdministrationView::FactorTable() const {
    return m_factorTable;
}

ChoiceGroup* AdministrationView::CurrentChoiceGroup() const {
    return m_choiceGroup;
}

QTextEdit* AdministrationView::ResultView() const {
    return m_resultView;
}

int AdministrationView::QuestionNumber() const {
    return m_administration->QuestionNumber();
}

int AdministrationView::QuestionTotal() const {
    return m_administration->QuestionTotal();
}

void AdministrationView::SetMainHandler(Handler handler) {
    QObject::disconnect(m_mainConnection);
    m_mainConnection = connect(m_mainButton, &QPushButton::clicked, this, [this, handler] {
        RunGuarded([this, handler] { (this->*handler)(); });
    });
}

void AdministrationView::CreateShortcuts() {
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

void AdministrationView::EnableShortcuts(bool on) {
    for (QShortcut* shortcut : m_shortcuts) {
        shortcut->setEnabled(on);
    }
}

void AdministrationView::PickByKey(int position) {
    if (m_choiceGroup != nullptr) {
        m_choiceGroup->Pick(position - 1);
    }
}

void AdministrationView::StepByKey() {
    // Enter on another focused push button ("退出测试") means that button, as it does anywhere.
    auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
    QPushButton* button = focused != nullptr ? focused : m_mainButton;
    if (button->isVisible() && button->isEnabled()) {
        button->click();
    }
}

}  // namespace lucen::app
