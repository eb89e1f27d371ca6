/*
 * Shows messages, asks questions and asks for a save path, through parts that can be replaced at
 * run time. Callers go through Boxes(), which leads to modal Qt dialogs unless SetMessageBoxes has
 * put another object in their place. RecordingMessageBoxes does so for its own lifetime, noting
 * each call and answering from queues filled beforehand. ChooseSaveFile likewise prefers a chooser
 * that has been set to the file dialog.
 */
#include <lucen/app/message_boxes.h>

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <vector>

namespace lucen::app {
namespace {

class DialogBoxes : public MessageBoxes {
public:
    void Error(const QString& caption, const QString& text, const QString& detail) override {
        QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok);
        if (!detail.isEmpty()) {
            box.setDetailedText(detail);
        }
        box.exec();
    }

    void Inform(const QString& caption, const QString& text) override {
        // No parent: the box is centred on the screen.
        QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
        box.exec();
    }

    bool Confirm(const QString& caption, const QString& text) override {
        QMessageBox box(QMessageBox::Question, caption, text,
                        QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Cancel);
        return box.exec() == QMessageBox::Ok;
    }

    bool ConfirmDestructive(const QString& caption, const QString& text) override {
        QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Ok | QMessageBox::Cancel);
        // Enter alone must not destroy anything.
        box.setDefaultButton(QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
        return box.exec() == QMessageBox::Ok;
    }

    int Choose(const QString& caption, const QString& text, const QString& detail,
               const QStringList& choices) override {
        QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Cancel);
        if (!detail.isEmpty()) {
            box.setInformativeText(detail);
        }
        std::vector<QAbstractButton*> buttons;
        for (const QString& choice : choices) {
            buttons.push_back(box.addButton(choice, QMessageBox::AcceptRole));
        }
        box.setDefaultButton(QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
        box.exec();
        // The result is the position in choices: clicking the second of three gives 1. Cancel,
        // which also stands for Escape, is not in the vector, so it gives -1.
        const auto it = std::find(buttons.begin(), buttons.end(), box.clickedButton());
        return it == buttons.end() ? -1 : static_cast<int>(it - buttons.begin());
    }
};

DialogBoxes g_dialogs;
MessageBoxes* g_boxes = &g_dialogs;

}  // namespace

MessageBoxes& Boxes() {
    return *g_boxes;
}

// The object is not owned and has to stay alive while it is set. Null brings the dialogs back.
void SetMessageBoxes(MessageBoxes* boxes) {
    g_boxes = boxes ? boxes : &g_dialogs;
}

RecordingMessageBoxes::RecordingMessageBoxes() : m_previous(&Boxes()) {
    SetMessageBoxes(this);
}

// Puts back what was in force at construction, so nested recorders have to be destroyed in reverse
// order.
RecordingMessageBoxes::~RecordingMessageBoxes() {
    SetMessageBoxes(m_previous);
}

// Confirm and ConfirmDestructive draw on this one queue in the order of their calls: with true and
// false queued, the first question gets true and the second false, whichever kind each is.
void RecordingMessageBoxes::SetNextAnswer(bool ok) {
    m_answers.push_back(ok);
}

std::vector<RecordingMessageBoxes::Shown> RecordingMessageBoxes::ShownOf(Kind kind) const {
    std::vector<Shown> result;
    for (const Shown& s : m_shown) {
        if (s.kind == kind) {
            result.push_back(s);
        }
    }
    return result;
}

void RecordingMessageBoxes::SetNextChoice(int index) {
    m_choices.push_back(index);
}

void RecordingMessageBoxes::Error(const QString& caption, const QString& text,
                                  const QString& detail) {
    m_shown.push_back({Kind::Error, caption, text, detail});
}

void RecordingMessageBoxes::Inform(const QString& caption, const QString& text) {
    m_shown.push_back({Kind::Inform, caption, text});
}

bool RecordingMessageBoxes::Confirm(const QString& caption, const QString& text) {
    m_shown.push_back({Kind::Confirm, caption, text});
    // With nothing queued the answer is that of Cancel, so an unexpected question agrees to
    // nothing.
    if (m_answers.empty()) {
        return false;
    }
    const bool answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

bool RecordingMessageBoxes::ConfirmDestructive(const QString& caption, const QString& text) {
    m_shown.push_back({Kind::ConfirmDestructive, caption, text});
    if (m_answers.empty()) {
        return false;
    }
    const bool answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

int RecordingMessageBoxes::Choose(const QString& caption, const QString& text,
                                  const QString& detail, const QStringList& choices) {
    m_shown.push_back({Kind::Choose, caption, text, detail, choices});
    // An empty queue gives -1, the dialog's value for Cancel. A queued index is returned as it is,
    // without comparing it with the number of choices.
    if (m_choices.empty()) {
        return -1;
    }
    const int answer = m_choices.front();
    m_choices.pop_front();
    return answer;
}

namespace {

// A static inside a function is created at its first use, so it is ready even when called while
// other static objects are being set up.
SaveFileChooser& Chooser() {
    static SaveFileChooser chooser;
    return chooser;
}

}  // namespace

void SetSaveFileChooser(SaveFileChooser chooser) {
    Chooser() = std::move(chooser);
}

QString ChooseSaveFile(QWidget* parent, const QString& caption, const QString& suggestedName,
                       const QString& filter) {
    // An empty chooser leads to the file dialog, which returns an empty string if the user
    // cancels.
    if (Chooser()) {
        return Chooser()(parent, caption, suggestedName, filter);
    }
    return QFileDialog::getSaveFileName(parent, caption, suggestedName, filter);
}

}  // namespace lucen::app
