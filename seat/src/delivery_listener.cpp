#include <lucen/records/error.h>
#include <lucen/seat/delivery_listener.h>

#include <QSqlDriver>
#include <QSqlQuery>
#include <QTimer>

namespace lucen::seat {

namespace {

// How often the connection is checked and, once lost, made again.
constexpr int kWatchMs = 5000;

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
    QSqlDriver* driver = link->Connection().driver();
    if (!driver->subscribeToNotification(kDeliveryChannel)) {
        throw records::RecordsError("server " + link->Label().toStdString() +
                                    ": cannot listen for deliveries");
    }
    connect(driver, &QSqlDriver::notification, this,
            [this](const QString& name, QSqlDriver::NotificationSource, const QVariant& payload) {
                if (name == kDeliveryChannel) {
                    bool ok = false;
                    const int count = payload.toString().toInt(&ok);
                    emit Delivered(ok && count > 0 ? count : 1);
                }
            });
    m_link = std::move(link);
}

void DeliveryListener::Stop() {
    m_watch->stop();
    if (m_link) {
        if (m_link->IsOpen()) {
            m_link->Connection().driver()->unsubscribeFromNotification(kDeliveryChannel);
        }
        m_link.reset();
    }
}

bool DeliveryListener::Listening() const {
    return m_link && m_link->IsOpen();
}

void DeliveryListener::Retry() {
    if (m_link) {
        QSqlQuery ping(m_link->Connection());
        if (ping.exec(QStringLiteral("SELECT 1"))) {
            return;
        }
        // Lost (the server restarted, the network went): drop it and listen afresh.
        m_link.reset();
    }
    try {
        Start();
    } catch (const std::exception&) {
        // Still away: the next tick tries again.
    }
}

}  // namespace lucen::seat
