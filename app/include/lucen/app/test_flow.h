#pragma once

#include <QDateTime>
#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <memory>
#include <vector>

class QLabel;
class QShortcut;
class QTextEdit;

namespace lucen::content {
class ContentReader;
}

namespace lucen::store {
class Dataset;
}

namespace lucen::app {

class ChoiceGroup;
class MainWindow;

// The administration of one test inside the main window: start, next step, category choice,
// scoring and the result, and the way back to browsing. The position in the test is the item
// dataset's cursor; what a click of the main button does is the handler connected to it, not a
// state kept here.
class TestFlow : public QObject {
    Q_OBJECT

public:
    // Wires the start action, the main button and the quit button. While browsing, the start
    // action and the main button are enabled only for an entry with item rows: a folder holds
    // catalogue entries, not questions.
    explicit TestFlow(MainWindow& window);
    ~TestFlow() override;
    TestFlow(const TestFlow&) = delete;
    TestFlow& operator=(const TestFlow&) = delete;

    static const QString kDisclaimer;
    // Why the start is off, in the tool tips of the start action and the main button.
    static const QString kNothingToAsk;
    // The keys and where the answers go, in the status bar while a test runs.
    QString KeyboardHint() const;

    // The three handlers of the main button.
    void StartTest();
    void NextStep();
    void EndTest();

    void ShowQuestion();
    void ShowCategoryChoice();
    void UpdateInstructionPanel();
    void FinishTest();

    // Whether the current catalogue entry has item rows (rows below it that are no catalogue
    // entries).
    bool CurrentEntryHasItems();

    // The choice panel on show (a question or the category choice); null once it is cleared.
    ChoiceGroup* CurrentChoiceGroup() const;
    // The result view on show; null once it is cleared.
    QTextEdit* ResultView() const;
    int QuestionNumber() const;
    int QuestionTotal() const;

private:
    using Handler = void (TestFlow::*)();
    void SetMainHandler(Handler handler);
    void CreateShortcuts();
    void EnableShortcuts(bool on);
    void PickByKey(int position);
    void StepByKey();
    ChoiceGroup* CreateChoicePanel();
    void UpdateStartable();
    // The settings file's key does not decipher this database: both files named.
    QString KeyMisfitMessage() const;
    // Enciphered value lists of the content, for checking the key before a test starts.
    std::vector<QString> SomeStoredValueLists();
    // A row of the item set that is no question: the scale's own row, or a catalogue entry.
    bool IsNoQuestion(store::Dataset& items);
    void SkipNoQuestions(store::Dataset& items);
    const QSet<qlonglong>& CatalogueIds();

    MainWindow& m_window;
    std::unique_ptr<content::ContentReader> m_reader;
    QPointer<ChoiceGroup> m_choiceGroup;
    QPointer<QTextEdit> m_resultView;
    int m_questionNumber = 1;
    int m_questionTotal = 0;
    QDateTime m_startedUtc;
    std::vector<QShortcut*> m_shortcuts;
    QLabel* m_keyboardHint = nullptr;
    // Every row of the table, unfiltered: its signals say when ids, parents or folder flags
    // change, which entries have items depending on nothing else.
    std::unique_ptr<store::Dataset> m_allRows;
    // The same rows filtered by Parent to ask about one entry; nothing listens to it, so asking
    // from a signal of the others sends no signal back.
    std::unique_ptr<store::Dataset> m_entryRows;
    bool m_browsing = true;
    bool m_entriesKnown = false;
    QSet<qlonglong> m_catalogueIds;
    QHash<qlonglong, bool> m_hasItems;  // entries asked about so far
    QMetaObject::Connection m_mainConnection;
};

}  // namespace lucen::app
