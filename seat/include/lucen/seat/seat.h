#pragma once

#include <lucen/records/sink.h>
#include <lucen/seat/server.h>

#include <QObject>
#include <QString>
#include <chrono>
#include <memory>

namespace lucen::seat {

// What a seat warns of, in red, beyond a server that is away: sittings are still kept.
enum class DeliveryAlarm {
    None,
    // Deliveries fail because the server's tables are not those this version writes.
    ServerTablesDiffer,
    // The server's records key is not the one the seat seals to: nothing is delivered.
    ServerKeyChanged,
};

// How far a seat's sittings are on their way to the server, for a status bar.
struct DeliveryState {
    int pending = 0;  // sittings in the spool for this server, not yet on it
    // Sittings kept back because the server holds another row under their id; never dropped.
    int held = 0;
    bool serverReachable = true;  // false once a delivery failed, until one succeeds
    // Why the last delivery failed; after a success empty, or a note that the spool also holds
    // sittings sealed for another server's records (kept for it, never delivered here).
    QString lastError;
    DeliveryAlarm alarm = DeliveryAlarm::None;
    // Set once the spool was deleted, emptied or replaced while the seat ran and was made again
    // with every sitting not yet delivered: which file, and where what was there went. Stays
    // for the seat's life.
    QString spoolReplaced;
};

// Empty for a server on this computer or one reached with sslmode=verify-full (or require /
// verify-ca with its own sslrootcert); otherwise a warning for the user, in words.
QString TransportWarning(const ServerSettings& settings);

// One seat of group testing, without any window: the program's window and the test drivers use
// it alike. It copies the published content from the server, and every finished sitting goes
// sealed to a local spool (a small SQLite file, fsynced) before a worker thread delivers it to
// the server on a connection of its own, made for the delivery and closed once the spool is
// empty, retrying with back-off while the server is away or full.
// What the spool holds survives a crash and is delivered on the next start.
class Seat : public QObject {
    Q_OBJECT
public:
    struct Options {
        // The delivery thread's connection adds connect_timeout=10 unless these name one, so
        // that a host that does not answer cannot hold the seat's exit for minutes.
        ServerSettings server;
        QString password;   // typed at a prompt; empty: libpq's own (the password file)
        QString spoolFile;  // made on first use, readable by its owner only
        // Where the content copied from the server is kept between starts, refreshed when the
        // server publishes anew; empty: copied afresh on every start.
        QString contentCache;
        // A failed delivery (the server away, or full: SQLSTATE 53300) is tried again after a
        // wait that doubles from firstRetry up to longestRetry, each drawn from its upper half.
        std::chrono::milliseconds firstRetry{1000};
        std::chrono::milliseconds longestRetry{30000};
    };

    explicit Seat(Options options, QObject* parent = nullptr);
    // Stops the worker; what is still spooled stays for the next start.
    ~Seat() override;

    // Connects, copies the published content into contentFile (which must not exist), reads the
    // records' public key and starts delivering, beginning with what an earlier run left in the
    // spool. Throws store::StoreError or RecordsError when the server cannot be reached or has no
    // content or key yet; then nothing is started and it may be called again.
    server::PublishCounts Start(const QString& contentFile);

    // Where finished sittings go. Record seals the sitting to the server's public key and returns
    // once it is in the spool on disk, then wakes the delivery; it throws RecordsError before a
    // successful Start or when the spool cannot be written. Call it on the thread that called
    // Start (the spool's connection belongs to it). Where() names the spool file.
    records::SittingSink& Sink();
    // "user@host:port/database", for the title or status bar.
    // Empty, or why the connection to this (non-local) server can be read or changed by others
    // on the network: not verify-full, and no pinned certificate. Known after Start.
    QString TransportWarning() const;
    QString ServerLabel() const;
    DeliveryState State() const;
    // Waits until every sitting recorded so far is on the server (the spool holds none for this
    // server); false on timeout. For drivers, tests and a careful exit.
    bool WaitDelivered(std::chrono::milliseconds timeout);

signals:
    // Emitted from the worker thread whenever the state changes; connect queued.
    void DeliveryChanged(const lucen::seat::DeliveryState& state);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace lucen::seat

Q_DECLARE_METATYPE(lucen::seat::DeliveryState)
