#pragma once

#include <lucen/records/records_database.h>
#include <lucen/records/seal.h>
#include <lucen/records/sitting.h>

#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QSystemTrayIcon;
class QTableView;
class QTimer;

namespace lucen::records {
class SittingModel;
}  // namespace lucen::records

namespace lucen::seat {
class DeliveryListener;
}  // namespace lucen::seat

namespace lucen::app {

class AlertWorklistWindow;
class PeopleWindow;
class PlanWindow;

// Copies a password typed into an edit into locked memory and overwrites the edit's text in
// place before clearing it, so the edit keeps no readable copy of its own.
records::SecretBytes TakeSecret(QLineEdit* edit);

// The recorded sittings: a table, newest first, with filters by respondent, scale, date range
// and alerts; reports, deleting and CSV export of the shown or selected sittings. With a
// password set it opens locked, asks for the password, and locks again when it is closed or
// left idle; without one it opens but says in red that the records are not protected.
// Over the group-testing server's sittings it behaves the same and its title names the server;
// it connects when shown and lets the connection go when closed.
class RecordsWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int kIdleLockMs = 10 * 60 * 1000;

    RecordsWindow(const QString& recordsPath, const QString& contentDatabasePath,
                  QWidget* parent = nullptr);
    RecordsWindow(records::RecordsSource source, const QString& contentDatabasePath,
                  QWidget* parent = nullptr);
    ~RecordsWindow() override;

    // Reads the file again (a sitting may have been added since); nothing while locked.
    void Reload();
    void ApplyFilter();
    void OpenReport();
    void DeleteSelected();
    // Returns the file written, or empty when cancelled or locked.
    QString ExportCsv();
    // The PDF of the selected sittings (all shown when none is); empty when cancelled or locked.
    QString ExportPdf();
    // Walks the audit trail's chain and says the outcome in a message; true when intact.
    bool CheckAuditLog();
    // The selected sittings (all shown when none is) as data for statistics programs, with the
    // codebook beside the file; returns the file written, or empty.
    enum class DataFormat { Sav, Xlsx };
    QString ExportData(DataFormat format);
    // The people view (档案) of the shown sittings, opened anew.
    PeopleWindow* OpenPeople();
    // The alerts' worklist (预警处理), opened anew: everyone's, or only those of these sittings
    // (one person's, named `who`).
    AlertWorklistWindow* OpenWorklist(const QStringList& sittingIds = {},
                                      const QString& who = QString());
    // Rosters and screening plans (测评计划), opened anew.
    PlanWindow* OpenPlans();

    bool IsLocked() const;
    bool IsProtected() const;
    // Opens the records with the password; a wrong one shows a message and nothing else.
    bool Unlock(records::SecretBytes password);
    void Lock();
    // Sets (or changes) the password; the two must match and have at least 8 characters.
    // Shows the recovery key once when the password is set for the first time.
    bool SetPassword(const records::SecretBytes& password, const records::SecretBytes& repeated);
    // Opens the records with a recovery key and sets a new password.
    bool UseRecoveryKey(const QString& recoveryKey, const records::SecretBytes& password,
                        const records::SecretBytes& repeated);
    void SetIdleTimeout(int milliseconds);

    // Sittings with an alert nobody has acted on yet (未处理), counted while unlocked once the
    // list has opened every summary (a reload keeps the count before until then); -1 while
    // locked and until the first count.
    int AlertCount() const { return m_alertCount; }

    records::SittingModel* Model() const { return m_model.get(); }
    QTableView* Table() const { return m_table; }

signals:
    // The alert count changed, or the records were locked (-1): for a status bar.
    void AlertCountChanged(int count);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The selected sittings, or every shown one when none is selected.
    std::vector<records::Sitting> Chosen(bool allWhenNoneSelected) const;
    void Open();
    void ShowRecords();
    void FillScales();
    void UpdateButtons();
    void UpdateStatus();
    void AskPassword(bool change);
    void AskRecoveryKey();
    // After a new key: tells the user when a reader kept the old one in the file's log.
    void WarnIfLogKept(bool logCleared);
    void ShowRecoveryKey(const QString& key);
    bool CheckedPassword(const records::SecretBytes& password,
                         const records::SecretBytes& repeated);
    // Refreshing, the alert count and the notice of seats' deliveries (records_window_notice.cpp).
    void AddNotice(QBoxLayout* statusRow);
    void StartListening();
    void StopListening();
    void Arrived(int count);
    void UpdateAlertCount(bool unlocked);
    // Where a mistyped recovery key is wrong, for the person typing it.
    static QString RecoveryTypoText(const records::RecoveryTypo& typo);

    records::RecordsSource m_source;
    QString m_contentPath;
    std::unique_ptr<records::RecordsDatabase> m_database;
    std::unique_ptr<records::SittingModel> m_model;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_lockPage = nullptr;
    QWidget* m_recordsPage = nullptr;
    QLineEdit* m_passwordEdit = nullptr;
    QLabel* m_lockMessage = nullptr;
    QWidget* m_banner = nullptr;
    QLineEdit* m_respondentFilter = nullptr;
    QComboBox* m_scaleFilter = nullptr;
    QCheckBox* m_dateCheck = nullptr;
    QDateEdit* m_fromDate = nullptr;
    QDateEdit* m_toDate = nullptr;
    QCheckBox* m_alertsOnly = nullptr;
    QTableView* m_table = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_sourceLabel = nullptr;  // which server, when the records are there
    QProgressBar* m_progress = nullptr;
    QPushButton* m_reportButton = nullptr;
    QPushButton* m_deleteButton = nullptr;
    QPushButton* m_csvButton = nullptr;
    QPushButton* m_dataButton = nullptr;
    QPushButton* m_peopleButton = nullptr;
    QPointer<PeopleWindow> m_people;
    QPointer<AlertWorklistWindow> m_worklist;
    QPushButton* m_plansButton = nullptr;
    QPointer<PlanWindow> m_plans;
    QCheckBox* m_csvRaw = nullptr;  // values as they are, no ' before formula-like texts
    QPushButton* m_pdfButton = nullptr;
    QPushButton* m_changePasswordButton = nullptr;
    QPushButton* m_lockButton = nullptr;
    QTimer* m_idle = nullptr;
    QLabel* m_alertLabel = nullptr;
    QLabel* m_notice = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    std::unique_ptr<seat::DeliveryListener> m_listener;
    int m_alertCount = -1;
};

}  // namespace lucen::app
