#pragma once

#include <QDateTime>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <vector>

class QShortcut;
class QTextEdit;

namespace lucen::content {
class ContentReader;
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
    // Wires the start action, the main button and the quit button, and enables the start action.
    explicit TestFlow(MainWindow& window);
    ~TestFlow() override;
    TestFlow(const TestFlow&) = delete;
    TestFlow& operator=(const TestFlow&) = delete;

    static const QString kDisclaimer;

    // The three handlers of the main button.
    void StartTest();
    void NextStep();
    void EndTest();

    void ShowQuestion();
    void ShowCategoryChoice();
    void UpdateInstructionPanel();
    void FinishTest();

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

    MainWindow& m_window;
    std::unique_ptr<content::ContentReader> m_reader;
    QPointer<ChoiceGroup> m_choiceGroup;
    QPointer<QTextEdit> m_resultView;
    int m_questionNumber = 1;
    int m_questionTotal = 0;
    QDateTime m_startedUtc;
    std::vector<QShortcut*> m_shortcuts;
    QMetaObject::Connection m_mainConnection;
};

}  // namespace lucen::app
