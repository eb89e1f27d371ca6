#pragma once

#include <lucen/records/group_stats.h>
#include <lucen/records/plan.h>
#include <lucen/records/roster.h>

#include <QWidget>
#include <functional>
#include <vector>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;
class QTabWidget;

namespace lucen::records {
class RecordsDatabase;
}  // namespace lucen::records

namespace lucen::app {

// Chooses a file to open; returns an empty text when the user cancels. Replaceable so tests
// can answer it.
using OpenFileChooser =
    std::function<QString(QWidget* parent, const QString& caption, const QString& filter)>;
void SetOpenFileChooser(OpenFileChooser chooser);  // nullptr: the platform's file dialog

// Rosters and screening plans (测评计划) of unlocked records: importing a roster, making and
// changing plans, and a plan's completion by group and scale with the list of who has not
// taken which scale. Closed by the records window when it locks.
class PlanWindow : public QWidget {
    Q_OBJECT

public:
    PlanWindow(records::RecordsDatabase& database, QWidget* parent = nullptr);

    // Reads a roster file and keeps it; a file with bad rows is refused whole, with each row
    // and column named. Returns whether it was imported.
    bool ImportRoster(const QString& path);
    // Keeps the plan being edited; returns false (and says why) when it is incomplete.
    bool SavePlan();
    // The missing list as CSV; returns the file written, or empty.
    QString ExportMissing();
    // The group statistics shown, as CSV or as a PDF report; the file written, or empty.
    QString ExportStatisticsCsv();
    QString ExportStatisticsPdf();

    const std::vector<records::Roster>& Rosters() const { return m_rosters; }
    const std::vector<records::Plan>& Plans() const { return m_plans; }
    QTableWidget* CompletionTable() const { return m_completion; }
    QTableWidget* MissingTable() const { return m_missing; }
    // One row per person of the plan: 已测 or 未测 for each of its scales.
    QTableWidget* PeopleTable() const { return m_people; }
    // Removes the roster chosen for the plan being edited, after asking; plans naming it stay
    // and say that their roster is gone. Returns whether it was removed.
    bool RemoveRoster();
    QTableWidget* StatisticsTable() const { return m_statsTable; }
    // The statistics of the scale and group chosen on the statistics page.
    const records::GroupReport& Statistics() const { return m_report; }

private:
    void Reload(const QString& selectPlan);
    void ShowPlan(int index);  // -1: a new plan
    void ShowCompletion();
    void FillStatisticsChoices(const records::Roster* roster);
    void ShowStatistics();
    const records::Roster* RosterOf(const records::Plan& plan) const;
    std::vector<records::Sitting> SittingsOf(const records::Plan& plan) const;

    records::RecordsDatabase& m_database;
    std::vector<records::Roster> m_rosters;
    std::vector<records::Plan> m_plans;
    records::Plan m_editing;
    records::Completion m_shownCompletion;
    std::vector<records::Sitting> m_sittings;  // of the plan on show, within its days
    records::GroupReport m_report;
    QListWidget* m_planList;
    QLineEdit* m_name;
    QComboBox* m_roster;
    QLineEdit* m_groups;
    QListWidget* m_scales;
    QDateEdit* m_from;
    QDateEdit* m_to;
    QPushButton* m_deleteButton;
    QLabel* m_summary;
    QTableWidget* m_completion;
    QTableWidget* m_missing;
    QTableWidget* m_people;
    QPushButton* m_exportButton;
    QComboBox* m_statsScale;
    QComboBox* m_statsGroup;
    QTableWidget* m_statsTable;
    QLabel* m_bandChart;
    QLabel* m_meanChart;
    QPushButton* m_statsCsvButton;
    QPushButton* m_statsPdfButton;
};

}  // namespace lucen::app
