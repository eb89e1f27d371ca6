/*
 * Runs the records database and the list model over it against real files in temporary folders.
 * Sittings go in through Insert or InsertAll and come back through Page, Find or SittingModel,
 * which shows its first rows at once and takes the rest from a worker, so tests wait with
 * WaitUntilLoaded before they count. Other tests prepare a file by hand first, with links,
 * ownership, file modes or raw SQL rows, and then look at what Open, the model or an export makes
 * of it. The time tests hold two parsers to Qt's own. Tests that read sittings call Unlock after
 * Open, while inserting does without it.
 */
#include <lucen/records/error.h>
#include <lucen/records/records_database.h>
#include <lucen/records/sitting_model.h>
#include <lucen/records/sitting_row.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <functional>
#include <set>

#include "sittings.h"

namespace lucen::records {
namespace {

using testing::MakeSitting;

// A fixed moment in UTC, so that expected orders and date ranges do not hang on the day or time
// zone of the run.
const QDateTime kNoon = QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);

// GoogleTest builds a new fixture for each test, so each starts with its own folder and an empty
// records file.
class RecordsDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        db.Open(true);
        db.Unlock(nullptr);  // no password set: reading needs none
    }
    QString Path() const { return dir.filePath(QStringLiteral("records.db")); }
    // Offset 0 with a limit of -1 asks for all matching rows in one page. With no sort given they
    // come newest first, which the expected lists below rely on.
    std::vector<Sitting> All(const SittingFilter& filter = {}, SittingSort sort = {}) {
        return db.Page(filter, sort, 0, -1);
    }
    // Declared before db on purpose: db's initialiser calls Path(), which reads dir, and members
    // are destroyed in reverse, so the database closes before its folder is deleted.
    QTemporaryDir dir;
    RecordsDatabase db{Path()};
};

// The second Insert of the same sitting neither throws nor adds a row, so a caller unsure whether
// a save went through can repeat it.
TEST_F(RecordsDatabaseTest, SittingReadsBackWholeAndARetryAddsNothing) {
    Sitting s = MakeSitting(QStringLiteral("王五"), 7, QStringLiteral("量表甲"), kNoon, 90);
    // An answer without a value has to come back without one, not as 0. Position 4 is the fifth of
    // the 90 answers asked for in the last argument.
    s.answers[4].value.reset();
    s.answers[4].caption.clear();
    s.alerts = {QStringLiteral("第9题：请关注自伤风险")};
    s.hasAlert = true;
    db.Insert(s);
    db.Insert(s);
    const std::vector<Sitting> stored = All();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0], s);
    EXPECT_EQ(db.Find(s.id), s);
    EXPECT_FALSE(db.Find(QStringLiteral("no such id")).has_value());
}

TEST_F(RecordsDatabaseTest, FiltersSortsAndRemoves) {
    const Sitting a = MakeSitting(QStringLiteral("Zhang San"), 1, QStringLiteral("甲"), kNoon);
    // Pairs with "Zhang San" above. The filter "g_s" must find only this name; were the underscore
    // a wildcard for one character, it would also match the "g S" of the other, as case is
    // ignored.
    Sitting b = MakeSitting(QStringLiteral("zhang_si"), 2, QStringLiteral("乙"), kNoon.addDays(1));
    b.score = 30;
    b.hasAlert = true;
    b.alerts = {QStringLiteral("警示")};
    const Sitting c =
        MakeSitting(QStringLiteral("100%李"), 1, QStringLiteral("甲"), kNoon.addDays(2));
    const Sitting anonymous = MakeSitting(QString(), 2, QStringLiteral("乙"), kNoon.addDays(3));
    const Sitting quoted =
        MakeSitting(QStringLiteral("他说\"你好\"\\"), 3, QStringLiteral("丙"), kNoon.addDays(-1));
    for (const Sitting& s : {a, b, c, anonymous, quoted}) {
        db.Insert(s);
    }
    // Keeps only the ids, in order, so one comparison checks both which rows came back and how
    // they were sorted.
    auto ids = [](const std::vector<Sitting>& list) {
        std::vector<QString> out;
        for (const Sitting& s : list) {
            out.push_back(s.id);
        }
        return out;
    };
    struct Case {
        const char* what;
        SittingFilter filter;
        std::vector<QString> expected;  // newest first
    };
    // The expected ids also pin the edges of the date range: from day 1 to day 3 gives b (day 1)
    // and c (day 2) but not the anonymous sitting of day 3, so the start is included and the end
    // is not.
    const Case cases[] = {
        {"no filter", {}, {anonymous.id, c.id, b.id, a.id, quoted.id}},
        {"a quote and a backslash, which JSON escapes",
         {.respondentContains = QStringLiteral("\"你好\"\\")},
         {quoted.id}},
        {"text the summary holds as it is",
         {.respondentContains = QStringLiteral("你好")},
         {quoted.id}},
        {"the respondent only, not the band text",
         {.respondentContains = QStringLiteral("轻度")},
         {}},
        {"respondent, any case", {.respondentContains = QStringLiteral("ZHANG")}, {b.id, a.id}},
        {"an underscore is a letter, not a wildcard",
         {.respondentContains = QStringLiteral("g_s")},
         {b.id}},
        {"a percent sign is a letter", {.respondentContains = QStringLiteral("0%李")}, {c.id}},
        {"scale", {.scaleId = 1}, {c.id, a.id}},
        {"date range", {.fromUtc = kNoon.addDays(1), .toUtc = kNoon.addDays(3)}, {c.id, b.id}},
        {"only alerts", {.onlyAlerts = true}, {b.id}},
        {"respondent and scale",
         {.respondentContains = QStringLiteral("zhang"), .scaleId = 2},
         {b.id}},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(ids(All(test.filter)), test.expected) << test.what;
        EXPECT_EQ(db.Count(test.filter), static_cast<int>(test.expected.size())) << test.what;
        // Starts at -1 so that a total left unset fails. The page is limited to one row, yet the
        // total has to count every match, as a list needs for its scroll bar or page count.
        int total = -1;
        db.Page(test.filter, {}, 0, 1, false, &total);
        EXPECT_EQ(total, static_cast<int>(test.expected.size())) << test.what;
    }
    // The flag beside the column means descending: true puts the highest score, b's 30, in front,
    // and false on the time puts the oldest sitting, one day before noon, in front.
    EXPECT_EQ(ids(All({}, {SortColumn::Score, true})).front(), b.id);
    EXPECT_EQ(ids(All({}, {SortColumn::Time, false})).front(), quoted.id);

    const auto scales = db.Scales();  // by name, in code point order
    ASSERT_EQ(scales.size(), 3u);
    // Code points decide here: 丙 is U+4E19, 乙 U+4E59 and 甲 U+7532, so 丙 leads although it was
    // inserted last.
    EXPECT_EQ(scales[0].second, QStringLiteral("丙"));

    // The result counts rows really deleted: three ids go in, one is unknown, and 2 comes back
    // without an error.
    EXPECT_EQ(db.Remove({a.id, c.id, QStringLiteral("gone already")}), 2);
    EXPECT_EQ(ids(All()), (std::vector<QString>{anonymous.id, b.id, quoted.id}));
}

TEST_F(RecordsDatabaseTest, ModelShowsFirstRowsAtOnceAndTheRestFromItsWorker) {
    constexpr int kTotal = 5000;  // past the first rows and more than one worker chunk
    std::vector<Sitting> many;
    for (int i = 0; i < kTotal; ++i) {
        // Scales alternate, so even numbers get scale 1 and odd ones scale 2, and each sitting
        // ends a second after the one before. The last argument keeps a sitting to one answer.
        many.push_back(MakeSitting(QStringLiteral("人%1").arg(i), 1 + i % 2, QStringLiteral("甲"),
                                   kNoon.addSecs(i), 1));
    }
    db.InsertAll(many);
    SittingModel model(db);
    // Checked before any wait: the constructor itself has read these rows, and the model still
    // reports that it is loading.
    EXPECT_EQ(model.rowCount(), SittingModel::kFirstRows);
    EXPECT_TRUE(model.Loading());
    // Newest first, so row 0 is the last sitting made, number 4999.
    EXPECT_EQ(model.data(model.index(0, SittingModel::RespondentColumn), Qt::DisplayRole),
              QStringLiteral("人%1").arg(kTotal - 1));
    model.WaitUntilLoaded();
    EXPECT_FALSE(model.Loading());
    ASSERT_EQ(model.rowCount(), kTotal);
    EXPECT_EQ(model.UnreadableCount(), 0);
    // A set drops doubles, so 5000 different ids in 5000 rows mean that none was lost or repeated
    // where the first rows and the worker's chunks meet.
    std::set<QString> seen;
    for (int row = 0; row < kTotal; ++row) {
        seen.insert(model.At(row).id);
        if (row > 0) {
            ASSERT_GE(model.At(row - 1).finishedUtc, model.At(row).finishedUtc) << row;
        }
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kTotal));

    // Sorting by a sealed field waits for every summary, then orders them all.
    model.sort(SittingModel::RespondentColumn, Qt::AscendingOrder);
    model.WaitUntilLoaded();
    EXPECT_EQ(model.At(0).respondent, QStringLiteral("人0"));
    EXPECT_EQ(model.At(1).respondent, QStringLiteral("人1"));
    // Names are ordered as text, not as numbers, so 人10 comes straight after 人1 and ahead of 人2.
    EXPECT_EQ(model.At(2).respondent, QStringLiteral("人10"));
    model.sort(SittingModel::ScoreColumn, Qt::DescendingOrder);
    // An exact comparison holds because 1.25 has an exact binary form.
    EXPECT_EQ(model.At(0).score, 1.25);
    // Respondent filtering in memory, with a scale filter done by SQL.
    model.SetFilter({.respondentContains = QStringLiteral("人44"), .scaleId = 1});
    model.WaitUntilLoaded();
    // Counted out: 44 itself, 5 even numbers in 440-449 and 50 in 4400-4499 make 56.
    EXPECT_EQ(model.Total(), 56);  // the even ones (scale 1) of 44, 440-449 and 4400-4499
    for (int row = 0; row < model.rowCount(); ++row) {
        // The filter asks for the text anywhere in the name, but 人 stands only at the front of
        // these names, so a match is also a prefix.
        EXPECT_TRUE(model.At(row).respondent.startsWith(QStringLiteral("人44")));
        EXPECT_EQ(model.At(row).scaleId, 1);
    }
    // A reload while the worker runs stops it without losing or doubling rows.
    model.SetFilter({});
    model.Reload();
    model.WaitUntilLoaded();
    EXPECT_EQ(model.rowCount(), kTotal);

    // A respondent filter set while the worker runs, then cleared and set again, leaves the
    // loading going and is answered over every row it brings: the first rows, what had come
    // before the filter and what comes after it.
    SittingModel typing(db);
    // The steps that follow mean something only while the worker is still busy, hence an assertion
    // that ends the test otherwise.
    ASSERT_TRUE(typing.Loading());
    typing.SetFilter({});  // the same filter: nothing to read again
    EXPECT_TRUE(typing.Loading());
    // Set one after another with no wait between, as when someone types, deletes and types again.
    // Only the last filter may decide what is shown.
    typing.SetFilter({.respondentContains = QStringLiteral("人44")});
    typing.SetFilter({.respondentContains = QStringLiteral("人4")});
    typing.SetFilter({.respondentContains = QStringLiteral("人44")});
    typing.WaitUntilLoaded();
    // All 5000 summaries were opened although only 111 match: the respondent is sealed, so the
    // filter can be answered only after opening a row.
    EXPECT_EQ(typing.OpenedCount(), kTotal);
    std::set<QString> matched;
    for (int row = 0; row < typing.rowCount(); ++row) {
        EXPECT_TRUE(typing.At(row).respondent.startsWith(QStringLiteral("人44")));
        matched.insert(typing.At(row).respondent);
    }
    // 1 + 10 + 100 = 111. There is no scale filter this time, so odd numbers count too. The row
    // count below must equal this set's size, which rules out a name shown twice.
    EXPECT_EQ(matched.size(), 111u);  // 44, 440-449 and 4400-4499, each once
    EXPECT_EQ(typing.rowCount(), 111);
    typing.SetFilter({});
    // No wait is needed after clearing the filter: the rows it had hidden were loaded already and
    // come back at once.
    EXPECT_EQ(typing.rowCount(), kTotal);
}

// Stored times are read by a parser of their own; it must give what Qt's ISO parser gives, for
// the times StoredTime writes and for anything else a file may hold.
TEST(StoredTimeTest, ReadsAsQtsIsoParserDoes) {
    // Picked for calendar edges: either side of 1970, where the count of milliseconds changes
    // sign; 29 February in 2000 and 2024; 1 March in 1900 and 2100, which are no leap years, so a
    // wrong century rule would be a day out; and the first and last days of four-digit years.
    const QDateTime moments[] = {
        QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC),
        QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59, 999), Qt::UTC),
        QDateTime(QDate(2000, 2, 29), QTime(12, 30, 5, 7), Qt::UTC),
        QDateTime(QDate(2024, 2, 29), QTime(0, 0, 0, 1), Qt::UTC),
        QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59, 999), Qt::UTC),
        QDateTime(QDate(2100, 3, 1), QTime(8, 0), Qt::UTC),
        QDateTime(QDate(1900, 3, 1), QTime(8, 0), Qt::UTC),
        QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC),
        QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC),
    };
    for (const QDateTime& moment : moments) {
        const QString text = StoredTime(moment);
        EXPECT_EQ(ParseStoredTime(text), moment) << text.toStdString();
        // Equality of QDateTime compares moments, so a result in local time could still pass the
        // line above. The time spec is therefore checked separately.
        EXPECT_EQ(ParseStoredTime(text).timeSpec(), Qt::UTC) << text.toStdString();
        EXPECT_EQ(ParseStoredTimeUtf8(text.toStdString()), moment) << text.toStdString();
    }
    // Every day of a leap and a common year, at a time with every field set.
    for (QDate day(2023, 1, 1); day < QDate(2025, 1, 1); day = day.addDays(1)) {
        // 365 days of 2023 and 366 of 2024 make 731 round trips. Hour, minute, second and
        // millisecond all differ, so fields read in the wrong order would show.
        const QDateTime moment(day, QTime(13, 14, 15, 161), Qt::UTC);
        ASSERT_EQ(ParseStoredTime(StoredTime(moment)), moment) << day.toString().toStdString();
    }
    // Near misses of the stored form, such as 2026-01-01T08:00:00.000Z. That form has 24
    // characters, and so has the line of plain words, which a check of length alone would let
    // through.
    const char* const others[] = {
        "2026-02-30T08:00:00.000Z",  // no such day
        "2026-13-01T08:00:00.000Z",
        "2026-01-01T24:00:00.000Z",
        "2026-01-01T08:60:00.000Z",
        "2026-01-01T08:00:00.000+08:00",
        "2026-01-01T08:00:00Z",
        "2026-01-01 08:00:00.000Z",
        "2026-01-01T08:00:00.0a0Z",
        "not a time at all, 24 ch",
        "",
        "2026-01-01",
    };
    for (const char* other : others) {
        const QString text = QString::fromLatin1(other);
        // No expected results are written down: whatever Qt answers is the rule for both parsers,
        // valid or not. Brought to UTC, 08:00 at +08:00 is midnight of the same day.
        const QDateTime qt = QDateTime::fromString(text, Qt::ISODateWithMs).toUTC();
        EXPECT_EQ(ParseStoredTime(text).isValid(), qt.isValid()) << other;
        EXPECT_EQ(ParseStoredTimeUtf8(other).isValid(), qt.isValid()) << other;
        if (qt.isValid()) {
            EXPECT_EQ(ParseStoredTime(text), qt) << other;
            EXPECT_EQ(ParseStoredTimeUtf8(other), qt) << other;
        }
    }
}

TEST(RecordsFileTest, OpeningFailuresNameTheFile) {
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("records.db"));
    try {
        RecordsDatabase(missing).Open(false);
        FAIL() << "a missing file opened";
    } catch (const RecordsError& e) {
        EXPECT_NE(std::string(e.what()).find(missing.toStdString()), std::string::npos);
    }
    // SQLite by default creates a missing file when it opens one, so reading must not leave an
    // empty database behind.
    EXPECT_FALSE(QFile::exists(missing));

    const QString other = dir.filePath(QStringLiteral("other.db"));
    QFile file(other);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 51 bytes 200 times, over 10,000 in all, is far more than SQLite's 100-byte header, so the
    // file is refused for what it holds and not for being short. It is opened for writing, where
    // an empty file would be filled.
    file.write(QByteArray("not a database, just some text that is long enough\n").repeated(200));
    file.close();
    try {
        RecordsDatabase(other).Open(true);
        FAIL() << "a text file opened";
    } catch (const RecordsError& e) {
        EXPECT_NE(std::string(e.what()).find(other.toStdString()), std::string::npos);
    }
}

// Files someone else prepared in the records' place: each is refused with a message naming it,
// and nothing is written anywhere.
TEST(RecordsFileTest, LinksAndFilesOthersCouldHavePlantedAreRefused) {
    // The plant function gets the path the database will open and a second path that serves as the
    // target of links.
    struct Case {
        const char* what;
        std::function<void(const QString& records, const QString& elsewhere)> plant;
        const char* says;
        const char* named;  // suffix of the file the message names
    };
    auto planted = [](const QString& name, mode_t mode) {
        // A records file made by someone else, with a key of theirs.
        {
            // The inner block closes the database before the mode is changed, so the file is
            // complete and no connection is open when the test takes it up.
            RecordsDatabase db(name);
            db.Open(true);
            db.Insert(MakeSitting(QStringLiteral("种"), 1, QStringLiteral("量表"), kNoon));
        }
        ::chmod(QFile::encodeName(name).constData(), mode);
    };
    const std::vector<Case> cases = {
        {"a dangling link",
         [](const QString& records, const QString& elsewhere) { QFile::link(elsewhere, records); },
         "symbolic link", ""},
        {"a link to an empty file",
         [](const QString& records, const QString& elsewhere) {
             QFile empty(elsewhere);
             empty.open(QIODevice::WriteOnly);
             empty.close();
             QFile::link(elsewhere, records);
         },
         "symbolic link", ""},
        {"a link in the log's place",
         [](const QString& records, const QString& elsewhere) {
             QFile::link(elsewhere, records + QStringLiteral("-wal"));
         },
         "symbolic link", "-wal"},
        {"a file anyone may write",
         [&](const QString& records, const QString&) { planted(records, 0666); },
         "written by others", ""},
        {"a file another user owns",
         [&](const QString& records, const QString&) {
             // Mode 0600 leaves nothing for the check on writing by others to object to, so the
             // owner is the only ground for refusal.
             planted(records, 0600);
             ASSERT_EQ(::chown(QFile::encodeName(records).constData(), 65534, 65534), 0);
         },
         "another user", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case is recognised by its text, so a change to that text in the table has to be made
        // here too.
        if (std::string(c.what) == "a file another user owns" && ::geteuid() != 0) {
            continue;  // only root can give a file away
        }
        QTemporaryDir dir;
        const QString records = dir.filePath(QStringLiteral("records.db"));
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere.db"));
        c.plant(records, elsewhere);
        try {
            // Open and Insert share one try block: the test asks that nothing gets written, not
            // which of the two calls refuses. ADD_FAILURE lets the check of the target below run
            // even then.
            RecordsDatabase db(records);
            db.Open(true);
            db.Insert(MakeSitting(QStringLiteral("受测者"), 1, QStringLiteral("量表"), kNoon));
            ADD_FAILURE() << "written";
        } catch (const RecordsError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(c.says), std::string::npos) << message;
            // The trailing space marks the end of the name. Without it, a message about
            // records.db-wal would also pass where records.db itself is expected.
            EXPECT_NE(message.find((records + QLatin1String(c.named)).toStdString() + " "),
                      std::string::npos)
                << message;
        }
        // The link's target was neither created nor written.
        const QFileInfo target(elsewhere);
        // A target that is absent suits the cases that never made one; a size of 0 suits the one
        // that planted an empty file.
        EXPECT_TRUE(!target.exists() || target.size() == 0);
    }
}

// Rows no writer of ours makes, planted in the file: each is listed (so it can be selected and
// deleted), never hides the others, and an export of everything skips and names it.
TEST(RecordsFileTest, PlantedBadRowsAreListedDeletableAndSkippedByExports) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("records.db"));
    RecordsDatabase db(path);
    db.Open(true);
    std::vector<Sitting> good;
    for (int i = 0; i < 3; ++i) {
        good.push_back(MakeSitting(QStringLiteral("真%1").arg(i), 1, QStringLiteral("PHQ-9"),
                                   kNoon.addSecs(i)));
    }
    db.InsertAll(good);
    // The inserts above worked without this, as sealing takes only the public key. Opening
    // summaries in the model takes the private one.
    db.Unlock(nullptr);
    struct Bad {
        const char* id;
        const char* finished;
        const char* format;
        QByteArray summary;
        QByteArray payload;
    };
    // Sealed with this file's own key, so the bytes are genuine. Stored below under an id it was
    // not sealed for, it has to count as unreadable all the same.
    const SealedSitting sealed =
        SealSitting(db.CopyReadingKey().publicKey,
                    MakeSitting(QStringLiteral("时"), 1, QStringLiteral("x"), kNoon));
    const std::vector<Bad> bad = {
        {"damaged", "2026-03-09T00:00:00.000Z", "sealed-json-2", QByteArray(300, 'x'),
         QByteArray(300, 'y')},
        {"unknown-format", "2026-03-09T00:00:01.000Z", "zip-9", QByteArray("{}"), QByteArray("{}")},
        // Sealed correctly, but under another id and with a time that is no time.
        {"not-a-time", "not a time", "sealed-json-2", sealed.summary, sealed.payload},
    };
    {
        // Plain SQL on the database's own connection goes round Insert, which would seal the
        // content itself and could not produce such rows.
        QSqlQuery q(db.Connection());
        for (const Bad& b : bad) {
            ASSERT_TRUE(q.prepare(QStringLiteral(
                "INSERT INTO sittings (id, started_utc, finished_utc, seat, scale_id, scale_name, "
                "has_alert, fingerprint, payload_format, summary) VALUES (?, ?, ?, 's', 1, 'x', "
                "1, '', ?, ?)")));
            // Bound in the order of the question marks; the finishing time is given twice because
            // it serves as the starting time too.
            for (const QVariant& v : QVariantList{
                     QString::fromLatin1(b.id), QString::fromLatin1(b.finished),
                     QString::fromLatin1(b.finished), QString::fromLatin1(b.format), b.summary}) {
                q.addBindValue(v);
            }
            ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
            ASSERT_TRUE(q.prepare(QStringLiteral("INSERT INTO sitting_payloads VALUES (?, ?)")));
            q.addBindValue(QString::fromLatin1(b.id));
            q.addBindValue(b.payload);
            ASSERT_TRUE(q.exec());
        }
    }
    SittingModel model(db);
    model.WaitUntilLoaded();
    // Bad rows are not a failure of the load: no error is reported, and all 3 + 3 rows are listed.
    EXPECT_TRUE(model.LoadError().isEmpty()) << model.LoadError().toStdString();
    EXPECT_EQ(model.rowCount(), 6);
    EXPECT_EQ(model.UnreadableCount(), 3);  // the damaged one, the unknown one, the moved one
    QStringList unreadable;
    // With a list to fill, the export leaves out unreadable rows and hands back their ids. Without
    // one, further down, the same call throws, so a caller cannot lose rows unawares.
    const std::vector<Sitting> exported = model.AllFiltered(&unreadable);
    EXPECT_EQ(exported.size(), good.size());
    unreadable.sort();
    EXPECT_EQ(unreadable, (QStringList{QStringLiteral("damaged"), QStringLiteral("not-a-time"),
                                       QStringLiteral("unknown-format")}));
    EXPECT_THROW(model.AllFiltered(), RecordsError);
    // A time that is no time (it sorts after every real one) does not rename the scale.
    EXPECT_EQ(db.Scales(), (std::vector<std::pair<qint64, QString>>{{1, QStringLiteral("PHQ-9")}}));
    // Deleting goes by id alone, so it works for rows whose content cannot be opened.
    EXPECT_EQ(db.Remove(unreadable), 3);
    EXPECT_EQ(db.Page({}, {}, 0, -1).size(), good.size());
}

// The respondent is present in the first two texts, so a reader that ignored the version would
// return a believable sitting. Versions above and below the known ones and cut-off JSON must all
// throw.
TEST(RecordsPayloadTest, UnknownVersionIsAnErrorNotAnEmptySitting) {
    Sitting s;
    s.id = QStringLiteral("x");
    EXPECT_THROW(ReadPersonalPayload(R"({"v":3,"respondent":"a"})", s), RecordsError);
    EXPECT_THROW(ReadPersonalPayload(R"({"v":0,"respondent":"a"})", s), RecordsError);
    EXPECT_THROW(ReadPersonalPayload("{", s), RecordsError);
}

// Gives the permission bits without the file type. A file that cannot be examined gives 0, which
// equals none of the modes expected below.
mode_t ModeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777 : 0;
}

// A records file found in place is taken up as a new one is made: readable by its owner only,
// its -wal and -shm too; an empty one and one holding sittings alike.
TEST(AdoptedRecordsFile, IsMadeOwnerOnly) {
    for (const bool empty : {true, false}) {
        SCOPED_TRACE(empty ? "empty" : "holding a sitting");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("records.db"));
        const Sitting s = MakeSitting(QStringLiteral("甲"), 1, QStringLiteral("量表"), kNoon);
        if (empty) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        } else {
            RecordsDatabase first(path);
            first.Open(true);
            first.Insert(s);
        }
        // Widened first, so that 0600 afterwards can only come from opening. The log files are
        // usually gone once SQLite's last connection closes, hence the test for existence. 0644
        // still keeps others from writing, which would be refused instead.
        for (const char* suffix : {"", "-wal", "-shm"}) {
            const QString name = path + QLatin1String(suffix);
            if (QFile::exists(name)) {
                ASSERT_EQ(::chmod(QFile::encodeName(name).constData(), 0644), 0);
            }
        }
        RecordsDatabase db(path);
        db.Open(true);
        // Writing brings the -wal and -shm files into being. They are examined while db is still
        // open, because SQLite removes them on a clean close.
        db.Insert(MakeSitting(QStringLiteral("乙"), 2, QStringLiteral("量表"), kNoon.addDays(1)));
        for (const char* suffix : {"", "-wal", "-shm"}) {
            const QString name = path + QLatin1String(suffix);
            ASSERT_TRUE(QFile::exists(name)) << suffix;
            EXPECT_EQ(ModeOf(name), 0600u) << suffix;
        }
        db.Unlock(nullptr);
        // Taking up a file keeps its content: the earlier sitting plus the new one make 2.
        EXPECT_EQ(db.Count({}), empty ? 1 : 2);
    }
}

// Someone else's file is neither filled with sittings nor read (it may hold another key to seal
// to), and its rights are left as they are.
TEST(AdoptedRecordsFile, OfAnotherUserIsRefusedAndLeftAsItIs) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give a file to another user";
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("records.db"));
    {
        RecordsDatabase first(path);
        first.Open(true);
        first.Insert(MakeSitting(QStringLiteral("甲"), 1, QStringLiteral("量表"), kNoon));
    }
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    // Others may read but not write this file, so its owner is the only reason to refuse it. The
    // mode also differs from the 0600 that taking it up would set.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    for (const bool create : {true, false}) {
        RecordsDatabase db(path);
        try {
            db.Open(create);
            ADD_FAILURE() << "another user's file was taken up, create " << create;
        } catch (const RecordsError& e) {
            EXPECT_NE(std::string(e.what()).find("belongs to another user"), std::string::npos)
                << e.what();
        }
    }
    // Still 0644: the refusal has to come before any change of mode, even though root could make
    // that change.
    EXPECT_EQ(ModeOf(path), 0644u);
}

}  // namespace
}  // namespace lucen::records
