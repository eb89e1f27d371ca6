#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <vector>

class QAction;
class QLabel;
class QPushButton;
class QShortcut;
class QTableWidget;
class QTextEdit;
class QTreeView;
class QWidget;

namespace lucen::content {
class Administration;
struct Choices;
struct FactorResult;
}  // namespace lucen::content

namespace lucen::app {

class ChoiceGroup;
class MainWindow;

// The administration of one scale inside the main window: its handlers, panels, keys and
// hints. What is asked, stored and scored is the content layer's Administration; what a click
// of the main button does is the handler connected to it, not a state kept here.
class AdministrationView : public QObject {
    Q_OBJECT

public:
    // Wires the start action, the main button and the quit button. While browsing, the start
    // action and the main button are enabled only for an entry with item rows: a folder holds
    // catalogue entries, not questions.
    explicit AdministrationView(MainWindow& window);
    ~AdministrationView() override;
    AdministrationView(const AdministrationView&) = delete;
    AdministrationView& operator=(const AdministrationView&) = delete;

    // Why the start is off, in the tool tips of the start action and the main button.
    static const QString kNothingToAsk;
    // The keys and what quitting keeps, in the status bar while a test runs.
    QString KeyboardHint() const;

    // The three handlers of the main button.
    void StartTest();
    void NextStep();
    void EndTest();

    void ShowQuestion();
    void ShowCategoryChoice();
    void UpdateInstructionPanel();
    void FinishTest();

    // Whether the current catalogue entry has item rows.
    bool CurrentEntryHasItems();

    // The choice panel on show (a question or the category choice); null once it is cleared.
    ChoiceGroup* CurrentChoiceGroup() const;
    // The result view on show; null once it is cleared.
    QTextEdit* ResultView() const;
    // The table of factor results under it, for a scale with factors; null otherwise.
    QTableWidget* FactorTable() const;
    int QuestionNumber() const;
    int QuestionTotal() const;

private:
    using Handler = void (AdministrationView::*)();
    void SetMainHandler(Handler handler);
    void CreateShortcuts();
    void EnableShortcuts(bool on);
    void PickByKey(int position);
    void StepByKey();
    ChoiceGroup* CreateChoicePanel();
    void FillChoices(ChoiceGroup& group, const content::Choices& choices);
    void UpdateStartable();
    void ShowFactorTable(const std::vector<content::FactorResult>& factors);
    // The settings file's key does not decipher this database: both files named.
    QString KeyMisfitMessage() const;
    // Whether the test's content is still what it started on; otherwise says so once and stops
    // the test without recording it, or, after a rebuild of the same content and if the person
    // agrees, goes on in the new file where the test was. False when the step is not to be taken.
    bool ContentHolds();
    // Closes the database and its datasets, dropping what is pending, and opens them on the
    // file now under its name. Returns whether the scale at the cursor is there again, on it.
    bool ReopenData();
    // The file as the messages name it.
    QString ShownDatabase() const;

    MainWindow& m_window;
    // The window's controls this view drives.
    QAction* m_startAction;
    QPushButton* m_mainButton;
    QPushButton* m_quitButton;
    QTreeView* m_tree;
    QWidget* m_questionArea;
    QWidget* m_instructionsPanel;
    std::unique_ptr<content::Administration> m_administration;
    QPointer<ChoiceGroup> m_choiceGroup;
    QPointer<QTextEdit> m_resultView;
    QPointer<QTableWidget> m_factorTable;
    std::vector<QShortcut*> m_shortcuts;
    QLabel* m_keyboardHint = nullptr;
    bool m_browsing = true;
    QMetaObject::Connection m_mainConnection;
};

}  // namespace lucen::app
