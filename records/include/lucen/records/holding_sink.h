#pragma once

#include <lucen/records/error.h>
#include <lucen/records/sink.h>

#include <cstddef>
#include <exception>
#include <memory>
#include <vector>

namespace lucen::records {

// The sitting was not recorded now but is held, with every other one that was not, to be
// recorded when the sink takes sittings again. cause: what the sink threw.
class HeldError : public RecordsError {
public:
    HeldError(const std::string& message, std::exception_ptr cause, std::size_t held)
        : RecordsError(message), m_cause(std::move(cause)), m_held(held) {}
    const std::exception_ptr& Cause() const { return m_cause; }
    // How many sittings are held, this one included.
    std::size_t Held() const { return m_held; }

private:
    std::exception_ptr m_cause;
    std::size_t m_held;
};

// A sitting shown is a sitting kept: what the sink it wraps cannot record (a full disk, a lock,
// a file that cannot be written yet) stays in memory and is recorded, oldest first, before the
// next sitting and at every Retry. The sink's own rule (a sitting whose id is stored is not
// stored again) makes every sitting arrive once, however often it is tried.
class HoldingSink : public SittingSink {
public:
    // recordsPath: the records.db the sink writes, whose held file (held_file.h) is taken up
    // at every try; empty for none.
    explicit HoldingSink(std::unique_ptr<SittingSink> sink, QString recordsPath = {});
    ~HoldingSink() override;

    // Records the held sittings, then this one; throws HeldError when this one is held.
    void Record(const Sitting& sitting) override;
    QString Where() const override;

    // Tries the held sittings again; returns how many are still held. Never throws for a
    // sitting that is not taken: it stays held.
    std::size_t Retry();
    const std::vector<Sitting>& Held() const { return m_held; }
    // Why the last try failed; null when nothing is held.
    const std::exception_ptr& LastFailure() const { return m_lastFailure; }
    // For closing: writes the held sittings to the held file beside the records, sealed, and
    // lets them go. False when there is no held file to write (no records path, or records
    // without a readable key); throws RecordsError when it cannot be written.
    bool SaveHeldToFile();

private:
    std::unique_ptr<SittingSink> m_sink;
    QString m_recordsPath;
    std::vector<Sitting> m_held;
    std::exception_ptr m_lastFailure;
};

}  // namespace lucen::records
