#include <lucen/records/held_file.h>
#include <lucen/records/holding_sink.h>

namespace lucen::records {

HoldingSink::HoldingSink(std::unique_ptr<SittingSink> sink, QString recordsPath)
    : m_sink(std::move(sink)), m_recordsPath(std::move(recordsPath)) {}

HoldingSink::~HoldingSink() = default;

QString HoldingSink::Where() const {
    return m_sink->Where();
}

std::size_t HoldingSink::Retry() {
    if (!m_recordsPath.isEmpty()) {
        // What a program closed before there was room left: taken in before anything newer.
        try {
            PickUpHeld(m_recordsPath);
        } catch (...) {
            m_lastFailure = std::current_exception();
            if (m_held.empty()) {
                return 0;  // a new sitting may still go in; the file is tried next time
            }
        }
    }
    std::size_t kept = 0;
    for (; kept < m_held.size(); ++kept) {
        try {
            m_sink->Record(m_held[kept]);
        } catch (...) {
            m_lastFailure = std::current_exception();
            break;
        }
    }
    m_held.erase(m_held.begin(), m_held.begin() + static_cast<std::ptrdiff_t>(kept));
    if (m_held.empty()) {
        m_lastFailure = nullptr;
    }
    return m_held.size();
}

bool HoldingSink::SaveHeldToFile() {
    if (m_recordsPath.isEmpty() || !SaveHeld(m_recordsPath, m_held)) {
        return false;
    }
    m_held.clear();
    m_lastFailure = nullptr;
    return true;
}

void HoldingSink::Record(const Sitting& sitting) {
    // The older ones first, so the order on disk is the order they were taken in.
    if (Retry() == 0) {
        try {
            m_sink->Record(sitting);
            return;
        } catch (...) {
            m_lastFailure = std::current_exception();
        }
    }
    m_held.push_back(sitting);
    std::string why = "unknown failure";
    try {
        std::rethrow_exception(m_lastFailure);
    } catch (const std::exception& e) {
        why = e.what();
    } catch (...) {
    }
    throw HeldError(why + " (held in memory with " + std::to_string(m_held.size() - 1) +
                        " other sittings, to be recorded when it can be)",
                    m_lastFailure, m_held.size());
}

}  // namespace lucen::records
