#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <vector>

class QWidget;

namespace lucen::app {

// Every message box the program shows goes through here, so tests can answer and read them.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;

    // Error icon, one OK button; detail, when given, under the box's details button.
    virtual void Error(const QString& caption, const QString& text,
                       const QString& detail = QString()) = 0;
    // No icon, one OK button that is both default and cancel, centred on the screen.
    virtual void Inform(const QString& caption, const QString& text) = 0;
    // Question icon, OK (default) and Cancel; true for OK.
    virtual bool Confirm(const QString& caption, const QString& text) = 0;
    // Warning icon, OK and Cancel with Cancel the default, for what cannot be undone; true for
    // OK.
    virtual bool ConfirmDestructive(const QString& caption, const QString& text) = 0;
    // Warning icon, one button per choice and Cancel (the default); the index of the choice
    // taken, -1 for Cancel.
    virtual int Choose(const QString& caption, const QString& text, const QString& detail,
                       const QStringList& choices) = 0;
};

// The boxes in use: the real dialogs unless replaced.
MessageBoxes& Boxes();
// nullptr puts the real dialogs back.
void SetMessageBoxes(MessageBoxes* boxes);

// Records what would have been shown and answers Confirm from a queue of next answers (Cancel
// when the queue is empty). Installs itself for its lifetime and restores the previous boxes.
class RecordingMessageBoxes : public MessageBoxes {
public:
    enum class Kind { Error, Inform, Confirm, ConfirmDestructive, Choose };
    struct Shown {
        Kind kind;
        QString caption;
        QString text;
        QString detail = {};
        QStringList choices = {};
    };

    RecordingMessageBoxes();
    ~RecordingMessageBoxes() override;
    RecordingMessageBoxes(const RecordingMessageBoxes&) = delete;
    RecordingMessageBoxes& operator=(const RecordingMessageBoxes&) = delete;

    void SetNextAnswer(bool ok);
    // The index Choose answers next (-1 for Cancel); Cancel when none is queued.
    void SetNextChoice(int index);
    const std::vector<Shown>& ShownBoxes() const { return m_shown; }
    std::vector<Shown> ShownOf(Kind kind) const;
    void Clear() { m_shown.clear(); }

    void Error(const QString& caption, const QString& text, const QString& detail) override;
    void Inform(const QString& caption, const QString& text) override;
    bool Confirm(const QString& caption, const QString& text) override;
    bool ConfirmDestructive(const QString& caption, const QString& text) override;
    int Choose(const QString& caption, const QString& text, const QString& detail,
               const QStringList& choices) override;

private:
    MessageBoxes* m_previous;
    std::deque<bool> m_answers;
    std::deque<int> m_choices;
    std::vector<Shown> m_shown;
};

// Chooses a file to save to; returns an empty text when the user cancels. Replaceable so tests
// can answer it.
using SaveFileChooser = std::function<QString(QWidget* parent, const QString& caption,
                                              const QString& suggestedName, const QString& filter)>;
void SetSaveFileChooser(SaveFileChooser chooser);  // nullptr: the platform's file dialog
QString ChooseSaveFile(QWidget* parent, const QString& caption, const QString& suggestedName,
                       const QString& filter);

}  // namespace lucen::app
