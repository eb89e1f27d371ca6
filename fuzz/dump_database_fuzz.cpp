#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <QFile>
#include <QHash>
#include <QVariant>

#include <fuzzer/FuzzedDataProvider.h>

#include <lucen/content/content_reader.h>
#include <lucen/content/encipher.h>
#include <lucen/content/error.h>
#include <lucen/content/lists.h>
#include <lucen/store/schema.h>
#include <lucen/tools/database.h>
#include <lucen/tools/diagnostics.h>
#include <lucen/tools/source.h>
#include <lucen/tools/yaml_writer.h>

#include "fuzz_support.h"

using namespace lucen;
using lucen::fuzz::Check;
namespace schema = store::schema;

namespace {

const std::string kContentKey = "dump content key\r\n";

std::string KeyBytes() {
    return content::LineList(kContentKey).PassphraseBytes();
}

content::ContentReader& Reader() {
    static content::ContentReader* reader = [] {
        const std::string wrap = "dump wrap pass phrase";
        content::ContentSettings settings;
        settings.wrapPassphrase = QString::fromLatin1(wrap);
        settings.wrappedContentKey = QString::fromLatin1(
            content::WrapContentKey(kContentKey, content::LineList(wrap).PassphraseBytes()));
        auto* r = new content::ContentReader;
        r->UnwrapContentKey(settings);
        return r;
    }();
    return *reader;
}

QString Quoted(const QString& name) {
    return u'"' + name + u'"';
}

// The columns of 量表 with the types the tool writes. A schema variant may leave one column or
// the table 结果 out, or let ids repeat, as a hand-edited or foreign file might.
struct Schema {
    QStringList create;
    std::vector<int> columns;  // the indices into kColumns present
};

struct Column {
    QString name;
    const char* type;
};

const std::vector<Column>& Columns() {
    static const std::vector<Column> columns = {
        {schema::kId, "INTEGER PRIMARY KEY"},
        {schema::kParent, "INTEGER"},
        {schema::kName, "TEXT"},
        {schema::kIsCatalogue, "INTEGER"},
        {schema::kRemarks, "TEXT"},
        {schema::kInstructions, "TEXT"},
        {schema::kScore, "INTEGER"},
        {schema::kValues, "TEXT"},
        {schema::kCaptions, "TEXT"},
        {schema::kMultiplier, "REAL"},
    };
    return columns;
}

Schema MakeSchema(std::uint8_t variant) {
    // Mostly the tool's own schema, so most inputs reach the reading of the rows.
    const bool altered = variant >= 160;
    const int dropped = altered ? variant % 12 : -1;  // 10: no 结果, 11: nothing dropped
    Schema s;
    QStringList defs;
    for (int i = 0; i < static_cast<int>(Columns().size()); ++i) {
        if (i == dropped) {
            continue;
        }
        const bool repeatableId = i == 0 && altered && variant % 2 == 1;
        defs << Quoted(Columns()[i].name) + u' ' +
                    QString::fromLatin1(repeatableId ? "INTEGER" : Columns()[i].type);
        s.columns.push_back(i);
    }
    s.create << QStringLiteral("CREATE TABLE %1 (%2)")
                    .arg(Quoted(schema::kCatalogueTable), defs.join(QStringLiteral(", ")));
    if (dropped != 10) {
        s.create << QStringLiteral("CREATE TABLE %1 (%2 INTEGER, %3 INTEGER, %4 TEXT, %5 TEXT)")
                        .arg(Quoted(schema::kResultTable), Quoted(schema::kScaleId),
                             Quoted(schema::kCategory), Quoted(schema::kThresholds),
                             Quoted(schema::kTexts));
    }
    return s;
}

// Texts go in as the input's bytes: plain as UTF-8, or GBK bytes enciphered under the content
// key, the way the tool stores item texts, value lists and captions.
QVariant Text(FuzzedDataProvider& in, bool enciphered) {
    const std::string text = in.ConsumeRandomLengthString(256);
    if (enciphered) {
        return QString::fromLatin1(content::Encipher(text, KeyBytes()));
    }
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QVariant Number(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0:
            return QVariant();
        case 1:
            return in.ConsumeFloatingPoint<double>();
        case 2:
            return Text(in, false);
        default:
            return in.ConsumeIntegralInRange<int>(-2, 40);
    }
}

// One database file per schema, its tables made once and kept open: remaking them for every
// input would cost more than reading them. Returns the file's path.
QString Prepare(const Schema& s, QSqlDatabase& db) {
    const QString key = s.create.join(u';');
    static QHash<QString, QString> names;
    auto it = names.find(key);
    if (it == names.end()) {
        const QString name = QStringLiteral("input-%1").arg(names.size());
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(lucen::fuzz::ScratchDir() + u'/' + name + QStringLiteral(".db"));
        Check(db.open());
        lucen::fuzz::Exec(db, {QStringLiteral("PRAGMA journal_mode=OFF"),
                               QStringLiteral("PRAGMA synchronous=OFF")});
        lucen::fuzz::Exec(db, s.create);
        it = names.insert(key, name);
    }
    db = QSqlDatabase::database(it.value(), false);
    QStringList clear{QStringLiteral("DELETE FROM %1").arg(Quoted(schema::kCatalogueTable))};
    if (s.create.size() == 2) {
        clear << QStringLiteral("DELETE FROM %1").arg(Quoted(schema::kResultTable));
    }
    lucen::fuzz::Exec(db, clear);
    return db.databaseName();
}

QString Write(FuzzedDataProvider& in) {
    const Schema s = MakeSchema(in.ConsumeIntegral<std::uint8_t>());
    QSqlDatabase db;
    const QString path = Prepare(s, db);
    {
        Check(db.transaction());
        QStringList names;
        QStringList marks;
        for (int i : s.columns) {
            names << Quoted(Columns()[i].name);
            marks << QStringLiteral("?");
        }
        QSqlQuery items(db);
        Check(items.prepare(
            QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(Quoted(schema::kCatalogueTable), names.join(u','), marks.join(u','))));
        QSqlQuery results(db);
        const bool withResults = s.create.size() == 2;
        if (withResults) {
            Check(results.prepare(QStringLiteral("INSERT INTO %1 VALUES (?, ?, ?, ?)")
                                      .arg(Quoted(schema::kResultTable))));
        }
        for (int rows = 0; rows < 64 && in.remaining_bytes() > 0; ++rows) {
            const std::uint8_t kind = in.ConsumeIntegral<std::uint8_t>();
            if (kind >= 0xC0) {
                const QVariant values[] = {in.ConsumeIntegralInRange<int>(-1, 40),
                                           in.ConsumeIntegralInRange<int>(-1, 8),
                                           Text(in, kind & 1), Text(in, kind & 2)};
                if (withResults) {
                    for (const QVariant& v : values) {
                        results.addBindValue(v);
                    }
                    results.exec();
                }
                continue;
            }
            const bool folder = kind & 4;
            QVariant row[10];
            row[0] = kind & 1 ? QVariant() : QVariant(in.ConsumeIntegralInRange<int>(-1, 40));
            row[1] = kind & 2 ? QVariant() : Number(in);
            row[2] = Text(in, !folder && (kind & 16) == 0);
            row[3] = folder ? 1 : 0;
            QString remarks = Text(in, false).toString();
            if (kind & 8) {
                remarks += QString::fromUtf8(tools::kCitationLabel.data(),
                                             static_cast<qsizetype>(tools::kCitationLabel.size())) +
                           Text(in, false).toString() +
                           QString::fromUtf8(tools::kLicenceLabel.data(),
                                             static_cast<qsizetype>(tools::kLicenceLabel.size())) +
                           Text(in, false).toString();
            }
            row[4] = remarks;
            row[5] = Text(in, false);
            row[6] = Number(in);
            row[7] = Text(in, (kind & 32) == 0);
            row[8] = Text(in, (kind & 32) == 0);
            row[9] = folder && (kind & 16) ? QVariant() : Number(in);
            for (int i : s.columns) {
                items.addBindValue(row[i]);
            }
            // A repeated primary key is refused: that row is simply not there.
            items.exec();
        }
        Check(db.commit());
    }
    return path;
}

bool IsUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdString() ==
           text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lucen::fuzz::StartQt();
    Reader();
    return 0;
}

// The input is a database: a schema variant, then rows of 量表 and 结果 with plain and
// enciphered texts. Reading it as dump does ends in a tree or a tool error, never worse; what
// it prints is UTF-8; and a tree that read without errors is written and read back the same,
// as building from the dump would.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const QString path = Write(in);

    tools::Diagnostics diagnostics;
    tools::SourceTree tree;
    try {
        tree = tools::ReadDatabase(path, Reader(), diagnostics);
    } catch (const tools::ToolError&) {
        return 0;
    }
    for (const tools::Diagnostics::Entry& entry : diagnostics.Entries()) {
        Check(IsUtf8(tools::Format(entry)));
    }
    if (diagnostics.HasErrors() || tree.roots.empty()) {
        return 0;
    }
    Check(IsUtf8(tools::SourceStream(tree)));

    const QString back = lucen::fuzz::ScratchDir() + QStringLiteral("/back.db");
    QFile::remove(back);
    try {
        tools::WriteDatabase(tree, back, KeyBytes());
    } catch (const content::ContentError&) {
        return 0;  // a deciphered text GBK cannot hold again: the build refuses it clearly
    }
    tools::Diagnostics again;
    const tools::SourceTree reread = tools::ReadDatabase(back, Reader(), again);
    Check(!again.HasErrors());
    Check(tools::SameContent(tree, reread));
    return 0;
}
