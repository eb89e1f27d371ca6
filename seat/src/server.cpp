/*
 * Turns server settings, from a libpq connection string or the [server] section of an ini file,
 * into an open QSqlDatabase on a driver over libpq. Both sources end as one map of libpq keywords,
 * and both refuse passwords. A password comes in through SetPassword instead, and Open hands it to
 * the driver just for the attempt. Each ServerConnection has its own numbered Qt connection name,
 * which survives Close and goes with the object. Failures are thrown as StoreError, or as
 * PasswordNeededError where asking the person again may help.
 */
#include <lucen/content/wipe.h>
#include <lucen/seat/server.h>
#include <lucen/seat/server_records.h>
#include <lucen/store/database.h>
#include <lucen/store/error.h>
#include <lucen/store/schema.h>
#include <QSettings>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <atomic>

#include <lucen/store/values.h>

#include "libpq.h"
#include "server_handle.h"

#include <lucen/seat/pq_driver.h>
#include <lucen/seat/pq_session.h>

namespace lucen::seat {

using store::SqlErrorText;
using store::StoreError;

namespace {

// Numbers the connection names; atomic, so that objects made in different threads cannot get the
// same one.
std::atomic<int> g_serverConnections{0};

// Keywords that carry a secret: never accepted from a file or a command line.
bool IsSecretKeyword(const QString& keyword) {
    // The comparison is case-sensitive, so FromIni lowers its keys before asking.
    return keyword == QLatin1String("password") || keyword == QLatin1String("sslpassword");
}

const QString kPasswordAdvice = QStringLiteral(
    "put it in the PostgreSQL password file (~/.pgpass, or the file PGPASSFILE names) or type it "
    "when asked");

// lucen.ini key -> libpq keyword.
const std::map<QString, QString>& IniKeywords() {
    // This is also the list of what is allowed: FromIni refuses a key that is neither here nor
    // records_key. Only `database` changes its name on the way, to dbname.
    static const std::map<QString, QString> keys = {
        {QStringLiteral("host"), QStringLiteral("host")},
        {QStringLiteral("port"), QStringLiteral("port")},
        {QStringLiteral("database"), QStringLiteral("dbname")},
        {QStringLiteral("user"), QStringLiteral("user")},
        {QStringLiteral("sslmode"), QStringLiteral("sslmode")},
        {QStringLiteral("sslrootcert"), QStringLiteral("sslrootcert")},
        {QStringLiteral("sslcert"), QStringLiteral("sslcert")},
        {QStringLiteral("sslkey"), QStringLiteral("sslkey")},
        {QStringLiteral("sslcrl"), QStringLiteral("sslcrl")},
        {QStringLiteral("connect_timeout"), QStringLiteral("connect_timeout")},
        {QStringLiteral("passfile"), QStringLiteral("passfile")},
        // With host=primary,standby: the one that takes writes.
        {QStringLiteral("target_session_attrs"), QStringLiteral("target_session_attrs")},
    };
    return keys;
}

// libpq takes a list of ports to go with a list of hosts, so "5432,5433" passes. "0" and "65536"
// fail by range, and an empty text or "5432," fails because an empty part is not a number.
bool IsPortList(const QString& text) {
    for (const QString& part : text.split(u',')) {
        bool ok = false;
        const int port = part.trimmed().toInt(&ok);
        if (!ok || port < 1 || port > 65535) {
            return false;
        }
    }
    return true;
}

// libpq's quoting for a keyword value: single quotes, backslash before ' and \.
QString QuoteValue(const QString& value) {
    // Backslashes must be doubled first; done second, the step would also double those just added
    // before the quotes. The value a'b\c becomes a'b\\c, then a\'b\\c, and goes out as 'a\'b\\c'.
    QString quoted = value;
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    quoted.replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + quoted + u'\'';
}

// Being noreturn, it ends a failed check for the compiler too, so the code after it needs no else
// branch.
[[noreturn]] void Fail(const QString& message) {
    throw StoreError(message.toStdString());
}

}  // namespace

// Null when the connection is closed or no PqSession belongs to it, so callers must test the
// result, as Label does.
PGconn* PgConnection(const QSqlDatabase& db) {
    if (!db.isOpen()) {
        return nullptr;
    }
    const PqSession* session = PqSessionOf(db);
    return session != nullptr ? session->Handle() : nullptr;
}

namespace {

// Leaves out whatever is empty together with its separator: seat, db1, 5432 and records give
// seat@db1:5432/records, and four empty parts give just localhost.
QString FormatLabel(const QString& user, const QString& host, const QString& port,
                    const QString& database) {
    QString label;
    if (!user.isEmpty()) {
        label += user + u'@';
    }
    label += host.isEmpty() ? QStringLiteral("localhost") : host;
    if (!port.isEmpty()) {
        label += u':' + port;
    }
    if (!database.isEmpty()) {
        label += u'/' + database;
    }
    return label;
}

}  // namespace

// libpq does the parsing, so key=value pairs and URIs both work. The option array and the error
// text are libpq's allocations and go back through its own functions, before anything is thrown.
ServerSettings ServerSettings::FromConnInfo(const QString& connInfo) {
    const QByteArray text = connInfo.toUtf8();
    char* error = nullptr;
    PQconninfoOption* options = Pq().conninfoParse(text.constData(), &error);
    if (options == nullptr) {
        QString reason = error != nullptr ? QString::fromUtf8(error).trimmed()
                                          : QStringLiteral("libpq cannot parse it");
        // `reason` already holds its own copy of the text, and PQfreemem accepts null.
        Pq().freemem(error);
        // libpq quotes parts of what it could not read; a password may be among them.
        if (connInfo.contains(QLatin1String("password"), Qt::CaseInsensitive) ||
            (connInfo.contains(QLatin1String("://")) && connInfo.contains(u'@'))) {
            reason = QStringLiteral("it is neither key=value pairs nor a postgresql:// URI");
        }
        Fail(QStringLiteral("The server connection string is not valid: %1").arg(reason));
    }
    ServerSettings settings;
    bool secret = false;
    for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
        // libpq lists the keywords it knows; a null value marks one that the string did not set,
        // so it stays out of the map and keeps its default.
        if (o->val == nullptr) {
            continue;
        }
        const QString keyword = QString::fromUtf8(o->keyword);
        if (IsSecretKeyword(keyword)) {
            // Only noted here: throwing inside the loop would leave the option array unfreed.
            secret = true;
            continue;
        }
        settings.keywords[keyword] = QString::fromUtf8(o->val);
    }
    Pq().conninfoFree(options);
    if (secret) {
        Fail(QStringLiteral("The server connection string holds a password, which any user of "
                            "this computer could read; %1")
                 .arg(kPasswordAdvice));
    }
    return settings;
}

bool ServerSettings::IniHasServer(QSettings& ini) {
    return ini.childGroups().contains(QStringLiteral("server"), Qt::CaseInsensitive);
}

// Reads the section into the keyword map and throws at the first key it does not accept. The file
// name serves only the messages.
ServerSettings ServerSettings::FromIni(QSettings& ini, const QString& fileName) {
    ServerSettings settings;
    QString group;
    for (const QString& g : ini.childGroups()) {
        if (g.compare(QLatin1String("server"), Qt::CaseInsensitive) == 0) {
            // Keeps the section's name as it is spelled in the file, because QSettings may tell
            // upper from lower case when beginGroup looks it up.
            group = g;
        }
    }
    if (group.isEmpty()) {
        Fail(QStringLiteral("%1 has no [server] section").arg(fileName));
    }
    ini.beginGroup(group);
    const QStringList keys = ini.childKeys();
    // The values are copied out and the group is closed before any check, because the checks throw
    // and would otherwise leave the caller's QSettings inside the group.
    std::map<QString, QVariant> values;
    for (const QString& key : keys) {
        values[key] = ini.value(key);
    }
    ini.endGroup();
    for (const auto& [key, value] : values) {
        // Names are matched in lower case, while the messages quote the key as it was written.
        const QString name = key.toLower();
        if (IsSecretKeyword(name)) {
            Fail(QStringLiteral("%1 must not hold a password ('%2' in [server]); %3")
                     .arg(fileName, key, kPasswordAdvice));
        }
        // This is no libpq keyword, so it gets a field of its own and never reaches the connect
        // options.
        if (name == QLatin1String("records_key")) {
            const QString written = value.toString();
            settings.recordsKeyFingerprint = NormalizedRecordsKeyFingerprint(written);
            if (settings.recordsKeyFingerprint.isEmpty()) {
                Fail(QStringLiteral("The setting records_key in [server] of %1 is not a records "
                                    "key fingerprint (sha256: and 64 hexadecimal digits, as "
                                    "'lucen-content server-setup' prints it): '%2'")
                         .arg(fileName, written));
            }
            continue;
        }
        const auto known = IniKeywords().find(name);
        if (known == IniKeywords().end()) {
            QStringList allowed;
            // The map is sorted by key, so the message lists the settings alphabetically, with
            // records_key added at the end.
            for (const auto& entry : IniKeywords()) {
                allowed << entry.first;
            }
            allowed << QStringLiteral("records_key");
            Fail(QStringLiteral("Unknown setting '%1' in [server] of %2; the settings are: %3")
                     .arg(key, fileName, allowed.join(QLatin1String(", "))));
        }
        // An unquoted value with commas comes back as a list; the commas belong to the value.
        const QString text = value.typeId() == QMetaType::QStringList
                                 ? value.toStringList().join(u',')
                                 : value.toString();
        // Checked here so that the message can name the file and the setting. An empty port is
        // refused too, before the test for empty values below.
        if (name == QLatin1String("port") && !IsPortList(text)) {
            Fail(QStringLiteral("The setting port in [server] of %1 is not a port number (1 to "
                                "65535): '%2'")
                     .arg(fileName, text));
        }
        // An empty value counts as not set, which leaves libpq's default in force.
        if (!text.isEmpty()) {
            settings.keywords[known->second] = text;
        }
    }
    return settings;
}

// An empty result means that the keyword was not set; looking it up does not add it to the map.
QString ServerSettings::Value(const QString& keyword) const {
    const auto found = keywords.find(keyword);
    return found == keywords.end() ? QString() : found->second;
}

// fetch_add returns the count before the addition, so the first object is named lucen.server.1.
ServerConnection::ServerConnection(ServerSettings settings)
    : m_settings(std::move(settings)),
      m_name(QStringLiteral("lucen.server.%1").arg(g_serverConnections.fetch_add(1) + 1)) {}

ServerConnection::~ServerConnection() {
    if (QSqlDatabase::contains(m_name)) {
        {
            // The inner scope ends this handle before removeDatabase, because Qt warns about
            // removing a connection while a handle to it is still alive.
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    content::WipeString(m_password);
}

// Wipes the old password before replacing it, since assignment alone would let go of its memory
// with the text still in it. The new one takes effect at the next Open.
void ServerConnection::SetPassword(const QString& password) {
    content::WipeString(m_password);
    // A copy of its own, so the wipe reaches these bytes rather than a copy it would make.
    m_password = QString(password.constData(), password.size());
}

void ServerConnection::Open() {
    if (IsOpen()) {
        return;
    }
    // Nothing is open yet, so this label comes from the settings and can name the server even when
    // the attempt fails.
    const QString label = Label();
    QStringList options;
    for (const auto& [keyword, value] : m_settings.keywords) {
        // Every value is quoted, even a plain one, so a space cannot split it: the options read
        // like host='db1' dbname='my records'.
        options << keyword + u'=' + QuoteValue(value);
    }
    // The driver is registered once per object; opening again after Close or after a failed
    // attempt reuses it.
    if (!QSqlDatabase::contains(m_name)) {
        // Our own driver over libpq: unnamed statements only, so a pooler can stand in front.
        QSqlDatabase::addDatabase(NewPqDriver(), m_name);
    }
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    // Every keyword goes through the options, so that libpq applies its own defaults to the rest.
    db.setConnectOptions(options.join(u' '));
    // The password travels apart from the options and is taken out of the QSqlDatabase straight
    // after the attempt. m_password stays, so a later Open can use it again.
    db.setPassword(m_password);
    const bool opened = db.open();
    db.setPassword(QString());
    if (!opened) {
        QString reason = SqlErrorText(db.lastError()).trimmed();
        // An empty search text would match at every position and fill the message with stars, so
        // the replacement runs only when there is a password.
        if (!m_password.isEmpty()) {
            reason.replace(m_password, QStringLiteral("***"));
        }
        // A reason that already starts with this sentence is used as it stands, so the message
        // does not say it twice.
        const QString message =
            reason.startsWith(QLatin1String("Cannot connect to the server"))
                ? reason
                : QStringLiteral("Cannot connect to the server %1: %2").arg(label, reason);
        // libpq's words when the server wants a password it was not given, or refused the one
        // given: either way, asking the person again may mend it.
        if (reason.contains(QLatin1String("no password supplied")) ||
            reason.contains(QLatin1String("password authentication failed"))) {
            throw PasswordNeededError(message.toStdString());
        }
        Fail(message);
    }
}

// Keeps the name registered and the password in place, so Open can be called again; the destructor
// is what removes both.
void ServerConnection::Close() {
    if (QSqlDatabase::contains(m_name)) {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        db.close();
    }
}

// The `false` matters: without it, asking would open a closed connection as a side effect.
bool ServerConnection::IsOpen() const {
    return QSqlDatabase::contains(m_name) && QSqlDatabase::database(m_name, false).isOpen();
}

// Before the first Open the name is unknown to Qt, and the result is an invalid QSqlDatabase.
// Copies should be gone before this object is destroyed, since its destructor removes the
// connection.
QSqlDatabase ServerConnection::Connection() const {
    return QSqlDatabase::database(m_name, false);
}

// While connected, libpq reports what it really used, its defaults included. Otherwise the
// settings are shown as written, so host=primary,standby names both hosts before connecting and
// the chosen one afterwards.
QString ServerConnection::Label() const {
    if (PGconn* conn = IsOpen() ? PgConnection(Connection()) : nullptr) {
        return FormatLabel(QString::fromUtf8(Pq().user(conn)), QString::fromUtf8(Pq().host(conn)),
                           QString::fromUtf8(Pq().port(conn)), QString::fromUtf8(Pq().db(conn)));
    }
    QString host = m_settings.Value(QStringLiteral("host"));
    if (host.isEmpty()) {
        // hostaddr can come only from a connection string, since the ini table has no such key.
        host = m_settings.Value(QStringLiteral("hostaddr"));
    }
    return FormatLabel(m_settings.Value(QStringLiteral("user")), host,
                       m_settings.Value(QStringLiteral("port")),
                       m_settings.Value(QStringLiteral("dbname")));
}

}  // namespace lucen::seat
