/*
 * Turns a sitting into the sealed row that is stored, and describes that row's columns for both
 * database dialects. SealSitting copies the clear fields and seals the summary and the payload
 * separately, each under a context made from the sitting's id. SittingColumns gives the order of
 * the columns; SittingValues and SittingFromQuery repeat that order by hand, so a change to one
 * must be made in all three. Leaving the payload out means using one column less at the end.
 */
#include <lucen/records/error.h>
#include <lucen/records/sitting_row.h>

#include <sodium.h>
#include <QSqlQuery>
#include <QStringList>

namespace lucen::records {

namespace {

QByteArray AsBlob(const std::vector<unsigned char>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

// A QString that was never set binds as NULL, which the NOT NULL columns refuse: a sitting kept
// without a fingerprint carries an empty one.
QString Text(const QString& text) {
    return text.isNull() ? QStringLiteral("") : text;
}

// Works only while the payload is the last of the columns: of the 11, the first 10 are used
// without it.
std::size_t CountOf(WithPayload payload) {
    const std::size_t all = SittingColumns().size();
    return payload == WithPayload::Yes ? all : all - 1;
}

}  // namespace

const QString& SealedFormat() {
    // Inside the function: records.db's own constants are made from it at start-up.
    static const QString format = QStringLiteral("sealed-json-2");
    return format;
}

// SealSitting never writes this tag; the rows it makes carry SealedFormat().
const QString& SingleSealedFormat() {
    static const QString format = QStringLiteral("sealed-json-1");
    return format;
}

// The id makes the context differ from sitting to sitting, and the wording keeps it apart from the
// payload's: id "a1" gives "lucen sitting summary a1" here and "lucen sitting payload a1" below.
std::string SummaryContext(const QString& id) {
    return "lucen sitting summary " + id.toStdString();
}

std::string PayloadContext(const QString& id) {
    return "lucen sitting payload " + id.toStdString();
}

// Goes through a batch of one, so a single sitting gets its fields by the same code as those of a
// larger batch.
SealedSitting SealSitting(const PublicKey& publicKey, const Sitting& sitting) {
    BatchSealer batch(publicKey, 1);
    return SealSitting(batch, sitting);
}

// The caller's batch may serve many sittings. NextSitting is called once for each, ahead of its
// two Seal calls.
SealedSitting SealSitting(BatchSealer& batch, const Sitting& sitting) {
    SealedSitting sealed;
    sealed.id = sitting.id;
    sealed.startedUtc = StoredTime(sitting.startedUtc);
    sealed.finishedUtc = StoredTime(sitting.finishedUtc);
    sealed.seat = Text(sitting.seat);
    sealed.scaleId = sitting.scaleId;
    sealed.scaleName = Text(sitting.scaleName);
    // Whether a sitting had an alert is in its sealed summary only: the clear columns of one
    // with and one without are alike.
    sealed.hasAlert = false;
    sealed.fingerprint = Text(sitting.fingerprint);
    sealed.format = SealedFormat();
    try {
        batch.NextSitting();
        QByteArray summary = ListPayload(sitting);
        QByteArray payload = PersonalPayload(sitting);
        sealed.summary = AsBlob(batch.Seal(std::string_view(summary.constData(), summary.size()),
                                           SummaryContext(sitting.id), kSummaryBucket));
        sealed.payload = AsBlob(batch.Seal(std::string_view(payload.constData(), payload.size()),
                                           PayloadContext(sitting.id), kPayloadBucket));
        // Wiped only after both Seal calls, which read these buffers through string views.
        // sodium_memzero is used because a compiler may drop a plain memset of memory that is not
        // read again.
        sodium_memzero(summary.data(), summary.size());
        sodium_memzero(payload.data(), payload.size());
    } catch (const SealError& e) {
        // The id is put in front so that the failing sitting of a batch can be told from the rest.
        throw RecordsError("sitting " + sitting.id.toStdString() + ": " + e.what());
    }
    return sealed;
}

const std::vector<SittingColumn>& SittingColumns() {
    // The payload last: records.db leaves it out of the list table.
    static const std::vector<SittingColumn> columns = {
        {"id", ColumnKind::Text},
        {"started_utc", ColumnKind::Text},
        {"finished_utc", ColumnKind::Text},
        {"seat", ColumnKind::Text},
        {"scale_id", ColumnKind::Whole},
        {"scale_name", ColumnKind::Text},
        {"has_alert", ColumnKind::Flag},
        {"fingerprint", ColumnKind::Text},
        {"payload_format", ColumnKind::Text},
        {"summary", ColumnKind::Bytes},
        {"payload", ColumnKind::Bytes},
    };
    return columns;
}

// For has_alert the second dialect gives "integer NOT NULL DEFAULT 0 CHECK (has_alert IN (0, 1))";
// SQLite gets a plain integer without the check.
QString ColumnType(const SittingColumn& column, Dialect dialect) {
    const bool sqlite = dialect == Dialect::Sqlite;
    switch (column.kind) {
        case ColumnKind::Text:
            return sqlite ? QStringLiteral("TEXT NOT NULL") : QStringLiteral("text NOT NULL");
        case ColumnKind::Whole:
            return sqlite ? QStringLiteral("INTEGER NOT NULL") : QStringLiteral("bigint NOT NULL");
        case ColumnKind::Flag:
            return sqlite ? QStringLiteral("INTEGER NOT NULL")
                          : QStringLiteral("integer NOT NULL DEFAULT 0 CHECK (%1 IN (0, 1))")
                                .arg(QLatin1String(column.name));
        case ColumnKind::Bytes:
            return sqlite ? QStringLiteral("BLOB NOT NULL") : QStringLiteral("bytea NOT NULL");
    }
    return {};
}

// The id's " NOT NULL" is replaced by key, its leading space included, so key must bring its own:
// " PRIMARY KEY" gives "id TEXT PRIMARY KEY, started_utc TEXT NOT NULL" and so on.
QString SqliteColumnsDefinition(WithPayload payload, const char* key) {
    QStringList parts;
    const std::size_t count = CountOf(payload);
    for (std::size_t i = 0; i < count; ++i) {
        const SittingColumn& column = SittingColumns()[i];
        QString type = ColumnType(column, Dialect::Sqlite);
        if (i == 0) {
            type.replace(QLatin1String(" NOT NULL"), QLatin1String(key));
        }
        parts << QLatin1String(column.name) + u' ' + type;
    }
    return parts.join(QLatin1String(", "));
}

// The prefix goes before each name, not once before the list: "s." gives "s.id, s.started_utc" and
// so on.
QString SittingColumnNames(WithPayload payload, const QString& prefix) {
    QStringList names;
    const std::size_t count = CountOf(payload);
    for (std::size_t i = 0; i < count; ++i) {
        names << prefix + QLatin1String(SittingColumns()[i].name);
    }
    return names.join(QLatin1String(", "));
}

// Positions must match the names SittingColumnNames gives for the same payload choice, since the
// values carry no names of their own.
QVariantList SittingValues(const SealedSitting& s, WithPayload payload) {
    QVariantList values{
        s.id,        s.startedUtc,       s.finishedUtc, s.seat,   QVariant::fromValue(s.scaleId),
        s.scaleName, s.hasAlert ? 1 : 0, s.fingerprint, s.format, s.summary};
    if (payload == WithPayload::Yes) {
        values << s.payload;
    }
    return values;
}

// first is where the id stands in the result, so a query may select other columns ahead: with
// first = 2 the id is read from 2 and the payload from 12. Without the payload its field stays
// empty and that position is not touched.
SealedSitting SittingFromQuery(const QSqlQuery& query, WithPayload payload, int first) {
    SealedSitting s;
    s.id = query.value(first).toString();
    s.startedUtc = query.value(first + 1).toString();
    s.finishedUtc = query.value(first + 2).toString();
    s.seat = query.value(first + 3).toString();
    s.scaleId = query.value(first + 4).toLongLong();
    s.scaleName = query.value(first + 5).toString();
    s.hasAlert = query.value(first + 6).toInt() != 0;
    s.fingerprint = query.value(first + 7).toString();
    s.format = query.value(first + 8).toString();
    s.summary = query.value(first + 9).toByteArray();
    if (payload == WithPayload::Yes) {
        s.payload = query.value(first + 10).toByteArray();
    }
    return s;
}

}  // namespace lucen::records
