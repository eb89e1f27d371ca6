#pragma once

#include <lucen/records/records_database.h>

#include <QObject>
#include <QString>
#include <memory>

class QTimer;
struct pg_conn;

namespace lucen::seat {

// The channel a seat's delivery notifies on commit. The payload is the number of sittings that
// were new, nothing else: which of them carry an alert is sealed, and only the counsellor's
// station, once unlocked, can tell.
inline const QString kDeliveryChannel = QStringLiteral("lucen_delivery");

// Tells the counsellor's station that seats delivered sittings, through PostgreSQL's LISTEN on a
// connection of its own that stays open for as long as it listens. A notification reaches only
// the session that listens, so behind a connection pooler this needs session pooling (or a
// direct connection to the server); in transaction pooling it would hear nothing. The
// connection is made in the calling thread, whose event loop must run; it is read once a second
// (a trivial statement, which also keeps it from being closed as idle). When it is lost, it is
// made again and LISTENs afresh; deliveries meanwhile are not told (refreshing shows them).
class DeliveryListener : public QObject {
    Q_OBJECT

public:
    // source: the server's records (a fresh link is made from it). A file's source listens to
    // nothing.
    explicit DeliveryListener(records::RecordsSource source, QObject* parent = nullptr);
    ~DeliveryListener() override;

    // Connects and listens; throws RecordsError when the server cannot be reached, and keeps
    // trying in the background.
    void Start();
    void Stop();
    bool Listening() const;

signals:
    // count: how many sittings the delivery added.
    void Delivered(int count);

private:
    void Retry();

    records::RecordsSource m_source;
    std::unique_ptr<records::ServerLink> m_link;
    QTimer* m_watch = nullptr;
    pg_conn* m_listening = nullptr;  // the session the LISTEN ran on
};

}  // namespace lucen::seat
