#pragma once

#include <lucen/records/sitting.h>

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QMenu;
class QWidget;

namespace lucen::content {
class ContentReader;
}
namespace lucen::records {
class RecordsSource;
class SittingSink;
}  // namespace lucen::records
namespace lucen::store {
struct ServerSettings;
}

namespace lucen::app {

class MainWindow;
class RecordsWindow;

// What the test flow knows when it reaches a result.
struct FinishedTest {
    QDateTime startedUtc;
    double score = 0.0;
    QString scoreText;
    std::size_t band = 0;
    QString bandText;
};

// A sitting made from a finished test, or why none could be made.
struct PendingSitting {
    std::optional<records::Sitting> sitting;
    QString error;
    // The alert texts to show under the band text, each led by a line break.
    QString AlertLines() const;
};

// Chooses a file to save to; returns an empty text when the user cancels. Replaceable so tests
// can answer it.
using SaveFileChooser = std::function<QString(QWidget* parent, const QString& caption,
                                              const QString& suggestedName, const QString& filter)>;
void SetSaveFileChooser(SaveFileChooser chooser);  // nullptr: the platform's file dialog
QString ChooseSaveFile(QWidget* parent, const QString& caption, const QString& suggestedName,
                       const QString& filter);

// Who is taking tests, the sittings they leave, and the way to them: the respondent menu item
// and status bar text, recording each finished test into records.db beside the test database,
// the print and PDF buttons of the result, and the records window.
class RecordsFeature : public QObject {
    Q_OBJECT

public:
    // Adds its items to the operation menu and its label to the status bar.
    RecordsFeature(MainWindow& window, QMenu& operationMenu);
    ~RecordsFeature() override;
    // Between tests the respondent can be changed; during one it cannot.
    void SetTestRunning(bool running);

    QString Respondent() const { return m_respondent; }
    // A different respondent clears every item's stored answer, so the next person never finds
    // the previous person's answers chosen. Throws what the store throws.
    void SetRespondent(const QString& respondent);
    void AskRespondent();
    void OpenRecordsWindow();
    RecordsWindow* Window() const;

    // records.db beside the test database: where sittings go and the records window reads,
    // unless UseServerRecords was called.
    QString RecordsPath() const;
    // From now on the records window reads the server's sittings with this login (a
    // counsellor's; a seat's is refused by the server and the window says so). password: typed
    // at a prompt, may be empty. A records window already made is closed and made again.
    void UseServerRecords(const store::ServerSettings& settings, QString password);
    bool UsesServerRecords() const { return m_serverRecords != nullptr; }
    // Replaces where sittings go (the default is records.db beside the test database).
    void SetSink(std::unique_ptr<records::SittingSink> sink);

    // Reads the finished test's answers from the item set (its cursor ends past the last row,
    // where it was) and makes the sitting; never throws.
    PendingSitting Prepare(content::ContentReader& reader, const FinishedTest& finished);
    // Records the sitting and adds the print and PDF buttons and a note under the result view;
    // when it cannot be recorded, the note and a message box say so and why.
    void Keep(const PendingSitting& pending);

    QAction* RespondentAction() const { return m_respondentAction; }
    QAction* RecordsAction() const { return m_recordsAction; }

private:
    void UpdateStatus();
    void ClearStoredAnswers();

    MainWindow& m_window;
    QString m_respondent;
    std::unique_ptr<records::SittingSink> m_sink;
    std::unique_ptr<records::RecordsSource> m_serverRecords;
    QAction* m_respondentAction = nullptr;
    QAction* m_recordsAction = nullptr;
    QLabel* m_statusLabel = nullptr;
    QPointer<RecordsWindow> m_recordsWindow;
};

}  // namespace lucen::app
