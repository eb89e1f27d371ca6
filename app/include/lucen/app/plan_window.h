#pragma once

#include <lucen/records/group_stats.h>
#include <lucen/records/plan.h>
#include <lucen/records/roster.h>

#include <QWidget>
#include <functional>
#include <optional>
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
    // Every sitting of the records already opened for a list, when there is such a list (the
    // records window's, unfiltered); without one the plan's sittings are read for it.
    using OpenSittings = std::function<std::optional<std::vector<records::Sitting>>()>;

    // contentPath: the test content whose catalogue's scales a plan may name (with those
    // that have sittings, even when no longer in it); empty: only those.
    PlanWindow(records::RecordsDatabase& database, const QString& contentPath = {},
               QWidget* parent = nullptr, OpenSittings openSittings = {});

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
    // The statistics of the scale, group and days chosen on the statistics page (the plan's
    // days unless others are chosen).
    const records::GroupReport& Statistics() const { return m_report; }
    QDateEdit* StatisticsFrom() const { return m_statsFrom; }
    QDateEdit* StatisticsTo() const { return m_statsTo; }

private:
    void Reload(const QString& selectPlan);
    void ShowPlan(int index);  // -1: a new plan
    void ShowCompletion();
    void FillStatisticsChoices(const records::Roster* roster);
    void ShowStatistics();
    const records::Roster* RosterOf(const records::Plan& plan) const;
    // The plan's sittings of its scales within its days (plan.from to plan.to).
    std::vector<records::Sitting> SittingsOf(const records::Plan& plan) const;

    records::RecordsDatabase& m_database;
    QString m_contentPath;
    std::vector<records::Roster> m_rosters;
    std::vector<records::Plan> m_plans;
    records::Plan m_editing;
    records::Completion m_shownCompletion;
    OpenSittings m_openSittings;
    std::vector<records::Sitting> m_sittings;  // of the plan on show, within its days
    // Read for statistics over days outside the plan's; empty while they lie within them.
    std::vector<records::Sitting> m_statsSittings;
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
    QDateEdit* m_statsFrom;
    QDateEdit* m_statsTo;
    QTableWidget* m_statsTable;
    QLabel* m_bandChart;
    QLabel* m_meanChart;
    QPushButton* m_statsCsvButton;
    QPushButton* m_statsPdfButton;
};

}  // namespace lucen::app
