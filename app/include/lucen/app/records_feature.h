#pragma once

#include <lucen/records/sitting.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QMenu;
class QStatusBar;
class QWidget;

namespace lucen::content {
struct FinishedAdministration;
}
namespace lucen::records {
class RecordsSource;
class SittingSink;
}  // namespace lucen::records
namespace lucen::store {
class Dataset;
}
namespace lucen::seat {
struct ServerSettings;
}

namespace lucen::app {

class RecordsWindow;

// The parts of the main window the records feature puts its items into and reads from.
struct RecordsHost {
    QWidget* window = nullptr;  // the parent of its dialogs and of the records window
    QMenu* operationMenu = nullptr;
    QStatusBar* statusBar = nullptr;
    QWidget* questionArea = nullptr;  // the result's buttons go below the result (a box layout)
    store::Dataset* items = nullptr;  // the item set, whose stored answers a new respondent clears
    QString databasePath;             // the test database
    // lucen.ini, whose [seat] number names the seat; beside the test database when empty (a
    // seat's test database is a copy elsewhere, so the window says where its settings are).
    QString settingsPath;
};

// A sitting made from a finished administration, or why none could be made.
struct PendingSitting {
    std::optional<records::Sitting> sitting;
    QString error;
};

// Who is taking tests, the sittings they leave, and the way to them: the respondent menu item
// and status bar text, recording each finished test into records.db beside the test database,
// the print and PDF buttons of the result, and the records window.
class RecordsFeature : public QObject {
    Q_OBJECT

public:
    // Adds its items to the operation menu and its label to the status bar; a child of the
    // host's window.
    explicit RecordsFeature(const RecordsHost& host);
    ~RecordsFeature() override;
    // Between tests the respondent can be changed; during one it cannot.
    void SetTestRunning(bool running);

    // How the person is named in lists: PersonShown of the person; empty: anonymous.
    QString Respondent() const { return m_respondent; }
    const records::Person& Person() const { return m_person; }
    // A person known by name only; a different name clears every item's stored answer, as
    // SetPerson does. Throws what the store throws.
    void SetRespondent(const QString& respondent);
    // Every form filled in is a new person, even with the same fields: every item's stored
    // answer is cleared, so the next person never finds the previous person's answers chosen.
    // Throws what the store throws.
    void SetPerson(const records::Person& person);
    void AskRespondent();
    void OpenRecordsWindow();
    RecordsWindow* Window() const;

    // records.db beside the test database: where sittings go and the records window reads,
    // unless UseServerRecords was called.
    QString RecordsPath() const;
    // From now on the records window reads the server's sittings with this login (a
    // counsellor's; a seat's is refused by the server and the window says so). password: typed
    // at a prompt, may be empty. A records window already made is closed and made again.
    void UseServerRecords(const seat::ServerSettings& settings, QString password);
    bool UsesServerRecords() const { return m_serverRecords != nullptr; }
    // Replaces where sittings go (the default is records.db beside the test database).
    void SetSink(std::unique_ptr<records::SittingSink> sink);
    // Where a sitting's finishing time comes from; the system clock unless set (tests).
    void SetClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    // Makes the sitting of the finished administration for the respondent; never throws.
    PendingSitting Prepare(const content::FinishedAdministration& finished);
    // Records the sitting and adds the print and PDF buttons and a note under the result view;
    // when it cannot be recorded, the note and a message box say so and why. Returns whether
    // it was recorded or is held to be written later.
    bool Keep(const PendingSitting& pending);

    QAction* RespondentAction() const { return m_respondentAction; }
    QAction* RecordsAction() const { return m_recordsAction; }

private:
    void UpdateStatus();

    RecordsHost m_host;
    QString m_respondent;
    records::Person m_person;
    std::function<QDateTime()> m_clock;
    std::unique_ptr<records::SittingSink> m_sink;
    std::unique_ptr<records::RecordsSource> m_serverRecords;
    QAction* m_respondentAction = nullptr;
    QAction* m_recordsAction = nullptr;
    QLabel* m_statusLabel = nullptr;
    QPointer<RecordsWindow> m_recordsWindow;
};

}  // namespace lucen::app
