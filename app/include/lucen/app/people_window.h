#pragma once

#include <lucen/records/people.h>
#include <lucen/records/sitting.h>

#include <QWidget>
#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QTextDocument;
class QLineEdit;
class QListWidget;
class QTableWidget;
class QVBoxLayout;

namespace lucen::records {
class RecordsDatabase;
}  // namespace lucen::records

namespace lucen::app {

// The counsellor's view of people (档案): the people among the sittings given, filtered by
// their 分组 or any text, and a person's page: every sitting newest first and, for each scale
// taken twice or more, the score over time with the scale's bands behind it and alerts marked.
class PeopleWindow : public QWidget {
    Q_OBJECT

public:
    // contentPath: the test database, whose band limits the charts draw (lucen.ini beside it).
    PeopleWindow(std::vector<records::Sitting> sittings, const QString& contentPath,
                 QWidget* parent = nullptr);

    // The list items' role holding the person's index in People().
    static constexpr int kPersonRole = Qt::UserRole + 1;

    QListWidget* List() const { return m_list; }
    QLineEdit* Filter() const { return m_filter; }
    // Every 分组 among the people and each level above it; the first entry (全部) shows all.
    QComboBox* GroupFilter() const { return m_groupFilter; }
    QTableWidget* SittingsTable() const { return m_table; }
    // The person on show, by its index in People(); -1 when none.
    int Shown() const { return m_shown; }
    const std::vector<records::PersonEntry>& People() const { return m_people; }
    void ShowPerson(int person);

    // Where corrections and merges are stored and the person report's prints are audited;
    // without it the view only shows (person_actions.cpp, as the members below).
    void SetDatabase(records::RecordsDatabase* database);
    // The shown person's report with the trends: printed (false when cancelled), or as a PDF
    // (the file written, empty when cancelled).
    bool PrintPerson();
    QString ExportPersonPdf();
    // Corrects the shown person's details through the person form; false when cancelled or
    // nothing changed.
    bool EditShown();
    // Makes the shown person and People()[other] one, kept under the shown one's details, after
    // asking; false when cancelled.
    bool MergeWith(int other);

signals:
    // Sittings were stored again: the records list reads them anew.
    void SittingsChanged();
    // The person on show's alerts were asked for (预警处理): their sittings' ids.
    void AlertsRequested(const QStringList& sittingIds, const QString& who);

private:
    QWidget* PersonButtons();
    void UpdatePersonButtons();
    // Puts the rewritten sittings in place of the old and shows the person they belong to.
    void Replace(const std::vector<records::Sitting>& rewritten);
    std::vector<records::Sitting> SittingsOf(const records::PersonEntry& person) const;
    std::unique_ptr<QTextDocument> PersonReportOfShown() const;

    void ApplyFilter();
    void AddChart(const records::Trend& trend, std::optional<int> category);

    std::vector<records::Sitting> m_sittings;
    std::vector<records::PersonEntry> m_people;
    QString m_contentPath;
    QLineEdit* m_filter;
    QComboBox* m_groupFilter;
    QListWidget* m_list;
    QLabel* m_heading;
    QTableWidget* m_table;
    QPushButton* m_alerts;
    QVBoxLayout* m_charts;
    int m_shown = -1;
    records::RecordsDatabase* m_database = nullptr;
    QPushButton* m_printButton = nullptr;
    QPushButton* m_pdfButton = nullptr;
    QPushButton* m_editButton = nullptr;
    QPushButton* m_mergeButton = nullptr;
};

}  // namespace lucen::app
