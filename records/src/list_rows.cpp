/*
 * Reads the rows of a list query straight from SQLite and hands them on in chunks. The
 * connection's driver must expose a sqlite3 handle; if it does not, the read is declined before
 * anything is prepared. Otherwise the statement is prepared, its values are bound, and each step
 * fills one StoredRow from fixed column positions. Columns whose values recur pass through caches
 * that live for one call, so rows of that call share their strings.
 */
#include <lucen/records/error.h>

#include "list_rows.h"

#include <sqlite3.h>
#include <QSqlDriver>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace lucen::records {

namespace {

// NULL becomes an empty string. The text is fetched before its byte count, since fetching may
// convert the value to UTF-8 and change the count.
QString TextAt(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text == nullptr ? QStringLiteral("")
                           : QString::fromUtf8(text, sqlite3_column_bytes(statement, column));
}

// The view points into SQLite's own buffer: use it before the next step, and do not keep it in a
// row.
std::string_view ViewAt(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text == nullptr
               ? std::string_view()
               : std::string_view(
                     text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

// The seat, scale, fingerprint and format repeat from row to row: one shared QString for each
// distinct value, instead of one allocation a row, a column (and less memory for the list).
class Repeated {
public:
    // Tries the last value, then the map, and converts from UTF-8 only when both miss. For a
    // column reading A, A, B, A the second A matches the last bytes and the final A is found in
    // the map, so two conversions serve four rows.
    QString At(sqlite3_stmt* statement, int column) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        if (text == nullptr) {
            return QStringLiteral("");
        }
        const std::string_view bytes(
            text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
        // Most often the row before's value, looked up without making a key.
        if (m_hasLast && bytes == m_lastBytes) {
            return m_last;
        }
        m_key.assign(bytes);
        if (const auto found = m_seen.find(m_key); found != m_seen.end()) {
            Remember(found->first, found->second);
            return found->second;
        }
        QString value = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
        // Bounded, for a column whose values do not repeat after all.
        if (m_seen.size() < kMost) {
            // Once the map is full, a new value is returned but not remembered: m_lastBytes would
            // have no lasting key to point at.
            const auto added = m_seen.emplace(m_key, value).first;
            Remember(added->first, added->second);
        }
        return value;
    }

private:
    void Remember(const std::string& bytes, const QString& value) {
        m_lastBytes = bytes;  // the map's own key: stays put while the map lives
        m_last = value;
        m_hasLast = true;
    }

    static constexpr std::size_t kMost = 4096;
    std::unordered_map<std::string, QString> m_seen;
    std::string m_key;
    std::string_view m_lastBytes;
    QString m_last;
    // Tells "nothing remembered yet" from a remembered empty text, as m_lastBytes is empty in both
    // cases.
    bool m_hasLast = false;
};

}  // namespace

bool ReadListRowsDirect(const QSqlDatabase& db, const QString& label, const QString& select,
                        const QVariantList& bound, std::size_t chunk,
                        const std::function<bool(std::vector<StoredRow>&)>& take) {
    const QVariant handle = db.driver() != nullptr ? db.driver()->handle() : QVariant();
    sqlite3* sqlite = handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0
                          ? *static_cast<sqlite3* const*>(handle.constData())
                          : nullptr;
    if (sqlite == nullptr) {
        return false;
    }
    auto fail = [&](const std::string& what) {
        throw RecordsError(label.toStdString() + ": " + what + sqlite3_errmsg(sqlite));
    };
    const QByteArray sql = select.toUtf8();
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(sqlite, sql.constData(), static_cast<int>(sql.size()), &raw, nullptr) !=
        SQLITE_OK) {
        fail("");
    }
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
    for (int i = 0; i < bound.size(); ++i) {
        const QVariant& value = bound[i];
        int result = SQLITE_OK;
        switch (value.typeId()) {
            case QMetaType::Int:
            case QMetaType::LongLong:
                result = sqlite3_bind_int64(raw, i + 1, value.toLongLong());
                break;
            default: {
                const QByteArray text = value.toString().toUtf8();
                // SQLITE_TRANSIENT makes SQLite take its own copy, which it needs because these
                // bytes go away at the end of the case.
                result = sqlite3_bind_text(raw, i + 1, text.constData(),
                                           static_cast<int>(text.size()), SQLITE_TRANSIENT);
                break;
            }
        }
        if (result != SQLITE_OK) {
            fail("");
        }
    }
    Repeated seats;
    Repeated scales;
    Repeated fingerprints;
    Repeated formats;
    std::vector<StoredRow> rows;
    rows.reserve(std::min<std::size_t>(chunk, 4096));
    int step = SQLITE_OK;
    while ((step = sqlite3_step(raw)) == SQLITE_ROW) {
        StoredRow row;
        Sitting& s = row.sitting;
        s.id = TextAt(raw, 0);
        // Parsed here, straight from SQLite's bytes: cheaper than the two strings it took to
        // hand them to the openers.
        s.startedUtc = ParseStoredTimeUtf8(ViewAt(raw, 1));
        s.finishedUtc = ParseStoredTimeUtf8(ViewAt(raw, 2));
        s.seat = seats.At(raw, 3);
        s.scaleId = sqlite3_column_int64(raw, 4);
        s.scaleName = scales.At(raw, 5);
        s.hasAlert = sqlite3_column_int64(raw, 6) != 0;
        s.fingerprint = fingerprints.At(raw, 7);
        row.format = formats.At(raw, 8);
        const void* summary = sqlite3_column_blob(raw, 9);
        // SQLite gives a null pointer for a zero-length blob as well as for NULL, so both end as
        // an empty summary.
        row.summary = QByteArray(static_cast<const char*>(summary),
                                 summary == nullptr ? 0 : sqlite3_column_bytes(raw, 9));
        rows.push_back(std::move(row));
        if (rows.size() >= chunk) {
            if (!take(rows)) {
                // Still true: the caller asked to stop, whereas false would say that this route
                // could not be used.
                return true;
            }
            rows.clear();
        }
    }
    // A list cut short by an error must not pass for the whole list.
    if (step != SQLITE_DONE) {
        // Full chunks read before the error have already gone to take; the rows of the unfinished
        // chunk are dropped.
        fail("the list stopped early: ");
    }
    if (!rows.empty()) {
        // Hands over the remainder. With a chunk of 100, 250 rows arrive as 100, 100 and 50, while
        // 200 rows arrive as two calls with no empty third one.
        take(rows);
    }
    return true;
}

}  // namespace lucen::records
