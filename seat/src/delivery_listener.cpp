#include <lucen/records/error.h>
#include <lucen/seat/delivery_listener.h>
#include <lucen/seat/pq_driver.h>
#include <lucen/seat/pq_session.h>

#include "libpq.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

namespace lucen::seat {

namespace {

// How often the session is read for notifications. A statement each time also keeps the
// driver from closing the connection as idle, which would end the LISTEN.
constexpr int kWatchMs = 1000;

}  // namespace

DeliveryListener::DeliveryListener(records::RecordsSource source, QObject* parent)
    : QObject(parent), m_source(std::move(source)), m_watch(new QTimer(this)) {
    m_watch->setInterval(kWatchMs);
    connect(m_watch, &QTimer::timeout, this, [this] { Retry(); });
}

DeliveryListener::~DeliveryListener() {
    Stop();
}

void DeliveryListener::Start() {
    if (!m_source.IsServer() || Listening()) {
        return;
    }
    m_watch->start();
    std::unique_ptr<records::ServerLink> link = m_source.MakeLink();
    link->Open();
    QSqlQuery listen(link->Connection());
    // The channel is a plain lower-case name: no quoting needed.
    if (!listen.exec(QStringLiteral("LISTEN ") + kDeliveryChannel)) {
        throw records::RecordsError(
            "server " + link->Label().toStdString() +
            ": cannot listen for deliveries: " + listen.lastError().text().toStdString());
    }
    PqSession* session = PqSessionOf(link->Connection());
    m_listening = session != nullptr ? session->Handle() : nullptr;
    m_link = std::move(link);
}

void DeliveryListener::Stop() {
    m_watch->stop();
    m_link.reset();
    m_listening = nullptr;
}

bool DeliveryListener::Listening() const {
    return m_link && m_link->IsOpen() && m_listening != nullptr;
}

void DeliveryListener::Retry() {
    if (m_link) {
        QSqlQuery ping(m_link->Connection());
        const bool alive = ping.exec(QStringLiteral("SELECT 1"));
        PqSession* session = PqSessionOf(m_link->Connection());
        // Made again by the driver since (or lost): the old session's LISTEN is gone with it.
        if (!alive || session == nullptr || session->Handle() != m_listening) {
            Stop();
        } else {
            int count = 0;
            Pq().consumeInput(m_listening);
            while (PGnotify* note = Pq().notifies(m_listening)) {
                if (kDeliveryChannel == QLatin1String(note->relname)) {
                    bool ok = false;
                    const int added = QString::fromUtf8(note->extra).toInt(&ok);
                    count += ok && added > 0 ? added : 1;
                }
                Pq().freemem(note);
            }
            if (count > 0) {
                emit Delivered(count);
            }
            return;
        }
    }
    try {
        Start();
    } catch (const std::exception&) {
        // Still away: the next tick tries again.
    }
}

}  // namespace lucen::seat
