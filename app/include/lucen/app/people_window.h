#pragma once

#include <lucen/records/people.h>
#include <lucen/records/sitting.h>

#include <QWidget>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QTableWidget;
class QVBoxLayout;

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

    QListWidget* List() const { return m_list; }
    QLineEdit* Filter() const { return m_filter; }
    // Every 分组 among the people and each level above it; the first entry (全部) shows all.
    QComboBox* GroupFilter() const { return m_groupFilter; }
    QTableWidget* SittingsTable() const { return m_table; }
    // The person on show, by its index in People(); -1 when none.
    int Shown() const { return m_shown; }
    const std::vector<records::PersonEntry>& People() const { return m_people; }
    void ShowPerson(int person);

private:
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
    QVBoxLayout* m_charts;
    int m_shown = -1;
};

}  // namespace lucen::app
