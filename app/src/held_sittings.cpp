/*
 * Keeps trying to save the sittings the sink still holds in memory, and guards the window against
 * closing while some are left. Watch starts the retries; the timer, the button and a closing
 * window all go through RetryNow, which either ends the waiting or arms the timer again with a
 * longer delay.
 */
#include <lucen/app/held_sittings.h>

#include <lucen/app/error_display.h>
#include <lucen/app/message_boxes.h>
#include <lucen/app/records_messages.h>
#include <lucen/records/holding_sink.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <algorithm>

namespace lucen::app {

namespace {

constexpr int kFirstDelayMs = 2000;
constexpr int kLongestDelayMs = 60000;

QString Tr(const char* text) {
    return QCoreApplication::translate("Records", text);
}

}  // namespace

// The window owns this object, while the sink is only referenced and must outlive it. The object
// name is the key by which Of finds it again.
HeldSittings::HeldSittings(QWidget& window, records::HoldingSink& sink)
    : QObject(&window), m_window(window), m_sink(sink) {
    setObjectName(QStringLiteral("heldSittings"));
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { RetryNow(); });
    window.installEventFilter(this);
}

// When the window already has one, it is returned and the sink argument is not used.
HeldSittings& HeldSittings::Of(QWidget& window, records::HoldingSink& sink) {
    if (auto* held = window.findChild<HeldSittings*>(QStringLiteral("heldSittings"),
                                                     Qt::FindDirectChildrenOnly)) {
        return *held;
    }
    return *new HeldSittings(window, sink);
}

void HeldSittings::Watch(QLabel* note, QPushButton* retry) {
    m_note = note;
    m_button = retry;
    connect(retry, &QPushButton::clicked, this, [this] { RetryNow(); });
    m_delayMs = 0;
    ShowHeld();
    Schedule();
}

void HeldSittings::ShowHeld() {
    if (m_note) {
        m_note->setText(Tr("本次测试未能记录：%1。结果暂存在内存中（共 %2 次测试），"
                           "程序会自动重试保存，也可以点“再试一次保存”。")
                            .arg(RecordsProblemText(m_sink.LastFailure()))
                            .arg(m_sink.Held().size()));
    }
}

void HeldSittings::Schedule() {
    // Zero means a fresh start. The waits run 2, 4, 8, 16 and 32 seconds, then stay at 60, as
    // doubling 32 would pass the limit.
    m_delayMs = m_delayMs == 0 ? kFirstDelayMs : std::min(2 * m_delayMs, kLongestDelayMs);
    m_timer.start(m_delayMs);
}

bool HeldSittings::RetryNow() {
    // Zero means nothing is held any more. Resetting the delay lets a later failure begin with the
    // short wait again.
    if (m_sink.Retry() == 0) {
        m_timer.stop();
        m_delayMs = 0;
        if (m_note) {
            m_note->setText(Tr("本次测试已记录（重试后保存）。"));
            m_note->setStyleSheet(QString());
        }
        if (m_button) {
            m_button->hide();
        }
        return true;
    }
    ShowHeld();
    Schedule();
    return false;
}

bool HeldSittings::eventFilter(QObject* watched, QEvent* event) {
    // The order of the tests matters: RetryNow runs only for a closing window with something held,
    // and the way out by file or question only if that fails.
    if (watched == &m_window && event->type() == QEvent::Close && !m_sink.Held().empty() &&
        !RetryNow()) {
        try {
            // Beside the records, sealed, for the next start to take in.
            if (m_sink.SaveHeldToFile()) {
                return QObject::eventFilter(watched, event);
            }
        } catch (const std::exception&) {
            // Not even that much room: asked below.
        }
        const bool drop = Boxes().Confirm(
            ApplicationTitle(),
            Tr("还有 %1 次测试没有保存到测试记录中（%2）。现在退出，这些结果就会丢失。"
               "仍要退出吗？")
                .arg(m_sink.Held().size())
                .arg(RecordsProblemText(m_sink.LastFailure())));
        if (!drop) {
            // Both are needed: ignoring the event keeps the window open, and returning true stops
            // the window from handling it. The failed RetryNow has already armed the timer, so
            // retries go on.
            event->ignore();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace lucen::app
