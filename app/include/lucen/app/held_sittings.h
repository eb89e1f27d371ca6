#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QLabel;
class QPushButton;
class QWidget;

namespace lucen::records {
class HoldingSink;
}

namespace lucen::app {

// Sittings held in memory because they could not be recorded: tried again on their own, after
// 2 s and then twice as long each time up to a minute, at the click of "再试一次保存" and with
// every later sitting (the sink does that); the note of the result on screen says what became
// of them. When the window closes with sittings still held, it asks before they are dropped.
class HeldSittings : public QObject {
public:
    // The one of this window, made on first use; it watches the window's close.
    static HeldSittings& Of(QWidget& window, records::HoldingSink& sink);

    // The result screen's note and its retry button for the sitting just held.
    void Watch(QLabel* note, QPushButton* retry);
    // Tries now; true when nothing is held any more.
    bool RetryNow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    HeldSittings(QWidget& window, records::HoldingSink& sink);
    void Schedule();
    void ShowHeld();

    QWidget& m_window;
    records::HoldingSink& m_sink;
    QTimer m_timer;
    int m_delayMs = 0;
    QPointer<QLabel> m_note;
    QPointer<QPushButton> m_button;
};

}  // namespace lucen::app
