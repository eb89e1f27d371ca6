/*
 * Lets the user define assessment plans, each joining a roster, groups, scales and a period, and
 * shows who has been tested and how the groups scored. Reload reads rosters and plans from the
 * database and passes the selected plan to ShowPlan, which copies it to m_editing and fills the
 * form. From there ShowCompletion gathers the sittings and works out the completion,
 * FillStatisticsChoices offers scales and groups, and ShowStatistics builds the report that the
 * tables, charts and exports share. Tables and exports work from m_editing, not from unsaved form
 * fields, while SavePlan reads the form, stores the plan and reloads. Changes to stored data and
 * exports are entered in the audit log.
 */
#include <lucen/app/error_display.h>
#include <lucen/app/message_boxes.h>
#include <lucen/app/plan_window.h>
#include <lucen/content/catalogue.h>
#include <lucen/records/audit_log.h>
#include <lucen/records/error.h>
#include <lucen/records/plan_store.h>
#include <lucen/records/records_database.h>
#include <lucen/records/report.h>

#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScrollArea>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QUuid>
#include <QVBoxLayout>
#include <algorithm>
#include <initializer_list>
#include <map>
#include <set>

namespace lucen::app {

namespace {

// Holds the one chooser shared by all plan windows. It is returned by reference so that
// SetOpenFileChooser can replace it, and it starts empty, which makes ChooseOpenFile use Qt's file
// dialog.
OpenFileChooser& Chooser() {
    static OpenFileChooser chooser;
    return chooser;
}

// Qt's dialog gives an empty string when cancelled, and the import button treats an empty path as
// nothing to do. A chooser that is set in its place should answer a cancel the same way.
QString ChooseOpenFile(QWidget* parent, const QString& caption, const QString& filter) {
    if (Chooser()) {
        return Chooser()(parent, caption, filter);
    }
    return QFileDialog::getOpenFileName(parent, caption, QString(), filter);
}

// Item data role under which Reload stores a scale's id. ShowPlan and SavePlan read it to match
// items with a plan's scales, since names need not be unique or stay the same.
constexpr int kScaleIdRole = Qt::UserRole + 1;
// Limit on the problem lines ImportRoster lists. A roster with 25 problems gives 20 lines and one
// more saying that 5 others exist.
constexpr int kShownProblems = 20;

// The buddy gives the label's mnemonic a target: pressing Alt with the marked letter moves the
// focus to that widget.
QLabel* Caption(const QString& text, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}

// Date fields pick from a calendar and start at today.
void ShowDaysFromToday(std::initializer_list<QDateEdit*> edits) {
    for (QDateEdit* edit : edits) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        edit->setDate(QDate::currentDate());
    }
}

// Replaces the whole content of a table, header included. An empty header with no rows leaves the
// table blank, which ShowCompletion uses when there is nothing to show. The table owns the items
// it is given and deletes them when they are replaced.
void Fill(QTableWidget* table, const QStringList& header, const std::vector<QStringList>& rows) {
    table->clear();
    table->setColumnCount(static_cast<int>(header.size()));
    table->setHorizontalHeaderLabels(header);
    table->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const QStringList& cells = rows[static_cast<std::size_t>(r)];
        for (int c = 0; c < cells.size(); ++c) {
            table->setItem(r, c, new QTableWidgetItem(cells[c]));
        }
    }
    table->resizeColumnsToContents();
}

QString RosterFormats() {
    return records::kCanReadXlsx
               ? PlanWindow::tr(
                     "CSV（UTF-8 或 GBK）或 Excel 工作簿：编号、姓名、性别、出生日期、分组")
               : PlanWindow::tr("CSV（UTF-8 或 GBK）：编号、姓名、性别、出生日期、分组");
}

}  // namespace

// Replaces the chooser for every plan window from the next call on. Passing an empty one brings
// Qt's own dialog back.
void SetOpenFileChooser(OpenFileChooser chooser) {
    Chooser() = std::move(chooser);
}

// Creates the widgets, lays them out, connects them and then loads the data. The order matters:
// initial dates are set before the signals are connected, so they start no statistics while the
// window is half built, and Reload comes last because it needs all widgets in place.
PlanWindow::PlanWindow(records::RecordsDatabase& database, const QString& contentPath,
                       QWidget* parent, OpenSittings openSittings)
    : QWidget(parent, Qt::Window),
      m_database(database),
      m_contentPath(contentPath),
      m_openSittings(std::move(openSittings)),
      m_planList(new QListWidget(this)),
      m_name(new QLineEdit(this)),
      m_roster(new QComboBox(this)),
      m_groups(new QLineEdit(this)),
      m_scales(new QListWidget(this)),
      m_from(new QDateEdit(this)),
      m_to(new QDateEdit(this)),
      m_deleteButton(new QPushButton(tr("删除计划(&D)"), this)),
      m_summary(new QLabel(this)),
      m_completion(new QTableWidget(this)),
      m_missing(new QTableWidget(this)),
      m_people(new QTableWidget(this)),
      m_exportButton(new QPushButton(tr("导出未测名单(&X)…"), this)),
      m_statsScale(new QComboBox(this)),
      m_statsGroup(new QComboBox(this)),
      m_statsFrom(new QDateEdit(this)),
      m_statsTo(new QDateEdit(this)),
      m_statsTable(new QTableWidget(this)),
      m_bandChart(new QLabel(this)),
      m_meanChart(new QLabel(this)),
      m_statsCsvButton(new QPushButton(tr("导出统计 CSV(&V)…"), this)),
      m_statsPdfButton(new QPushButton(tr("导出统计 PDF(&F)…"), this)) {
    setObjectName(QStringLiteral("planWindow"));
    setWindowTitle(tr("测评计划"));
    // Closing the window deletes it, so it must be created with new, and a pointer kept elsewhere
    // dangles after the close unless it is a guarded one.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(1100, 720);

    auto* left = new QWidget(this);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    m_planList->setObjectName(QStringLiteral("planList"));
    m_planList->setAccessibleName(tr("测评计划"));
    leftLayout->addWidget(Caption(tr("计划(&P)："), m_planList, left));
    leftLayout->addWidget(m_planList, 1);
    auto* newButton = new QPushButton(tr("新建计划(&N)"), left);
    newButton->setObjectName(QStringLiteral("newPlanButton"));
    m_deleteButton->setObjectName(QStringLiteral("deletePlanButton"));
    auto* importButton = new QPushButton(tr("导入名单(&I)…"), left);
    importButton->setObjectName(QStringLiteral("importRosterButton"));
    importButton->setToolTip(RosterFormats());
    importButton->setAccessibleDescription(RosterFormats());
    leftLayout->addWidget(newButton);
    leftLayout->addWidget(m_deleteButton);
    leftLayout->addWidget(importButton);
    auto* removeRosterButton = new QPushButton(tr("删除名单(&R)…"), left);
    removeRosterButton->setObjectName(QStringLiteral("removeRosterButton"));
    removeRosterButton->setToolTip(tr("删除“名单”框中选中的名单"));
    leftLayout->addWidget(removeRosterButton);

    auto* editor = new QWidget(this);
    auto* form = new QFormLayout(editor);
    m_name->setObjectName(QStringLiteral("planNameEdit"));
    m_name->setAccessibleName(tr("计划名称"));
    m_roster->setObjectName(QStringLiteral("planRosterCombo"));
    m_roster->setAccessibleName(tr("名单"));
    m_groups->setObjectName(QStringLiteral("planGroupsEdit"));
    m_groups->setAccessibleName(tr("分组"));
    m_groups->setPlaceholderText(tr("留空为整个名单；多个分组以“;”分隔，如 信息学院/2024级"));
    m_scales->setObjectName(QStringLiteral("planScalesList"));
    m_scales->setAccessibleName(tr("计划中的量表，空格键选中或取消"));
    m_scales->setMaximumHeight(90);
    ShowDaysFromToday({m_from, m_to});
    m_from->setObjectName(QStringLiteral("planFromDate"));
    m_from->setAccessibleName(tr("开始日期"));
    m_to->setObjectName(QStringLiteral("planToDate"));
    m_to->setAccessibleName(tr("结束日期"));
    auto* saveButton = new QPushButton(tr("保存计划(&S)"), editor);
    saveButton->setObjectName(QStringLiteral("savePlanButton"));
    form->addRow(Caption(tr("名称(&M)："), m_name, editor), m_name);
    form->addRow(Caption(tr("名单(&L)："), m_roster, editor), m_roster);
    form->addRow(Caption(tr("分组(&G)："), m_groups, editor), m_groups);
    form->addRow(Caption(tr("量表(&C)："), m_scales, editor), m_scales);
    form->addRow(Caption(tr("开始日期(&B)："), m_from, editor), m_from);
    form->addRow(Caption(tr("结束日期(&E)："), m_to, editor), m_to);
    form->addRow(QString(), saveButton);

    auto* page = new QWidget(this);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->addWidget(editor);
    m_summary->setObjectName(QStringLiteral("completionSummary"));
    m_summary->setTextFormat(Qt::PlainText);
    pageLayout->addWidget(m_summary);
    m_completion->setObjectName(QStringLiteral("completionTable"));
    m_completion->setAccessibleName(tr("按分组的完成情况：已测人数/应测人数"));
    m_missing->setObjectName(QStringLiteral("missingTable"));
    m_missing->setAccessibleName(tr("尚未完成的受测者与量表"));
    m_people->setObjectName(QStringLiteral("planPeopleTable"));
    m_people->setAccessibleName(tr("计划中的每个人：各量表已测或未测"));
    for (QTableWidget* table : {m_completion, m_missing, m_people}) {
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->verticalHeader()->hide();
        table->horizontalHeader()->setStretchLastSection(true);
    }
    auto* tabs = new QTabWidget(page);
    tabs->setObjectName(QStringLiteral("planTabs"));
    auto* completionPage = new QWidget(tabs);
    auto* completionLayout = new QVBoxLayout(completionPage);
    completionLayout->addWidget(Caption(tr("完成情况(&T)："), m_completion, completionPage));
    completionLayout->addWidget(m_completion, 1);
    completionLayout->addWidget(Caption(tr("未测名单(&U)："), m_missing, completionPage));
    completionLayout->addWidget(m_missing, 1);
    m_exportButton->setObjectName(QStringLiteral("exportMissingButton"));
    completionLayout->addWidget(m_exportButton, 0, Qt::AlignRight);
    tabs->addTab(completionPage, tr("完成情况(&W)"));
    tabs->addTab(m_people, tr("每人完成情况(&H)"));

    auto* statsPage = new QWidget(tabs);
    auto* statsLayout = new QVBoxLayout(statsPage);
    auto* choices = new QHBoxLayout;
    m_statsScale->setObjectName(QStringLiteral("statisticsScaleCombo"));
    m_statsScale->setAccessibleName(tr("统计的量表"));
    m_statsGroup->setObjectName(QStringLiteral("statisticsGroupCombo"));
    m_statsGroup->setAccessibleName(tr("统计的分组，与其下各组比较"));
    choices->addWidget(Caption(tr("量表(&A)："), m_statsScale, statsPage));
    choices->addWidget(m_statsScale, 1);
    choices->addWidget(Caption(tr("分组(&O)："), m_statsGroup, statsPage));
    choices->addWidget(m_statsGroup, 2);
    // Any days, not only the plan's: the same people's sittings of another term compare.
    ShowDaysFromToday({m_statsFrom, m_statsTo});
    m_statsFrom->setObjectName(QStringLiteral("statisticsFromDate"));
    m_statsFrom->setAccessibleName(tr("统计的开始日期"));
    m_statsTo->setObjectName(QStringLiteral("statisticsToDate"));
    m_statsTo->setAccessibleName(tr("统计的结束日期"));
    choices->addWidget(Caption(tr("自(&Q)："), m_statsFrom, statsPage));
    choices->addWidget(m_statsFrom);
    choices->addWidget(Caption(tr("至(&Z)："), m_statsTo, statsPage));
    choices->addWidget(m_statsTo);
    statsLayout->addLayout(choices);
    m_statsTable->setObjectName(QStringLiteral("statisticsTable"));
    m_statsTable->setAccessibleName(tr("各组的人次、平均分、标准差、中位数、各结果段人次与警示"));
    m_statsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_statsTable->verticalHeader()->hide();
    statsLayout->addWidget(Caption(tr("统计表(&Y)："), m_statsTable, statsPage));
    statsLayout->addWidget(m_statsTable, 1);
    // The charts are pixmaps in labels and may be taller than the room left for them, so they
    // scroll. ShowStatistics relies on this nesting to find the visible width.
    auto* scroll = new QScrollArea(statsPage);
    scroll->setWidgetResizable(true);
    auto* charts = new QWidget(scroll);
    auto* chartsLayout = new QVBoxLayout(charts);
    m_bandChart->setObjectName(QStringLiteral("bandChart"));
    m_meanChart->setObjectName(QStringLiteral("meanChart"));
    chartsLayout->addWidget(m_bandChart);
    chartsLayout->addWidget(m_meanChart);
    chartsLayout->addStretch(1);
    scroll->setWidget(charts);
    statsLayout->addWidget(scroll, 1);
    auto* statsButtons = new QHBoxLayout;
    statsButtons->addStretch(1);
    m_statsCsvButton->setObjectName(QStringLiteral("statisticsCsvButton"));
    m_statsPdfButton->setObjectName(QStringLiteral("statisticsPdfButton"));
    statsButtons->addWidget(m_statsCsvButton);
    statsButtons->addWidget(m_statsPdfButton);
    statsLayout->addLayout(statsButtons);
    tabs->addTab(statsPage, tr("团体统计(&K)"));
    pageLayout->addWidget(tabs, 2);

    auto* splitter = new QSplitter(this);
    splitter->addWidget(left);
    splitter->addWidget(page);
    splitter->setStretchFactor(1, 3);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(splitter);

    connect(m_planList, &QListWidget::currentRowChanged, this,
            [this](int row) { RunGuarded([this, row] { ShowPlan(row); }); });
    connect(newButton, &QPushButton::clicked, this, Guarded([this] {
                // Blocking the signal keeps setCurrentRow from running ShowPlan through the
                // connection above. The direct call then runs exactly once, also when no row was
                // selected and the signal would not have come at all.
                const QSignalBlocker block(m_planList);
                m_planList->setCurrentRow(-1);
                ShowPlan(-1);
                m_name->setFocus();
            }));
    connect(m_deleteButton, &QPushButton::clicked, this, Guarded([this] {
                const int row = m_planList->currentRow();
                if (row < 0 ||
                    !Boxes().ConfirmDestructive(
                        tr("删除计划"), tr("删除计划“%1”？名单与测试记录不受影响。")
                                            .arg(m_plans[static_cast<std::size_t>(row)].name))) {
                    return;
                }
                // The id is copied because Reload replaces m_plans. A log entry is written only if
                // something was really removed, and Reload with an empty id then selects the first
                // remaining plan.
                const QString id = m_plans[static_cast<std::size_t>(row)].id;
                if (records::RemoveKept(m_database, id)) {
                    records::Audit(m_database, records::AuditAction::RemovePlan, id);
                }
                Reload({});
            }));
    connect(importButton, &QPushButton::clicked, this, Guarded([this] {
                const QString path = ChooseOpenFile(
                    this, tr("导入名单"),
                    records::kCanReadXlsx ? tr("名单 (*.csv *.xlsx);;CSV 文件 (*.csv)")
                                          : tr("CSV 文件 (*.csv)"));
                if (!path.isEmpty()) {
                    ImportRoster(path);
                }
            }));
    connect(removeRosterButton, &QPushButton::clicked, this, Guarded([this] { RemoveRoster(); }));
    connect(saveButton, &QPushButton::clicked, this, Guarded([this] { SavePlan(); }));
    connect(m_exportButton, &QPushButton::clicked, this, Guarded([this] { ExportMissing(); }));
    connect(m_statsCsvButton, &QPushButton::clicked, this,
            Guarded([this] { ExportStatisticsCsv(); }));
    connect(m_statsPdfButton, &QPushButton::clicked, this,
            Guarded([this] { ExportStatisticsPdf(); }));
    // Each choice recomputes the statistics at once. Code that sets these four widgets itself
    // blocks their signals and calls ShowStatistics when all of them are consistent.
    for (QComboBox* combo : {m_statsScale, m_statsGroup}) {
        connect(combo, &QComboBox::currentIndexChanged, this,
                [this] { RunGuarded([this] { ShowStatistics(); }); });
    }
    for (QDateEdit* edit : {m_statsFrom, m_statsTo}) {
        connect(edit, &QDateEdit::dateChanged, this,
                [this] { RunGuarded([this] { ShowStatistics(); }); });
    }
    // A plain QWidget window does not close on Escape as a QDialog does, so the shortcut provides
    // it.
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);

    Reload({});
    m_planList->setFocus();
}

// Reads rosters and plans anew and rebuilds the lists that depend on them. It selects the plan
// with the given id, or the first plan when the id is empty. If the id is not found, no row is
// selected and ShowPlan starts a new plan. The form is filled again from the stored plan, and
// pointers from RosterOf are no longer valid afterwards.
void PlanWindow::Reload(const QString& selectPlan) {
    m_rosters = records::LoadRosters(m_database);
    m_plans = records::LoadPlans(m_database);
    {
        const QSignalBlocker block(m_roster);
        m_roster->clear();
        for (const records::Roster& r : m_rosters) {
            m_roster->addItem(tr("%1（%2 人）").arg(r.name).arg(r.people.size()), r.id);
        }
    }
    // Every scale of the catalogue, then those that have sittings and those of the plans even
    // when the catalogue no longer has them.
    std::set<qint64> seen;
    {
        const QSignalBlocker block(m_scales);
        m_scales->clear();
        // The first name given for an id wins, and later ones are ignored. If the catalogue and a
        // plan both have scale 7 under different names, the catalogue's name is listed, and
        // SavePlan stores that name when the plan is saved next.
        auto add = [this, &seen](qint64 id, const QString& name) {
            if (!seen.insert(id).second) {
                return;
            }
            auto* item = new QListWidgetItem(name, m_scales);
            item->setData(kScaleIdRole, QVariant::fromValue(id));
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
        };
        if (!m_contentPath.isEmpty()) {
            try {
                for (const content::CatalogueScale& scale :
                     content::CatalogueScales(m_contentPath)) {
                    add(scale.id, scale.name);
                }
            } catch (const std::exception&) {
                // Content that cannot be read (replaced, or not there): the scales below stay.
            }
        }
        for (const auto& [id, name] : m_database.Scales()) {
            add(id, name);
        }
        for (const records::Plan& plan : m_plans) {
            for (const records::Plan::Scale& s : plan.scales) {
                add(s.id, s.name);
            }
        }
    }
    int select = -1;
    {
        // Clearing and refilling the list would emit row changes and show plans while it is
        // incomplete. With the signals blocked, ShowPlan has to be called by hand below.
        const QSignalBlocker block(m_planList);
        m_planList->clear();
        for (std::size_t i = 0; i < m_plans.size(); ++i) {
            const records::Plan& p = m_plans[i];
            m_planList->addItem(
                tr("%1　%2 至 %3")
                    .arg(p.name, p.from.toString(Qt::ISODate), p.to.toString(Qt::ISODate)));
            // With an empty id the first plan matches, and select >= 0 then stops later ones from
            // replacing it. With an id given, just the plan that has it matches.
            if (p.id == selectPlan || (selectPlan.isEmpty() && select < 0)) {
                select = static_cast<int>(i);
            }
        }
        m_planList->setCurrentRow(select);
    }
    ShowPlan(select);
}

// Makes the plan at this position the one being edited. A position outside m_plans, such as the -1
// of an empty selection, starts a new plan, recognised everywhere by its empty id until SavePlan
// gives it one.
void PlanWindow::ShowPlan(int index) {
    m_deleteButton->setEnabled(index >= 0);
    if (index < 0 || index >= static_cast<int>(m_plans.size())) {
        m_editing = records::Plan{};
        m_editing.from = QDate::currentDate();
        // The end date is the same day of the next month, or that month's last day if it is
        // shorter: 31 January leads to 28 or 29 February.
        m_editing.to = QDate::currentDate().addMonths(1);
    } else {
        m_editing = m_plans[static_cast<std::size_t>(index)];
    }
    m_name->setText(m_editing.name);
    // A new plan, or one whose roster is gone, gets the first roster in the box, and -1 if there
    // are none. This sets just the box: m_editing keeps its rosterId, so ShowCompletion still
    // reports a lost roster.
    const int roster = m_roster->findData(m_editing.rosterId);
    m_roster->setCurrentIndex(roster >= 0 ? roster : (m_roster->count() > 0 ? 0 : -1));
    // Joined with a separator that SavePlan splits at, and the extra space is trimmed there, so
    // saving an untouched field gives the same groups.
    m_groups->setText(m_editing.groups.join(QStringLiteral("; ")));
    std::set<qint64> chosen;
    for (const records::Plan::Scale& s : m_editing.scales) {
        chosen.insert(s.id);
    }
    // Every item is set, not just the chosen ones, because the checks of the plan shown before are
    // still there.
    for (int i = 0; i < m_scales->count(); ++i) {
        QListWidgetItem* item = m_scales->item(i);
        item->setCheckState(chosen.contains(item->data(kScaleIdRole).toLongLong()) ? Qt::Checked
                                                                                   : Qt::Unchecked);
    }
    // Gives the list a current item, so that the space key has something to check as soon as the
    // list gets the focus.
    if (m_scales->count() > 0 && m_scales->currentRow() < 0) {
        m_scales->setCurrentRow(0);
    }
    m_from->setDate(m_editing.from);
    m_to->setDate(m_editing.to);
    ShowCompletion();
}

// The pointer leads into m_rosters and holds until the next Reload. It is null when the plan's
// roster has been removed, which callers must check.
const records::Roster* PlanWindow::RosterOf(const records::Plan& plan) const {
    for (const records::Roster& r : m_rosters) {
        if (r.id == plan.rosterId) {
            return &r;
        }
    }
    return nullptr;
}

// Collects the sittings of the plan's scales that ended within its period, whoever took them; the
// roster is applied later by the callers. If m_openSittings is set and gives a list, that list is
// the source and the database is not asked. If it is unset or gives nothing, the database is read.
// ShowStatistics also calls this with a copy of the plan that has other days.
std::vector<records::Sitting> PlanWindow::SittingsOf(const records::Plan& plan) const {
    std::set<qint64> scales;
    for (const records::Plan::Scale& scale : plan.scales) {
        scales.insert(scale.id);
    }
    const records::PlanPeriod period(plan);
    std::vector<records::Sitting> sittings;
    if (m_openSittings) {
        if (std::optional<std::vector<records::Sitting>> open = m_openSittings()) {
            for (records::Sitting& s : *open) {
                if (scales.contains(s.scaleId) && period.Holds(s.finishedUtc)) {
                    // The sittings can be moved out because the list belongs to this call and is
                    // dropped right after.
                    sittings.push_back(std::move(s));
                }
            }
            return sittings;
        }
    }
    // The list entries carry the person, score, band and alerts: whole sittings only for
    // entries written before they carried the person.
    QStringList older;
    std::vector<std::size_t> at;
    // One query for each scale. The ids come from a set, so a scale listed twice in the plan does
    // not bring its sittings in twice.
    for (const qint64 scale : scales) {
        records::SittingFilter filter;
        filter.scaleId = scale;
        // A day early and late: the plan's days are local, the filter's times UTC.
        if (plan.from.isValid()) {
            // At UTC+8 a plan starting on 1 September begins at 16:00 UTC on 31 August, and the
            // filter asks from 16:00 on 30 August. The wider range lets in sittings outside the
            // plan, which period.Holds drops below.
            filter.fromUtc = plan.from.startOfDay().toUTC().addDays(-1);
        }
        if (plan.to.isValid()) {
            // The last day counts in full, so the limit is taken from the start of the day after
            // it. At UTC+8, 30 September ends at 16:00 UTC that day, and the extra day moves the
            // filter to 16:00 on 1 October.
            filter.toUtc = plan.to.addDays(1).startOfDay().toUTC().addDays(1);
        }
        for (records::Sitting& s : m_database.Page(filter, {}, 0, -1, false)) {
            if (!period.Holds(s.finishedUtc)) {
                continue;
            }
            // An entry with a respondent text but no person details must be read whole, or it
            // could not be matched by them. Its position is noted before the push, when the size
            // of the vector equals the index the entry will get.
            if (s.person.IsEmpty() && !s.respondent.trimmed().isEmpty()) {
                older << s.id;
                at.push_back(sittings.size());
            }
            sittings.push_back(std::move(s));
        }
    }
    if (!older.isEmpty()) {
        QStringList unreadable;
        // Keyed by id, so neither the order nor the completeness of the answer matters. A sitting
        // that could not be read keeps its list entry instead of being lost or stopping the
        // display.
        std::map<QString, records::Sitting> whole;
        for (records::Sitting& s : m_database.FindAll(older, &unreadable)) {
            whole.emplace(s.id, std::move(s));
        }
        for (const std::size_t i : at) {
            if (auto it = whole.find(sittings[i].id); it != whole.end()) {
                sittings[i] = std::move(it->second);
            }
        }
    }
    return sittings;
}

// Fills the summary and the three completion tables for m_editing, then passes on to the
// statistics. Old results are cleared first, so neither the early return nor a failed read leaves
// another plan's sittings behind for the exports.
void PlanWindow::ShowCompletion() {
    m_shownCompletion = {};
    m_sittings.clear();
    m_statsSittings.clear();
    {
        // Changing the two dates one after the other would compute statistics for a mixed period.
        // They are set silently, and FillStatisticsChoices computes once at the end.
        const QSignalBlocker blockFrom(m_statsFrom);
        const QSignalBlocker blockTo(m_statsTo);
        m_statsFrom->setDate(m_editing.from);
        m_statsTo->setDate(m_editing.to);
    }
    // No roster means either a new plan or one whose roster was removed. The empty id tells the
    // two apart and picks the message.
    const records::Roster* roster = m_editing.id.isEmpty() ? nullptr : RosterOf(m_editing);
    if (roster == nullptr) {
        m_summary->setText(m_editing.id.isEmpty() ? tr("新计划：填写后保存。")
                                                  : tr("此计划的名单已不在。"));
        Fill(m_completion, {}, {});
        Fill(m_missing, {}, {});
        Fill(m_people, {}, {});
        m_exportButton->setEnabled(false);
        // Called without a roster too, so that the statistics of the plan shown before disappear
        // and their exports are switched off.
        FillStatisticsChoices(nullptr);
        return;
    }
    // Kept in a member because ShowStatistics uses the same sittings for days within the plan.
    m_sittings = SittingsOf(m_editing);
    m_shownCompletion = records::CompletionOf(m_editing, *roster, m_sittings);
    const records::Completion& c = m_shownCompletion;
    QStringList header{tr("分组"), tr("人数")};
    for (const records::Plan::Scale& s : m_editing.scales) {
        header << s.name;
    }
    std::vector<QStringList> rows;
    for (const records::Completion::Group& g : c.groups) {
        QStringList row{g.group.isEmpty() ? tr("（未分组）") : g.group, QString::number(g.people)};
        // The counts follow the order of the plan's scales, as the header does. If 12 of a group's
        // 30 people have taken a scale, its cell reads 12/30.
        for (int taken : g.taken) {
            row << tr("%1/%2").arg(taken).arg(g.people);
        }
        rows.push_back(row);
    }
    // The total row counts the plan's people directly instead of adding up the group rows, and the
    // same figures make up the summary line.
    QStringList total{tr("合计"), QString::number(c.people.size())};
    QStringList parts;
    for (std::size_t s = 0; s < m_editing.scales.size(); ++s) {
        total << tr("%1/%2").arg(c.taken[s]).arg(c.people.size());
        parts << tr("%1 已测 %2/%3")
                     .arg(m_editing.scales[s].name)
                     .arg(c.taken[s])
                     .arg(c.people.size());
    }
    rows.push_back(total);
    Fill(m_completion, header, rows);
    std::vector<QStringList> missing;
    for (const records::Completion::Missing& m : c.missing) {
        // Missing entries hold positions, person in the roster and scale in the plan. They make
        // sense only with the roster and the plan the completion was computed from.
        const records::RosterPerson& p = roster->people[m.person];
        missing.push_back({p.number, p.name, p.group, m_editing.scales[m.scale].name});
    }
    Fill(m_missing, {tr("编号"), tr("姓名"), tr("分组"), tr("量表")}, missing);
    QStringList peopleHeader{tr("编号"), tr("姓名"), tr("分组")};
    for (const records::Plan::Scale& s : m_editing.scales) {
        peopleHeader << s.name;
    }
    std::vector<QStringList> people;
    for (std::size_t p = 0; p < c.people.size(); ++p) {
        // Two steps of indexing: p counts the plan's people, and c.people[p] is that person's
        // place in the roster, which also has people outside the plan's groups. c.done goes by p.
        const records::RosterPerson& person = roster->people[c.people[p]];
        QStringList row{person.number, person.name, person.group};
        for (const bool done : c.done[p]) {
            row << (done ? tr("已测") : tr("未测"));
        }
        people.push_back(row);
    }
    Fill(m_people, peopleHeader, people);
    m_summary->setText(parts.isEmpty() ? tr("此计划没有量表。") : parts.join(tr("；")));
    m_exportButton->setEnabled(!c.missing.empty());
    FillStatisticsChoices(roster);
}

// Offers the plan's scales and the groups of its people, keeps the user's earlier choice where the
// new lists still have it, and then computes the statistics. Without a roster both boxes stay
// empty, which ShowStatistics takes as nothing to show.
void PlanWindow::FillStatisticsChoices(const records::Roster* roster) {
    {
        const QSignalBlocker blockScale(m_statsScale);
        const QSignalBlocker blockGroup(m_statsGroup);
        // Read before the boxes are cleared, since clearing them loses the current data.
        const QVariant scale = m_statsScale->currentData();
        const QVariant group = m_statsGroup->currentData();
        m_statsScale->clear();
        m_statsGroup->clear();
        if (roster != nullptr) {
            for (const records::Plan::Scale& s : m_editing.scales) {
                m_statsScale->addItem(s.name, QVariant::fromValue(s.id));
            }
            // Its data is an empty string, which reaches GroupReportOf as the group when everyone
            // is to be counted.
            m_statsGroup->addItem(tr("全部"), QString());
            QStringList groups;
            for (std::size_t i : m_shownCompletion.people) {
                // Adds a person's group and each group above it. The group 信息学院/2024级/1班 gives
                // that entry, then 信息学院/2024级, then 信息学院. Someone without a group adds nothing.
                // The repeats this makes are removed after the loop.
                QStringList levels = roster->people[i].group.split(u'/', Qt::SkipEmptyParts);
                for (; !levels.isEmpty(); levels.removeLast()) {
                    groups << levels.join(u'/');
                }
            }
            groups.removeDuplicates();
            groups.sort();
            for (const QString& g : groups) {
                m_statsGroup->addItem(g, g);
            }
        }
        // findData gives -1 for a choice that is no longer there, and max turns that into the
        // first entry.
        m_statsScale->setCurrentIndex(std::max(0, m_statsScale->findData(scale)));
        m_statsGroup->setCurrentIndex(std::max(0, m_statsGroup->findData(group)));
    }
    ShowStatistics();
}

// Computes m_report for the chosen scale, group and days and shows it as a table and two charts.
// The report is reset first, so if nothing can be computed it has no sittings and the export
// methods return at once.
void PlanWindow::ShowStatistics() {
    m_report = {};
    const records::Roster* roster = m_editing.id.isEmpty() ? nullptr : RosterOf(m_editing);
    const bool any = roster != nullptr && m_statsScale->currentIndex() >= 0;
    if (any) {
        // The plan's people and scales over the days chosen here.
        records::Plan days = m_editing;
        days.from = m_statsFrom->date();
        days.to = m_statsTo->date();
        // Days within the plan need no further read, since m_sittings covers them. For a plan of 1
        // to 30 September, choosing 5 to 20 September uses m_sittings again, while 1 March to 30
        // April calls SittingsOf.
        const bool within = days.from >= m_editing.from && days.to <= m_editing.to;
        if (within) {
            m_statsSittings.clear();
        } else {
            m_statsSittings = SittingsOf(days);
        }
        const qint64 scale = m_statsScale->currentData().toLongLong();
        m_report = records::GroupReportOf(
            records::PlanSittings(days, *roster, within ? m_sittings : m_statsSittings, scale),
            m_statsGroup->currentData().toString());
        // The report carries these itself, because the CSV and PDF are made from it alone.
        m_report.planName = m_editing.name;
        m_report.scaleName = m_statsScale->currentText();
        m_report.from = days.from;
        m_report.to = days.to;
    }
    const std::vector<QStringList> table =
        any ? records::GroupReportTable(m_report) : std::vector<QStringList>{};
    // The table's first row is the header and the rest are data. An empty table has no first row
    // to read, so both cases are told apart here.
    Fill(m_statsTable, table.empty() ? QStringList() : table.front(),
         table.empty() ? std::vector<QStringList>{}
                       : std::vector<QStringList>(table.begin() + 1, table.end()));
    // Without sittings the charts are hidden and the exports disabled, though the table may still
    // show its rows.
    const bool figures = any && m_report.overall.sittings > 0;
    for (QLabel* chart : {m_bandChart, m_meanChart}) {
        chart->clear();
        chart->setVisible(figures);
    }
    // As wide as the charts' area shows, so the figures beside the bars stay in sight.
    const int shown = m_bandChart->parentWidget()->parentWidget()->width() - 24;  // viewport
    // A narrow result, as before the window has been laid out, falls back to a fixed width. A
    // viewport of 700 gives 676, while one of 400 gives 376, which is below 480, so 900 is used.
    const int width = shown >= 480 ? shown : 900;
    if (figures) {
        m_bandChart->setPixmap(QPixmap::fromImage(records::BandChart(m_report, width)));
        QStringList bands;
        for (std::size_t b = 0; b < m_report.bands.size(); ++b) {
            bands
                << tr("%1 %2 人次").arg(m_report.bands[b].text).arg(m_report.overall.bandCounts[b]);
        }
        // The chart is a picture without text, so its figures are put into the accessible name for
        // screen readers. The mean chart below does the same.
        m_bandChart->setAccessibleName(tr("各结果段人次：%1").arg(bands.join(tr("，"))));
    }
    // A scale that hides its total has no means to compare.
    m_meanChart->setVisible(figures && m_report.overall.mean);
    if (figures && m_report.overall.mean) {
        m_meanChart->setPixmap(QPixmap::fromImage(records::MeanChart(m_report, width)));
        QStringList means;
        for (const records::GroupStatistics& g : m_report.byGroup) {
            // A group may lack a mean even though the overall one exists. Its name is then listed
            // without a figure.
            means << tr("%1 %2").arg(g.group,
                                     g.mean ? QString::number(*g.mean, 'f', 2) : QString());
        }
        m_meanChart->setAccessibleName(tr("各组平均分：%1").arg(means.join(tr("，"))));
    }
    m_statsCsvButton->setEnabled(figures);
    m_statsPdfButton->setEnabled(figures);
}

// Writes the report as ShowStatistics last built it, so the file agrees with the screen. It
// returns the path, or an empty string if there are no figures or no file was chosen, and throws
// RecordsError if the file cannot be written.
QString PlanWindow::ExportStatisticsCsv() {
    if (m_report.overall.sittings == 0) {
        return {};
    }
    const QString file = ChooseSaveFile(
        this, tr("导出统计 CSV"), tr("%1-%2-团体统计.csv").arg(m_editing.name, m_report.scaleName),
        tr("CSV 文件 (*.csv)"));
    if (file.isEmpty()) {
        return {};
    }
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failure at any
    // step leaves an existing file as it was. The access rights are narrowed before the data goes
    // in, and the log entry is reached only after a successful commit.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) ||
        !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        out.write(records::GroupReportCsv(m_report)) < 0 || !out.commit()) {
        throw records::RecordsError(file.toStdString() +
                                    ": cannot be written: " + out.errorString().toStdString());
    }
    records::Audit(m_database, records::AuditAction::ExportStatisticsCsv, m_editing.id);
    return file;
}

// The counterpart of the CSV export, with the same report and the same return values. The writing
// is left to WriteReportPdf, and the log entry follows it.
QString PlanWindow::ExportStatisticsPdf() {
    if (m_report.overall.sittings == 0) {
        return {};
    }
    const QString file = ChooseSaveFile(
        this, tr("导出统计 PDF"), tr("%1-%2-团体统计.pdf").arg(m_editing.name, m_report.scaleName),
        tr("PDF 文件 (*.pdf)"));
    if (file.isEmpty()) {
        return {};
    }
    records::WriteReportPdf(*records::GroupReportDocument(m_report), file);
    records::Audit(m_database, records::AuditAction::ExportStatisticsPdf, m_editing.id);
    return file;
}

// Imports all of a roster or nothing: a single problem in the file stops the import before
// anything is stored. The problems are listed with their places so that the user can correct them
// in one go, and false is returned.
bool PlanWindow::ImportRoster(const QString& path) {
    const records::RosterRead read = records::ReadRosterFile(path);
    if (!read.problems.empty()) {
        QStringList lines;
        for (const records::RosterProblem& p : read.problems) {
            // Reached when the limit is full and at least one problem is left, so exactly 20
            // problems get no closing line.
            if (lines.size() == kShownProblems) {
                lines << tr("……另有 %1 处").arg(read.problems.size() - kShownProblems);
                break;
            }
            // A negative column marks a problem of the whole row, and just the row number is given
            // then.
            const QString where = p.column < 0
                                      ? tr("第 %1 行").arg(p.row)
                                      : tr("第 %1 行 %2 列（%3）")
                                            .arg(p.row)
                                            .arg(records::ColumnLetters(p.column), p.header);
            using Kind = records::RosterProblem::Kind;
            switch (p.kind) {
                case Kind::Empty:
                    lines << tr("文件中没有表头。");
                    break;
                case Kind::NoNumberColumn:
                    lines << tr("%1：表头中没有“编号”列。").arg(where);
                    break;
                case Kind::MissingNumber:
                    lines << tr("%1：缺少编号。").arg(where);
                    break;
                case Kind::DuplicateNumber:
                    lines
                        << tr("%1：编号“%2”与第 %3 行重复。").arg(where, p.value).arg(p.earlierRow);
                    break;
                case Kind::BadDate:
                    lines << tr("%1：“%2”不是有效的出生日期。").arg(where, p.value);
                    break;
                case Kind::BadSex:
                    lines << tr("%1：性别“%2”应为男、女或未填。").arg(where, p.value);
                    break;
            }
        }
        Boxes().Error(tr("名单未导入"),
                      tr("“%1”有 %2 处错误，未导入任何人。请改正后再导入。")
                          .arg(QFileInfo(path).fileName())
                          .arg(read.problems.size()),
                      lines.join(u'\n'));
        return false;
    }
    // A new id each time, so importing the same file twice makes two rosters and leaves plans with
    // the first one. The name is the file's without its last suffix: 2024.autumn.csv becomes
    // 2024.autumn.
    records::Roster roster{QUuid::createUuid().toString(QUuid::WithoutBraces),
                           QFileInfo(path).completeBaseName(), QDateTime::currentDateTimeUtc(),
                           read.people};
    records::SaveRoster(m_database, roster);
    records::Audit(m_database, records::AuditAction::ImportRoster, roster.id);
    // Copied, because Reload assigns m_editing anew through ShowPlan.
    const QString keep = m_editing.id;
    Reload(keep);
    if (keep.isEmpty()) {
        m_roster->setCurrentIndex(m_roster->findData(roster.id));
    }
    Boxes().Inform(tr("名单已导入"),
                   tr("“%1”：已导入 %2 人。").arg(roster.name).arg(roster.people.size()));
    return true;
}

// Removes the roster selected in the form's box, which need not be the one saved with the plan. It
// returns false if no roster is selected or the user declines.
bool PlanWindow::RemoveRoster() {
    const QString id = m_roster->currentData().toString();
    const auto roster = std::find_if(m_rosters.begin(), m_rosters.end(),
                                     [&id](const records::Roster& r) { return r.id == id; });
    if (roster == m_rosters.end()) {
        return false;
    }
    // Counts the saved plans that use the roster, so that the question can warn about them. They
    // are not removed and show a message in place of their completion afterwards.
    int naming = 0;
    for (const records::Plan& plan : m_plans) {
        naming += plan.rosterId == id ? 1 : 0;
    }
    const QString question = naming == 0
                                 ? tr("删除名单“%1”（%2 人）？测试记录不受影响。")
                                       .arg(roster->name)
                                       .arg(roster->people.size())
                                 : tr("删除名单“%1”（%2 人）？有 %3 "
                                      "个计划用它，它们将不再显示完成情况。测试记录不受影响。")
                                       .arg(roster->name)
                                       .arg(roster->people.size())
                                       .arg(naming);
    if (!Boxes().ConfirmDestructive(tr("删除名单"), question)) {
        return false;
    }
    if (records::RemoveKept(m_database, id)) {
        records::Audit(m_database, records::AuditAction::RemoveRoster, id);
    }
    // Makes the roster iterator invalid, so it must come after the last use of roster.
    Reload(m_editing.id);
    return true;
}

// Builds the plan from the form in a copy of m_editing, so a rejected form leaves the plan being
// edited, and the tables made from it, unchanged. It returns true once the plan is stored.
bool PlanWindow::SavePlan() {
    records::Plan plan = m_editing;
    plan.name = m_name->text().simplified();
    plan.rosterId = m_roster->currentData().toString();
    plan.groups.clear();
    // Both the ASCII and the full-width semicolon separate groups. Levels are trimmed and empty
    // ones dropped, so " 信息学院 / 2024级/；;" gives the single group 信息学院/2024级. If nothing remains,
    // the list is empty and the plan covers the whole roster.
    for (const QString& group :
         m_groups->text().split(QRegularExpression(QStringLiteral("[;；]")))) {
        QStringList levels;
        for (const QString& level : group.split(u'/')) {
            if (!level.trimmed().isEmpty()) {
                levels << level.trimmed();
            }
        }
        if (!levels.isEmpty()) {
            plan.groups << levels.join(u'/');
        }
    }
    plan.scales.clear();
    for (int i = 0; i < m_scales->count(); ++i) {
        const QListWidgetItem* item = m_scales->item(i);
        if (item->checkState() == Qt::Checked) {
            plan.scales.push_back({item->data(kScaleIdRole).toLongLong(), item->text()});
        }
    }
    plan.from = m_from->date();
    plan.to = m_to->date();
    QString problem;
    // The first problem found is the one reported. A plan that starts and ends on the same day is
    // accepted.
    if (plan.name.isEmpty()) {
        problem = tr("请填写计划名称。");
    } else if (plan.rosterId.isEmpty()) {
        problem = tr("请先导入名单，再为计划选择名单。");
    } else if (plan.scales.empty()) {
        problem = tr("请至少选中一个量表（空格键选中）。");
    } else if (plan.to < plan.from) {
        problem = tr("结束日期早于开始日期。");
    }
    if (!problem.isEmpty()) {
        Boxes().Error(tr("计划未保存"), problem);
        return false;
    }
    // A new plan gets its id here, after the checks, so a rejected one remains new. An existing
    // plan keeps its id, and Reload uses it to select the plan again.
    if (plan.id.isEmpty()) {
        plan.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    }
    records::SavePlan(m_database, plan);
    Reload(plan.id);
    m_planList->setFocus();
    return true;
}

// Exports the untested people of the plan as shown, not of unsaved changes in the form. It returns
// the path, or an empty string if the roster is gone, nobody is missing or no file was chosen. The
// missing entries point into the roster, so both must come from the same load.
QString PlanWindow::ExportMissing() {
    const records::Roster* roster = RosterOf(m_editing);
    if (roster == nullptr || m_shownCompletion.missing.empty()) {
        return {};
    }
    const QString file =
        ChooseSaveFile(this, tr("导出未测名单"), tr("%1-未测名单.csv").arg(m_editing.name),
                       tr("CSV 文件 (*.csv)"));
    if (file.isEmpty()) {
        return {};
    }
    // The steps run in this order and stop at the first that fails. Without a commit QSaveFile
    // drops its temporary file, and the exception keeps the log entry below from being written.
    QSaveFile out(file);
    // Names and numbers: for the owner's eyes only, as the records are.
    if (!out.open(QIODevice::WriteOnly) ||
        !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        out.write(records::MissingCsv(m_editing, *roster, m_shownCompletion)) < 0 ||
        !out.commit()) {
        throw records::RecordsError(file.toStdString() +
                                    ": cannot be written: " + out.errorString().toStdString());
    }
    records::Audit(m_database, records::AuditAction::ExportMissing, m_editing.id);
    return file;
}

}  // namespace lucen::app
