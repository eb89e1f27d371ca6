#include "seat_spool.h"

#include <lucen/content/wipe.h>

#include <lucen/records/error.h>
#include <lucen/seat/pq_session.h>
#include <lucen/seat/seat.h>
#include <lucen/seat/server_records.h>
#include <lucen/store/error.h>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <algorithm>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

namespace lucen::seat {

using records::PublicKey;
using records::RecordsError;
using records::SealedSitting;
using records::Sitting;

namespace {

// Sittings per delivery transaction: a spool that filled while the server was away drains in a
// few round trips, and one transaction stays short.
constexpr int kBatch = 100;
// A connect to a host that does not answer must not hold the worker (and so the seat's exit)
// for the operating system's minutes.
const QString kConnectTimeoutSeconds = QStringLiteral("10");
// How long after its start a seat waits before it brings its kept content copy up to date.
constexpr std::chrono::seconds kKeepAfter{3};

// The failures a person must be told of in red: the sittings wait until someone acts.
DeliveryAlarm AlarmOf(const std::exception& e) {
    if (dynamic_cast<const ServerTablesDifferError*>(&e) != nullptr) {
        return DeliveryAlarm::ServerTablesDiffer;
    }
    if (dynamic_cast<const ServerKeyChangedError*>(&e) != nullptr) {
        return DeliveryAlarm::ServerKeyChanged;
    }
    return DeliveryAlarm::None;
}

}  // namespace

struct Seat::Impl {
    Seat& seat;
    Options options;
    QString label;
    PublicKey publicKey{};
    QString pinnedServer;  // the server as the spool's pin names it
    QString transportWarning;
    // The window thread's batch of sittings; its key is wiped when the seat stops.
    std::unique_ptr<records::BatchSealer> sealer;
    std::unique_ptr<SeatSpool> spool;  // the window thread's connection
    std::thread worker;
    // Brings the kept content copy up to date after a start that fetched only what changed.
    std::thread keeper;

    // Both connections check the spool and remake it under this lock. held: every sitting
    // sealed and not yet delivered, so a spool lost underneath can be written again.
    std::mutex spoolMutex;
    std::vector<SealedSitting> held;
    std::optional<FileIdentity> seatsSpool;  // the file the seat made or opened, its largest size
    std::optional<FileIdentity> seatsLog;

    mutable std::mutex mutex;
    std::condition_variable wake;       // to the worker: a new sitting, or stop
    std::condition_variable delivered;  // to WaitDelivered: the state changed
    bool stopping = false;
    bool newSitting = false;  // set by Record, taken by the worker before it reads the spool
    // From taking a wake-up to publishing what came of it: the state is not yet the spool's.
    bool working = false;
    bool started = false;
    DeliveryState state;

    class SeatSink : public records::SittingSink {
    public:
        explicit SeatSink(Impl& impl) : m_impl(impl) {}
        void Record(const Sitting& sitting) override { m_impl.Record(sitting); }
        QString Where() const override { return m_impl.options.spoolFile; }

    private:
        Impl& m_impl;
    };
    SeatSink sink{*this};

    Impl(Seat& s, Options o) : seat(s), options(std::move(o)) {}

    // Whether the spool's name still names the seat's file, whole (a spool never shrinks).
    bool PathIsTheSeatsSpool() {
        const std::optional<FileIdentity> now = IdentityOf(options.spoolFile);
        if (!now || !seatsSpool || !now->SameFile(*seatsSpool) || now->size < seatsSpool->size) {
            return false;
        }
        seatsSpool->size = now->size;
        if (seatsLog) {
            const std::optional<FileIdentity> log =
                IdentityOf(options.spoolFile + QStringLiteral("-wal"));
            if (!log || !log->SameFile(*seatsLog)) {
                return false;
            }
        }
        return true;
    }

    // Called with spoolMutex held. Makes `connection` write to the seat's spool; when the spool
    // is no longer there (deleted, emptied, replaced), moves what is there aside and makes it
    // again with every sitting held. Returns whether it made it again.
    bool EnsureSpool(SeatSpool& connection) {
        if (PathIsTheSeatsSpool()) {
            if (connection.IsOpen() && connection.Opened().SameFile(*seatsSpool)) {
                return false;
            }
            connection.Close();
            connection.Open();
            if (connection.Opened().SameFile(*seatsSpool)) {
                return false;
            }
        }
        connection.Close();
        const QString aside = SeatSpool::Displace(options.spoolFile);
        connection.Open();
        // The key the seat started with, checked then against the lost spool's pin, is pinned
        // again: a key changed since is still refused at the next start.
        connection.CheckPinnedKey(pinnedServer, publicKey);
        connection.AddAll(publicKey, held);
        seatsSpool = connection.Opened();
        seatsLog = connection.OpenedLog();
        QString note = QStringLiteral(
                           "The seat's spool %1 was removed or replaced while the seat "
                           "ran; it was made again with the %2 sittings not yet "
                           "delivered")
                           .arg(options.spoolFile)
                           .arg(held.size());
        if (!aside.isEmpty()) {
            note += QStringLiteral("; what was there is now %1").arg(aside);
        }
        {
            std::lock_guard lock(mutex);
            state.spoolReplaced = note;
        }
        return true;
    }

    void Record(const Sitting& sitting) {
        if (!spool) {
            throw RecordsError("The seat is not connected to a server yet");
        }
        const SealedSitting sealed = records::SealSitting(*sealer, sitting);
        DeliveryState shown;
        {
            std::lock_guard spoolLock(spoolMutex);
            const bool known = std::any_of(held.begin(), held.end(), [&](const SealedSitting& s) {
                return s.id == sealed.id;
            });
            if (!known) {
                held.push_back(sealed);
            }
            // Kept only once the seat's own file has it: on the file the delivery may have made
            // again, and checked after the write, so one lost underneath is made again with it.
            std::exception_ptr failed;
            bool remade = false;
            try {
                remade = EnsureSpool(*spool);
                spool->Add(publicKey, sealed);
            } catch (const std::exception&) {
                failed = std::current_exception();
            }
            try {
                remade = EnsureSpool(*spool) || remade;
            } catch (const std::exception&) {
                failed = failed ? failed : std::current_exception();
            }
            if (failed && !remade) {
                if (!known) {
                    held.pop_back();
                }
                std::rethrow_exception(failed);
            }
            if (remade) {
                std::lock_guard lock(mutex);
                shown = state;
            }
        }
        {
            std::lock_guard lock(mutex);
            newSitting = true;
        }
        wake.notify_all();
        if (!shown.spoolReplaced.isEmpty()) {
            emit seat.DeliveryChanged(shown);
        }
    }

    void Forget(const std::vector<SealedSitting>& batch) {
        std::lock_guard spoolLock(spoolMutex);
        for (const SealedSitting& d : batch) {
            held.erase(std::remove_if(held.begin(), held.end(),
                                      [&](const SealedSitting& s) { return s.id == d.id; }),
                       held.end());
        }
    }

    void Publish(DeliveryState next) {
        {
            std::lock_guard lock(mutex);
            next.spoolReplaced = state.spoolReplaced;
            state = next;
            working = false;
        }
        delivered.notify_all();
        emit seat.DeliveryChanged(next);
    }

    // Waits up to `delay` for a new sitting or the stop; true when stopping.
    bool Sleep(std::chrono::milliseconds delay) {
        std::unique_lock lock(mutex);
        wake.wait_for(lock, delay, [this] { return stopping || newSitting; });
        return stopping;
    }

    void Run() {
        ServerSettings settings = options.server;
        if (settings.Value(QStringLiteral("connect_timeout")).isEmpty()) {
            settings.keywords[QStringLiteral("connect_timeout")] = kConnectTimeoutSeconds;
        }
        ServerConnection server(std::move(settings));
        server.SetPassword(options.password);
        SeatSpool own(options.spoolFile);
        // Seats refused at once (a full server, one that restarted) come back spread out.
        RetryDelay delay(options.firstRetry, options.longestRetry,
                         std::random_device{}() ^
                             static_cast<std::uint64_t>(QCoreApplication::applicationPid()));
        DeliveryState current;
        {
            std::lock_guard lock(mutex);
            current = state;
        }
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (stopping) {
                    return;
                }
                newSitting = false;
                working = true;
            }
            bool failed = false;
            try {
                {
                    std::lock_guard spoolLock(spoolMutex);
                    EnsureSpool(own);
                }
                const std::vector<SealedSitting> batch = own.Pending(publicKey, kBatch);
                if (!batch.empty()) {
                    server.Open();
                    QSqlDatabase db = server.Connection();
                    // The key this seat pinned at its start and sealed to: a server now
                    // giving another gets none of them.
                    CheckServerKey(db, publicKey);
                    std::vector<QString> conflicts;
                    DeliverSittings(db, batch, &conflicts);
                    // Someone else's row under a sitting's id is not this sitting: it stays here.
                    own.Hold(conflicts);
                    std::vector<SealedSitting> accepted;
                    for (const SealedSitting& s : batch) {
                        if (std::find(conflicts.begin(), conflicts.end(), s.id) ==
                            conflicts.end()) {
                            accepted.push_back(s);
                        }
                    }
                    Forget(accepted);
                    own.Remove(accepted);
                }
                DeliveryState next;
                next.pending = own.Count(publicKey);
                next.held = own.CountHeld();
                const int others = own.CountOthers(publicKey);
                if (others > 0) {
                    // Sealed to another server's records key: delivering them here would leave
                    // sittings nobody can open, so they wait for their own server.
                    next.lastError = QStringLiteral(
                                         "%1 sittings in %2 belong to another server's records "
                                         "and are kept there")
                                         .arg(others)
                                         .arg(options.spoolFile);
                }
                if (next.held > 0) {
                    next.lastError =
                        QStringLiteral(
                            "%1 sittings were not delivered: the server holds another row under "
                            "their ids (a forgery, or a sitting of another seat). They are kept in "
                            "%2; tell the counsellor.")
                            .arg(next.held)
                            .arg(options.spoolFile);
                }
                current = next;
                Publish(current);
                delay.Reset();
                if (!batch.empty() && current.pending > 0) {
                    continue;  // more waiting: no pause between batches
                }
                // Nothing left to deliver: the connection goes back to the server (or the
                // pooler), so that seats outnumbering its connections share them.
                server.Close();
            } catch (const std::exception& e) {
                // A dropped connection stays "open" for Qt; a fresh one is made on the retry.
                server.Close();
                failed = true;
                current.serverReachable = false;
                current.lastError = QString::fromUtf8(e.what());
                current.alarm = AlarmOf(e);
                try {
                    current.pending = own.Count(publicKey);
                } catch (const std::exception&) {
                    // The spool itself failed: opened afresh on the retry.
                    own.Close();
                }
                Publish(current);
            }
            if (failed) {
                if (Sleep(delay.Next())) {
                    return;
                }
            } else {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || newSitting; });
            }
        }
    }

    void Stop() {
        if (!worker.joinable()) {
            return;
        }
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        // A refresh of the kept copy not yet begun is done now: the next start then finds it.
        if (keeper.joinable()) {
            keeper.join();
        }
        worker.join();
    }

    // Waits a little before bringing the kept copy up to date, so that the window's start has
    // the computer to itself; at once when the seat stops.
    void Keep(const std::function<void()>& keep) {
        {
            std::unique_lock lock(mutex);
            wake.wait_for(lock, kKeepAfter, [this] { return stopping; });
        }
        keep();
    }
};

Seat::Seat(Options options, QObject* parent)
    : QObject(parent), m_impl(std::make_unique<Impl>(*this, std::move(options))) {
    qRegisterMetaType<DeliveryState>();
    m_impl->label = ServerConnection(m_impl->options.server).Label();
}

Seat::~Seat() {
    m_impl->Stop();
    m_impl->sealer.reset();
    content::WipeString(m_impl->options.password);
}

server::PublishCounts Seat::Start(const QString& contentFile) {
    if (m_impl->started) {
        throw RecordsError("The seat has started already");
    }
    ServerConnection server(m_impl->options.server);
    server.SetPassword(m_impl->options.password);
    server.Open();
    QSqlDatabase db = server.Connection();
    const PublicKey publicKey = LoadServerPublicKey(db);
    // A key the settings name wins over the one the spool saw first.
    CheckPinnedRecordsKey(m_impl->options.server, publicKey);
    auto spool = std::make_unique<SeatSpool>(m_impl->options.spoolFile);
    spool->Open();
    // The label without the login: two logins of one server share its key.
    const QString pinnedServer = server.Label().section(u'@', 1);
    spool->CheckPinnedKey(pinnedServer, publicKey);
    m_impl->transportWarning = seat::TransportWarning(m_impl->options.server);
    if (!m_impl->transportWarning.isEmpty()) {
        qWarning("%s", qUtf8Printable(m_impl->transportWarning));
    }
    DeliveryState first;
    first.pending = spool->Count(publicKey);
    std::vector<SealedSitting> held = spool->Pending(publicKey, first.pending);
    // The kept copy's own refresh waits for no one: the seat starts on its working copy.
    std::function<void()> keepLater;
    const server::PublishCounts counts =
        m_impl->options.contentCache.isEmpty()
            ? server::Fetch(db, contentFile)
            : server::FetchThroughCache(db, m_impl->options.contentCache, contentFile, &keepLater);
    m_impl->label = server.Label();
    server.Close();

    m_impl->publicKey = publicKey;
    m_impl->pinnedServer = pinnedServer;
    {
        std::lock_guard spoolLock(m_impl->spoolMutex);
        m_impl->held = std::move(held);
        m_impl->seatsSpool = spool->Opened();
        m_impl->seatsLog = spool->OpenedLog();
    }
    m_impl->sealer = std::make_unique<records::BatchSealer>(publicKey);
    m_impl->spool = std::move(spool);
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->state = first;
        m_impl->stopping = false;
        m_impl->newSitting = false;
    }
    m_impl->worker = std::thread([impl = m_impl.get()] { impl->Run(); });
    if (keepLater) {
        m_impl->keeper =
            std::thread([impl = m_impl.get(), keep = std::move(keepLater)] { impl->Keep(keep); });
    }
    m_impl->started = true;
    return counts;
}

records::SittingSink& Seat::Sink() {
    return m_impl->sink;
}

QString Seat::TransportWarning() const {
    return m_impl->transportWarning;
}

namespace {

bool IsLocalHost(const QString& host) {
    return host.isEmpty() || host.startsWith(u'/') || host.startsWith(u'@') ||
           host == QLatin1String("localhost") || host.startsWith(QLatin1String("127.")) ||
           host == QLatin1String("::1");
}

}  // namespace

QString TransportWarning(const ServerSettings& settings) {
    const QString hosts = settings.Value(QStringLiteral("hostaddr")).isEmpty()
                              ? settings.Value(QStringLiteral("host"))
                              : settings.Value(QStringLiteral("hostaddr"));
    const QStringList list = hosts.split(u',');
    if (std::all_of(list.begin(), list.end(),
                    [](const QString& h) { return IsLocalHost(h.trimmed()); })) {
        return {};
    }
    const QString mode = settings.Value(QStringLiteral("sslmode"));
    const bool pinned = !settings.Value(QStringLiteral("sslrootcert")).isEmpty() &&
                        (mode == QLatin1String("require") || mode == QLatin1String("verify-ca"));
    if (mode == QLatin1String("verify-full") || pinned) {
        return {};
    }
    return QCoreApplication::translate(
               "lucen::seat",
               "与测试服务器 %1 的连接不校验服务器的证书（sslmode 不是 verify-full）：网络上的人"
               "可能冒充服务器，读到或改动送出的内容。")
        .arg(hosts);
}

QString Seat::ServerLabel() const {
    return m_impl->label;
}

DeliveryState Seat::State() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->state;
}

bool Seat::WaitDelivered(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_impl->mutex);
    return m_impl->delivered.wait_for(lock, timeout, [this] {
        return m_impl->state.pending == 0 && !m_impl->newSitting && !m_impl->working;
    });
}

}  // namespace lucen::seat
