/*
 * Helpers for tests that run the content tool and inspect what it leaves behind. Commands run
 * inside the test process with their streams captured, and a content pair is judged by dumping it
 * and comparing the parsed result with the fixtures. Databases are read through plain SQL and the
 * wrapped key through the oracle, so those checks do not go through the tool's own database
 * reader. Nothing is shared between calls except the fixed Qt connection name, which each query
 * registers and removes again.
 */
#include "tool_test_util.h"

#include "oracle.h"

#include <lucen/content/gbk.h>
#include <lucen/content/lists.h>
#include <lucen/tools/commands.h>
#include <lucen/tools/database.h>
#include <lucen/tools/diagnostics.h>
#include <lucen/tools/sources.h>

#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace lucen::testing {

ToolRun Tool(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    ToolRun run;
    run.code = tools::RunCommand(args, out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
}

std::string Slurp(const std::filesystem::path& path) {
    // Binary mode keeps line endings as they are on disk, so comparisons are byte for byte.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Fixture(const std::string& name) {
    return std::string(LUCEN_TOOLS_FIXTURES) + "/" + name;
}

std::vector<std::string> Names(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives no fixed order, so sorting is what lets a test compare against a
    // literal list.
    std::sort(names.begin(), names.end());
    return names;
}

std::string PairHolds(const std::filesystem::path& out) {
    const ToolRun dump = Tool({"dump", out.string()});
    if (dump.code != 0) {
        return "no readable pair: " + dump.err;
    }
    tools::Diagnostics d;
    // The dump is parsed back into a tree, so layout differences in the text do not count, only
    // content.
    const tools::SourceTree dumped = tools::ReadStream(dump.out, "dump", d);
    for (const char* sources : {"good.yaml", "tree"}) {
        if (tools::SameContent(dumped, tools::ReadSources({Fixture(sources)}, d))) {
            return sources;
        }
    }
    return "neither the old nor the new content";
}

Settings ReadSettings(const std::string& iniPath) {
    QSettings ini(QString::fromStdString(iniPath), QSettings::IniFormat);
    Settings s;
    s.wrapPassphrase = ini.value("content/WrapPassphrase").toString().toStdString();
    s.wrappedContentKey = ini.value("content/WrappedContentKey").toString().toStdString();
    // Inside the group, keys are relative: links/a is stored in the map under "a".
    ini.beginGroup("links");
    for (const QString& key : ini.childKeys()) {
        s.links[key.toStdString()] = ini.value(key).toString().toStdString();
    }
    return s;
}

std::string OracleContentKey(const Settings& settings) {
    const content::LineList wrap(settings.wrapPassphrase);
    // The deciphered text is itself a line list, so it is parsed once more before its pass phrase
    // bytes are taken.
    const content::LineList key(OracleDecipher(settings.wrappedContentKey, wrap.PassphraseBytes()));
    return key.PassphraseBytes();
}

Rows Query(const std::string& dbPath, const QString& sql) {
    Rows rows;
    const QString name = QStringLiteral("tools-test");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QString::fromStdString(dbPath));
        // Must be set before open(); read-only also makes a missing file an error instead of
        // creating an empty database.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open()) {
            throw std::runtime_error("cannot open " + dbPath);
        }
        QSqlQuery q(db);
        if (!q.exec(sql)) {
            throw std::runtime_error("query failed: " + q.lastError().text().toStdString());
        }
        while (q.next()) {
            std::vector<QVariant> row;
            for (int i = 0; i < q.record().count(); ++i) {
                row.push_back(q.value(i));
            }
            rows.push_back(row);
        }
    }
    // Runs after the inner scope has destroyed db and q, because Qt requires that no connection
    // object or query still uses the name.
    QSqlDatabase::removeDatabase(name);
    return rows;
}

Rows AllContent(const std::string& dbPath) {
    // The explicit order makes the row lists of two databases comparable position by position.
    Rows rows = Query(dbPath, QStringLiteral("SELECT * FROM 量表 ORDER BY id"));
    for (std::vector<QVariant>& row :
         Query(dbPath, QStringLiteral("SELECT * FROM 结果 ORDER BY rowid"))) {
        rows.push_back(std::move(row));
    }
    // The factor table, where there is one.
    if (!Query(dbPath, QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = '因子'")).empty()) {
        for (std::vector<QVariant>& row :
             Query(dbPath, QStringLiteral("SELECT * FROM 因子 ORDER BY rowid"))) {
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

std::string Gbk(const char* utf8) {
    return content::ToGbk(QString::fromUtf8(utf8));
}

}  // namespace lucen::testing
