#pragma once

#include <lucen/seat/seat.h>
#include <lucen/seat/server.h>

#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>

namespace lucen::app {

class MainWindow;

// The seat's server: --server wins over a [server] section in lucen.ini; neither gives nullopt,
// the embedded mode. Throws store::StoreError for a string or a section that is not sound.
std::optional<seat::ServerSettings> SeatServerSettings(const QString& connInfo,
                                                       const QString& settingsPath);

// What a seat's start asks the person at it. Replaceable so tests can answer.
struct SeatPrompts {
    // The server wants a password (again, when it refused the one typed before): the one typed,
    // or nullopt when the person gives up.
    std::function<std::optional<QString>(const QString& serverLabel, bool refusedBefore)>
        askPassword;
    // The start failed for the reason given: true tries again, false gives up.
    std::function<bool(const QString& message)> offerRetry;
};
// A password dialog and a retry box.
SeatPrompts WindowPrompts();

// Removes the content copies of seats that ended without removing them (killed): folders
// "lucen-seat-PID-XXXXXX" whose process is gone. Every seat's start does it.
void RemoveCopiesOfEndedSeats(const QDir& runtimeFolder);

// What the status bar says of sittings on their way; empty while nothing waits for the server.
QString DeliveryNotice(const seat::DeliveryState& state);

// The program as a seat: a private copy of the published content in the user's runtime folder
// (memory on most systems, removed on exit), and the seat that spools and delivers sittings.
class SeatSession {
public:
    // Connects, asking for a password when the server wants one and offering a retry while it
    // cannot be reached. nullptr when the person gave up.
    static std::unique_ptr<SeatSession> Start(const seat::ServerSettings& settings,
                                              const QString& spoolFile, const SeatPrompts& prompts);
    ~SeatSession();

    QString ContentPath() const;
    seat::Seat& Seat() { return *m_seat; }
    const seat::ServerSettings& Settings() const { return m_settings; }
    // The password typed at the start, for the records window's own connection.
    const QString& Password() const { return m_password; }

    // Puts the window in seat mode: the server named in the status bar, the content read-only,
    // sittings to the seat's spool, the state of delivery shown, the records from the server.
    void Attach(MainWindow& window);

private:
    SeatSession() = default;

    seat::ServerSettings m_settings;
    QString m_password;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<seat::Seat> m_seat;
};

}  // namespace lucen::app
