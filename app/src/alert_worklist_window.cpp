/*
 * Shows the alert worklist as a table with the history of the current row, and lets the user move
 * that entry to a new status. Data flows one way: Reload fills m_all from the records, Refilter
 * copies the matching entries into the model, and ShowSelected redraws the history and the form
 * from the current row. ChangeSelected writes to the database and then starts again at Reload, so
 * the list is not patched in place. The table selection is the shared state that ties these steps
 * together.
 */
#include <lucen/app/alert_panel.h>
#include <lucen/app/alert_worklist_window.h>
#include <lucen/app/error_display.h>
#include <lucen/content/alert_level.h>
#include <lucen/records/records_database.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace lucen::app {

namespace {

// A name that AlertLevelFromName does not know counts as red, so an unreadable level is shown at
// its most urgent rather than hidden. The UTF-8 bytes need a named variable because the
// string_view only points into them.
content::AlertLevel LevelOf(const QString& name) {
    const QByteArray utf8 = name.toUtf8();
    return content::AlertLevelFromName(std::string_view(utf8.constData(), utf8.size()))
        .value_or(content::AlertLevel::Red);
}

QString Local(const QDateTime& utc) {
    return utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

}  // namespace

// The label for New comes after the switch and so also serves a value outside the listed cases.
QString StatusText(records::AlertStatus status) {
    switch (status) {
        case records::AlertStatus::Contacted:
            return QObject::tr("已联系");
        case records::AlertStatus::Referred:
            return QObject::tr("已转介");
        case records::AlertStatus::Closed:
            return QObject::tr("已关闭");
        case records::AlertStatus::New:
            break;
    }
    return QObject::tr("新");
}

// The vector is swapped inside a model reset, which makes every earlier index of this model
// invalid. Callers that want to keep a selection must remember the sitting id, as Refilter does.
void WorklistModel::SetEntries(std::vector<records::WorklistEntry> entries) {
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
}

// Searches from the top and returns the first match, or -1 when the sitting is not among the shown
// rows.
int WorklistModel::RowOf(const QString& sittingId) const {
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].sitting.id == sittingId) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// A table has no children, so a valid parent has zero rows; only the invalid root index has
// entries.
int WorklistModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_entries.size());
}

int WorklistModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant WorklistModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    // The reference points into m_entries and holds only until the next SetEntries.
    const records::WorklistEntry& e = m_entries[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        switch (index.column()) {
            case TimeColumn:
                return Local(e.sitting.finishedUtc);
            case RespondentColumn:
                return records::RespondentShown(e.sitting.respondent);
            case ScaleColumn:
                return e.sitting.scaleName;
            case LevelColumn:
                return e.level;
            case AlertColumn:
                // An entry without alert texts still gets a placeholder, so its cell is not blank.
                return e.sitting.alerts.isEmpty() ? tr("（有警示）")
                                                  : e.sitting.alerts.join(QStringLiteral("；"));
            case StatusColumn:
                return StatusText(e.status);
            default:
                break;
        }
    }
    // The cell joins the alerts on one line and may be cut off; the tool tip gives each alert its
    // own line.
    if (role == Qt::ToolTipRole && index.column() == AlertColumn) {
        return e.sitting.alerts.join(u'\n');
    }
    // The level cell is bold and coloured in every row, the status cell only while the entry is
    // unhandled. Both use the colour of the entry's level, so once the entry is handled its status
    // falls back to plain text.
    if (index.column() == LevelColumn ||
        (index.column() == StatusColumn && IsUnhandled(e.status))) {
        if (role == Qt::ForegroundRole) {
            return AlertLevelColour(LevelOf(e.level));
        }
        if (role == Qt::FontRole) {
            QFont font;
            font.setBold(true);
            return font;
        }
    }
    return {};
}

QVariant WorklistModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    switch (section) {
        case TimeColumn:
            return tr("时间");
        case RespondentColumn:
            return tr("受测者");
        case ScaleColumn:
            return tr("量表");
        case LevelColumn:
            return tr("级别");
        case AlertColumn:
            return tr("警示");
        case StatusColumn:
            return tr("状态");
        default:
            break;
    }
    return {};
}

AlertWorklistWindow::AlertWorklistWindow(records::RecordsDatabase& database, QWidget* parent,
                                         OpenAlerts open)
    : QWidget(parent, Qt::Window), m_database(database), m_open(std::move(open)) {
    setObjectName(QStringLiteral("alertWorklistWindow"));
    setWindowTitle(tr("预警处理"));
    // Closing the window also destroys it, so a pointer kept elsewhere must not be used after
    // that.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(900, 560);
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    m_unhandledOnly = new QCheckBox(tr("未处理"), this);
    m_unhandledOnly->setObjectName(QStringLiteral("unhandledOnly"));
    m_unhandledOnly->setToolTip(tr("只列出还没有人处理的预警"));
    top->addWidget(m_unhandledOnly);
    m_personLabel = new QLabel(this);
    m_personLabel->setObjectName(QStringLiteral("worklistPerson"));
    m_personLabel->hide();
    top->addWidget(m_personLabel);
    top->addStretch(1);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("worklistStatus"));
    top->addWidget(m_status);
    layout->addLayout(top);

    m_model = new WorklistModel(this);
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("worklistTable"));
    m_table->setAccessibleName(tr("预警列表"));
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the table instead of walking through its cells; the tab order set below depends
    // on it.
    m_table->setTabKeyNavigation(false);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(WorklistModel::AlertColumn,
                                                      QHeaderView::Stretch);
    m_table->setColumnWidth(WorklistModel::TimeColumn, 140);
    m_table->setColumnWidth(WorklistModel::ScaleColumn, 180);
    layout->addWidget(m_table, 3);

    auto* history = new QLabel(tr("处理记录(&H)："), this);
    m_history = new QPlainTextEdit(this);
    m_history->setObjectName(QStringLiteral("worklistHistory"));
    m_history->setAccessibleName(tr("处理记录"));
    m_history->setReadOnly(true);
    m_history->setTabChangesFocus(true);
    history->setBuddy(m_history);
    layout->addWidget(history);
    layout->addWidget(m_history, 1);

    auto* form = new QFormLayout;
    m_next = new QComboBox(this);
    m_next->setObjectName(QStringLiteral("nextStatusCombo"));
    m_next->setAccessibleName(tr("新的状态"));
    form->addRow(tr("新的状态(&S)："), m_next);
    m_note = new QPlainTextEdit(this);
    m_note->setObjectName(QStringLiteral("statusNote"));
    m_note->setAccessibleName(tr("备注"));
    m_note->setTabChangesFocus(true);
    m_note->setMaximumHeight(80);
    form->addRow(tr("备注(&N)："), m_note);
    layout->addLayout(form);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_change = new QPushButton(tr("更改状态(&C)"), this);
    m_change->setObjectName(QStringLiteral("changeStatusButton"));
    m_change->setToolTip(tr("Ctrl+Enter"));
    buttons->addWidget(m_change);
    auto* close = new QPushButton(tr("关闭"), this);
    close->setObjectName(QStringLiteral("worklistCloseButton"));
    buttons->addWidget(close);
    layout->addLayout(buttons);

    // The note's own box keeps Enter for new lines; Ctrl+Enter applies from anywhere here.
    auto* apply = new QAction(tr("更改状态"), this);
    // Qt has separate key codes for the main Return key and the keypad's Enter, so both are
    // listed.
    apply->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    apply->setShortcutContext(Qt::WindowShortcut);
    addAction(apply);
    connect(apply, &QAction::triggered, this, Guarded([this] { ChangeSelected(); }));
    connect(m_change, &QPushButton::clicked, this, Guarded([this] { ChangeSelected(); }));
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    connect(m_unhandledOnly, &QCheckBox::toggled, this, Guarded([this] { Refilter(); }));
    // This has to follow setModel, which gives the view a new selection model; a connection made
    // to an earlier one would miss the changes.
    connect(m_table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { ShowSelected(); });
    // A reset drops the current row without emitting currentRowChanged. Without this connection, a
    // list that becomes empty would keep the old history and an enabled form.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { ShowSelected(); });
    setTabOrder(m_unhandledOnly, m_table);
    setTabOrder(m_table, m_history);
    setTabOrder(m_history, m_next);
    setTabOrder(m_next, m_note);
    setTabOrder(m_note, m_change);
    setTabOrder(m_change, close);

    // Loading comes last because it runs through Refilter and ShowSelected, which touch the table,
    // the history, the combo box and the buttons.
    Reload();
    m_table->setFocus();
}

// Rereads everything and then applies the filters again. Use it when the records may have changed;
// for a change of filter alone, Refilter is enough and does not read the database.
void AlertWorklistWindow::Reload() {
    std::optional<std::vector<records::Sitting>> open;
    if (m_open) {
        open = m_open();
    }
    // The test is whether a list was supplied, not whether it has entries: an empty list still
    // goes to BuildWorklist, and ReadWorklist runs only when there is none.
    m_all = open ? records::BuildWorklist(std::move(*open), records::ReadStatusChanges(m_database))
                 : records::ReadWorklist(m_database);
    Refilter();
}

// Restricts the list to the given sittings. An empty id list lifts the restriction and hides the
// person label, whatever name is passed.
void AlertWorklistWindow::ShowOnly(const QStringList& sittingIds, const QString& who) {
    m_only = sittingIds;
    m_personLabel->setText(tr("受测者：%1").arg(who));
    m_personLabel->setVisible(!sittingIds.isEmpty());
    Refilter();
}

// Rebuilds the shown rows from m_all and tries to keep the user on the same sitting. An entry has
// to pass both filters, the check box and the id list.
void AlertWorklistWindow::Refilter() {
    // The id is read before SetEntries because the reset there invalidates the current index, and
    // the same sitting may land on another row.
    QString selected;
    const QModelIndex current = m_table->currentIndex();
    if (current.isValid()) {
        selected = m_model->At(current.row()).sitting.id;
    }
    std::vector<records::WorklistEntry> shown;
    for (const records::WorklistEntry& e : m_all) {
        if (m_unhandledOnly->isChecked() && !records::IsUnhandled(e.status)) {
            continue;
        }
        if (!m_only.isEmpty() && !m_only.contains(e.sitting.id)) {
            continue;
        }
        shown.push_back(e);
    }
    m_model->SetEntries(std::move(shown));
    // The first number counts the rows shown. The second is worked out from m_all, so neither
    // filter alters it.
    m_status->setText(tr("共 %1 条预警，未处理 %2 条")
                          .arg(m_model->rowCount())
                          .arg(records::UnhandledAlertCount(m_all)));
    // If the remembered sitting was filtered out, RowOf gives -1 and the first row is taken
    // instead. With no rows at all, row stays -1 and nothing is selected.
    int row = selected.isEmpty() ? -1 : m_model->RowOf(selected);
    if (row < 0 && m_model->rowCount() > 0) {
        row = 0;
    }
    if (row >= 0) {
        m_table->setCurrentIndex(m_model->index(row, 0));
        m_table->selectRow(row);
    }
    ShowSelected();
}

// Redraws the history and the choice of next status from the current row. It leaves the note's
// text alone, so a refresh does not wipe what the user is typing.
void AlertWorklistWindow::ShowSelected() {
    const QModelIndex current = m_table->currentIndex();
    m_next->clear();
    m_history->clear();
    if (!current.isValid()) {
        m_next->setEnabled(false);
        m_note->setEnabled(false);
        m_change->setEnabled(false);
        return;
    }
    const records::WorklistEntry& e = m_model->At(current.row());
    QStringList lines;
    for (const records::StatusChange& change : e.history) {
        QString line =
            tr("%1 %2（%3@%4）")
                .arg(Local(change.changedUtc), StatusText(change.status), change.user, change.host);
        if (!change.note.isEmpty()) {
            line += tr("：%1").arg(change.note);
        }
        lines << line;
    }
    m_history->setPlainText(lines.isEmpty() ? tr("尚未处理。") : lines.join(u'\n'));
    // Each item carries its status as an int beside the translated text. ChangeSelected reads that
    // number back, so the wording can change freely.
    for (records::AlertStatus next : records::NextStatuses(e.status)) {
        m_next->addItem(StatusText(next), static_cast<int>(next));
    }
    // A status with no successor offers nothing to choose, so the combo box, the note and the
    // button are disabled together.
    const bool open = m_next->count() > 0;
    m_next->setEnabled(open);
    m_note->setEnabled(open);
    m_change->setEnabled(open);
}

// Returns true only after the change was stored and the list reloaded. It returns false when there
// is nothing to change or when storing failed, in which case the error has already been shown.
bool AlertWorklistWindow::ChangeSelected() {
    const QModelIndex current = m_table->currentIndex();
    // The button is disabled in these cases, but the Ctrl+Enter action stays enabled, so the check
    // is needed here too.
    if (!current.isValid() || m_next->count() == 0) {
        return false;
    }
    // A copy, so the entry does not hang on the model's vector, which a reload replaces.
    const records::WorklistEntry entry = m_model->At(current.row());
    const auto to = static_cast<records::AlertStatus>(m_next->currentData().toInt());
    try {
        records::ChangeAlertStatus(m_database, entry, to, m_note->toPlainText().trimmed());
    } catch (const std::exception& e) {
        ShowError(e);
        // Another station's change is what the list shows next.
        RunGuarded([this] { Reload(); });
        return false;
    }
    // Cleared only after the change succeeded; after a failure the typed note is still there for
    // another try.
    m_note->clear();
    Reload();
    // Sent after the reload, so a listener that looks at this window finds the new state.
    emit StatusChanged();
    return true;
}

}  // namespace lucen::app
