#pragma once

#include <lucen/records/alert_worklist.h>

#include <QAbstractTableModel>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableView;

namespace lucen::records {
class RecordsDatabase;
}  // namespace lucen::records

namespace lucen::app {

// The worklist's rows: time, respondent, scale, level, alert texts and status.
class WorklistModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column {
        TimeColumn,
        RespondentColumn,
        ScaleColumn,
        LevelColumn,
        AlertColumn,
        StatusColumn,
        ColumnCount
    };

    explicit WorklistModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
    void SetEntries(std::vector<records::WorklistEntry> entries);
    const records::WorklistEntry& At(int row) const { return m_entries.at(row); }
    // The row of a sitting; -1 when it is not shown.
    int RowOf(const QString& sittingId) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<records::WorklistEntry> m_entries;
};

// What a status is called on screen.
QString StatusText(records::AlertStatus status);

// 预警处理: every sitting of the unlocked records that had an alert, most urgent and newest
// first, with its status and the history of its handling; a status is moved on with a note.
// 未处理 shows only the alerts nobody has acted on. Closed with the records when they lock.
class AlertWorklistWindow : public QWidget {
    Q_OBJECT

public:
    // open: the sittings with an alert, when a list has them open already (nothing: read them
    // from the records, every summary opened here).
    using OpenAlerts = std::function<std::optional<std::vector<records::Sitting>>()>;
    AlertWorklistWindow(records::RecordsDatabase& database, QWidget* parent = nullptr,
                        OpenAlerts open = {});

    // Reads the sittings and statuses again; keeps the selected sitting selected.
    void Reload();
    // Only the alerts of these sittings (one person's, named `who` above the list); an empty
    // list: everyone's.
    void ShowOnly(const QStringList& sittingIds, const QString& who);
    // Moves the selected entry to the status chosen, with the note typed; false when nothing
    // was changed (no selection, or the records refused it, which is shown).
    bool ChangeSelected();

    WorklistModel* Model() const { return m_model; }
    QTableView* Table() const { return m_table; }

signals:
    // A status changed: the count of unhandled alerts may have.
    void StatusChanged();

private:
    void Refilter();
    void ShowSelected();

    records::RecordsDatabase& m_database;
    OpenAlerts m_open;
    std::vector<records::WorklistEntry> m_all;
    QStringList m_only;
    WorklistModel* m_model;
    QCheckBox* m_unhandledOnly;
    QLabel* m_personLabel;
    QLabel* m_status;
    QTableView* m_table;
    QPlainTextEdit* m_history;
    QComboBox* m_next;
    QPlainTextEdit* m_note;
    QPushButton* m_change;
};

}  // namespace lucen::app
