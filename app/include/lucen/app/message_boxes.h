#pragma once

#include <QString>
#include <deque>
#include <functional>
#include <vector>

class QWidget;

namespace lucen::app {

// Every message box the program shows goes through here, so tests can answer and read them.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;

    // Error icon, one OK button.
    virtual void Error(const QString& caption, const QString& text) = 0;
    // No icon, one OK button that is both default and cancel, centred on the screen.
    virtual void Inform(const QString& caption, const QString& text) = 0;
    // Question icon, OK (default) and Cancel; true for OK.
    virtual bool Confirm(const QString& caption, const QString& text) = 0;
};

// The boxes in use: the real dialogs unless replaced.
MessageBoxes& Boxes();
// nullptr puts the real dialogs back.
void SetMessageBoxes(MessageBoxes* boxes);

// Records what would have been shown and answers Confirm from a queue of next answers (Cancel
// when the queue is empty). Installs itself for its lifetime and restores the previous boxes.
class RecordingMessageBoxes : public MessageBoxes {
public:
    enum class Kind { Error, Inform, Confirm };
    struct Shown {
        Kind kind;
        QString caption;
        QString text;
    };

    RecordingMessageBoxes();
    ~RecordingMessageBoxes() override;
    RecordingMessageBoxes(const RecordingMessageBoxes&) = delete;
    RecordingMessageBoxes& operator=(const RecordingMessageBoxes&) = delete;

    void SetNextAnswer(bool ok);
    const std::vector<Shown>& ShownBoxes() const { return m_shown; }
    std::vector<Shown> ShownOf(Kind kind) const;
    void Clear() { m_shown.clear(); }

    void Error(const QString& caption, const QString& text) override;
    void Inform(const QString& caption, const QString& text) override;
    bool Confirm(const QString& caption, const QString& text) override;

private:
    MessageBoxes* m_previous;
    std::deque<bool> m_answers;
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
