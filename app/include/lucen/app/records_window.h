#pragma once

#include <lucen/records/sitting.h>

#include <QWidget>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace lucen::records {
class RecordsDatabase;
class SittingModel;
}  // namespace lucen::records

namespace lucen::app {

// The recorded sittings: a table, newest first, with filters by respondent, scale, date range
// and alerts; reports, deleting and CSV export of the shown or selected sittings.
class RecordsWindow : public QWidget {
    Q_OBJECT

public:
    RecordsWindow(const QString& recordsPath, const QString& contentDatabasePath,
                  QWidget* parent = nullptr);
    ~RecordsWindow() override;

    // Reads the file again (a sitting may have been added since).
    void Reload();
    void ApplyFilter();
    void OpenReport();
    void DeleteSelected();
    // Returns the file written, or empty when cancelled.
    QString ExportCsv();

    records::SittingModel* Model() const { return m_model.get(); }
    QTableView* Table() const { return m_table; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The selected sittings, or every shown one when none is selected.
    std::vector<records::Sitting> Chosen(bool allWhenNoneSelected) const;
    void FillScales();
    void UpdateButtons();

    QString m_recordsPath;
    QString m_contentPath;
    std::unique_ptr<records::RecordsDatabase> m_database;
    std::unique_ptr<records::SittingModel> m_model;
    QLineEdit* m_respondentFilter = nullptr;
    QComboBox* m_scaleFilter = nullptr;
    QCheckBox* m_dateCheck = nullptr;
    QDateEdit* m_fromDate = nullptr;
    QDateEdit* m_toDate = nullptr;
    QCheckBox* m_alertsOnly = nullptr;
    QTableView* m_table = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_reportButton = nullptr;
    QPushButton* m_deleteButton = nullptr;
    QPushButton* m_csvButton = nullptr;
    bool m_shownBefore = false;
};

}  // namespace lucen::app
