// The work behind one step of a test, a test's start in the window, and the program's start, on
// catalogues of 1,000 to 100,000 items. Run with QT_QPA_PLATFORM=offscreen (set here when unset).
// With --write-catalogue=DIR [--items=N] it only writes the catalogue of N items into DIR.

#include <benchmark/benchmark.h>

#include <lucen/app/administration_view.h>
#include <lucen/app/error_display.h>
#include <lucen/app/main_window.h>
#include <lucen/app/message_boxes.h>
#include <lucen/content/administration.h>
#include <lucen/content/content_reader.h>
#include <lucen/content/encipher.h>
#include <lucen/content/gbk.h>
#include <lucen/content/lists.h>
#include <lucen/content/scoring.h>
#include <lucen/store/database.h>
#include <lucen/store/dataset.h>
#include <lucen/store/schema.h>

#include <unistd.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace schema = lucen::store::schema;
using lucen::store::Dataset;

// Encipher takes this key in converted form, through Bytes, while WrapContentKey takes it as it
// stands. The settings hold only the wrapped key, so a reader must unwrap it with kWrapPhrase
// before the enciphered texts can be read.
const std::string kContentKey = "bench content key";
const std::string kWrapPhrase = "bench wrap phrase";

// Sends the text through LineList's own conversion instead of using its characters directly. The
// wrap phrase needs this at both WrapContentKey calls, and the content key needs it in Enciphered.
std::string Bytes(const std::string& text) {
    return lucen::content::LineList(text).PassphraseBytes();
}

// The order is GBK first, then the cipher; the reading side undoes it with ReadEnciphered and then
// FromGbk. The cipher's output goes through a UTF-8 conversion into a QString, because the columns
// are bound as text.
QString Enciphered(const QString& plain) {
    return QString::fromStdString(
        lucen::content::Encipher(lucen::content::ToGbk(plain), Bytes(kContentKey)));
}

// Binds by position from 0, so each list must follow the column order of its prepared INSERT and
// hold one value per placeholder. An empty QVariant is stored as NULL. One prepared query serves
// many rows, and a failing row throws, which abandons the rest of the fill.
void Exec(QSqlQuery& query, const QVariantList& values) {
    for (int i = 0; i < values.size(); ++i) {
        query.bindValue(i, values[i]);
    }
    if (!query.exec()) {
        throw std::runtime_error(query.lastError().text().toStdString());
    }
}

// One scale of `items` items with ten options each, all answered, and its band row.
class ScaleDatabase {
public:
    explicit ScaleDatabase(int itemCount) {
        const QString path = m_dir.filePath(QStringLiteral("date.db"));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnection);
            db.setDatabaseName(path);
            if (!db.open()) {
                throw std::runtime_error("cannot create the bench database");
            }
            schema::CreateTables(db);
            db.transaction();
            QSqlQuery entry(db);
            entry.prepare(
                QStringLiteral("INSERT INTO \"%1\" (\"%2\", \"%3\", \"%4\", \"%5\", \"%6\", "
                               "\"%7\", \"%8\", \"%9\", \"%10\") VALUES (?, ?, ?, ?, ?, ?, "
                               "?, ?, ?)")
                    .arg(schema::kCatalogueTable, schema::kId, schema::kParent, schema::kName,
                         schema::kIsCatalogue, schema::kScore, schema::kValues, schema::kCaptions,
                         schema::kMultiplier, schema::kInstructions));
            Exec(entry, {1, QVariant(), QStringLiteral("基准量表"), 1, 0, QString(), QString(), 1.0,
                         QString()});
            QStringList values;
            QStringList captions;
            for (int v = 0; v < 10; ++v) {
                values << QString::number(v);
                captions << QStringLiteral("第%1个选项的说明文字").arg(v + 1);
            }
            const QString storedValues = Enciphered(values.join(QLatin1Char('|')));
            const QString storedCaptions = Enciphered(captions.join(QStringLiteral("{9234856}")));
            for (int i = 0; i < itemCount; ++i) {
                Exec(entry,
                     {i + 2, 1,
                      Enciphered(
                          QStringLiteral("第%1题：最近两周里，您感到做事提不起劲吗？").arg(i + 1)),
                      0, i % 10, storedValues, storedCaptions, QVariant(), QString()});
            }
            QSqlQuery band(db);
            band.prepare(
                QStringLiteral("INSERT INTO \"%1\" (\"%2\", \"%3\", \"%4\", \"%5\") VALUES "
                               "(?, ?, ?, ?)")
                    .arg(schema::kResultTable, schema::kScaleId, schema::kCategory,
                         schema::kThresholds, schema::kTexts));
            Exec(band, {1, 0, Enciphered(QStringLiteral("100|300|500|700")),
                        Enciphered(QStringLiteral("正常{9234856}轻度{9234856}中度{9234856}重度{"
                                                  "9234856}极重度"))});
            db.commit();
        }
        QSqlDatabase::removeDatabase(kConnection);

        lucen::content::ContentSettings settings;
        settings.wrapPassphrase = QString::fromStdString(kWrapPhrase);
        settings.wrappedContentKey =
            QString::fromStdString(lucen::content::WrapContentKey(kContentKey, Bytes(kWrapPhrase)));

        database = std::make_unique<lucen::store::Database>(path);
        catalogue = std::make_unique<Dataset>(QStringLiteral("catalogue"), *database,
                                              schema::kCatalogueTable,
                                              lucen::store::RowSelection::CatalogueOnly);
        items = std::make_unique<Dataset>(QStringLiteral("items"), *database,
                                          schema::kCatalogueTable, lucen::store::RowSelection::All);
        results = std::make_unique<Dataset>(QStringLiteral("results"), *database,
                                            schema::kResultTable, lucen::store::RowSelection::All);
        catalogue->Open();
        items->Open();
        results->Open();
        items->SetFilter(QStringLiteral("Parent=1"));
        items->SetFiltered(true);
        administration = std::make_unique<lucen::content::Administration>(*database, *catalogue,
                                                                          *items, *results);
        administration->UnwrapContentKey(settings);
    }

    std::unique_ptr<lucen::store::Database> database;
    std::unique_ptr<Dataset> catalogue;
    std::unique_ptr<Dataset> items;
    std::unique_ptr<Dataset> results;
    std::unique_ptr<lucen::content::Administration> administration;

private:
    static inline const QString kConnection = QStringLiteral("flow-bench");
    QTemporaryDir m_dir;
};

// The question at the cursor as the window shows it: its text, values and captions deciphered.
void BM_QuestionReads(benchmark::State& state) {
    ScaleDatabase scale(1);
    for (auto _ : state) {
        const lucen::content::Question question = scale.administration->CurrentQuestion();
        if (question.choices.values.size() != 10 || question.choices.captions.size() != 10) {
            state.SkipWithError("the item does not have ten options");
            break;
        }
        benchmark::DoNotOptimize(question);
    }
}
BENCHMARK(BM_QuestionReads)->Unit(benchmark::kMicrosecond);

// The scoring at the end of a scale of 200 answered items: the walk over the rows with the sum,
// and the band row's look-up.
void BM_ScoreAndBand(benchmark::State& state) {
    ScaleDatabase scale(200);
    std::string text;
    for (auto _ : state) {
        const std::optional<lucen::content::Scoring> scoring = scale.administration->Score();
        if (!scoring) {
            state.SkipWithError("the scale asked for a category");
            break;
        }
        text = lucen::content::ItemAt(scoring->texts, scoring->band);
        benchmark::DoNotOptimize(text);
    }
    // 200 answers of (i mod 10) add up to 900: the fifth band.
    if (lucen::content::FromGbk(text) != QStringLiteral("极重度")) {
        state.SkipWithError("wrong band");
    }
}
BENCHMARK(BM_ScoreAndBand)->Unit(benchmark::kMicrosecond);

// The result of that scoring, as the result view and the sitting take it: the score's text,
// the band text, and the 200 questions with their answers' captions deciphered.
void BM_Result(benchmark::State& state) {
    ScaleDatabase scale(200);
    const std::optional<lucen::content::Scoring> scoring = scale.administration->Score();
    if (!scoring) {
        state.SkipWithError("the scale asked for a category");
        return;
    }
    lucen::content::FinishedAdministration done;
    for (auto _ : state) {
        done = scale.administration->Result(*scoring, QStringLiteral("."));
        benchmark::DoNotOptimize(done);
    }
    if (done.answers.size() != 200 || done.bandText != QStringLiteral("极重度") ||
        done.answers[3].caption != QStringLiteral("第4个选项的说明文字")) {
        state.SkipWithError("wrong result");
    }
}
BENCHMARK(BM_Result)->Unit(benchmark::kMicrosecond);

// A catalogue of items / 10 entries, one in a hundred of them a folder, the rest scales of about
// ten items each, written straight through SQLite with its settings file: 10,000 entries and
// 100,000 items take a second or two, where building them from sources takes the authoring tool
// far longer. Values and captions are shared by all items; question texts cycle through a
// hundred enciphered ones, so the sizes on disk are those of real content.
class GeneratedCatalogue {
public:
    GeneratedCatalogue(const QString& folder, int itemCount) : m_folder(folder) {
        // The lower limits guarantee at least one folder and one scale, so the remainders by
        // folders and scales below never divide by zero. For example, 1,000 items give 100
        // entries: 1 folder and 99 scales.
        entries = std::max(2, itemCount / 10);
        folders = std::max(1, entries / 100);
        const int scales = entries - folders;
        const QString path = DatabasePath();
        // The folder may be one chosen by the user and already hold a date.db. The ids below start
        // at 1 again, so the rows must go into a new file. A file that does not exist is no error.
        QFile::remove(path);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnection);
            db.setDatabaseName(path);
            if (!db.open()) {
                throw std::runtime_error("cannot create " + path.toStdString());
            }
            schema::CreateTables(db);
            db.transaction();
            QSqlQuery row(db);
            row.prepare(
                QStringLiteral("INSERT INTO \"%1\" (\"%2\", \"%3\", \"%4\", \"%5\", \"%6\", "
                               "\"%7\", \"%8\", \"%9\", \"%10\") VALUES (?, ?, ?, ?, ?, ?, ?, "
                               "?, ?)")
                    .arg(schema::kCatalogueTable, schema::kId, schema::kParent, schema::kName,
                         schema::kIsCatalogue, schema::kRemarks, schema::kScore, schema::kValues,
                         schema::kCaptions, schema::kMultiplier));
            // Ids run without gaps through three ranges: folders from 1, then scales up to
            // entries, then items. With 1,000 items these are 1, 2 to 100, and 101 to 1,100.
            // MiddleScale and the parent ids depend on this order.
            for (int f = 1; f <= folders; ++f) {
                Exec(row, {f, QVariant(), QStringLiteral("文件夹%1").arg(f), 1,
                           QStringLiteral("基准用的文件夹，其中有若干量表。"), 0, QString(),
                           QString(), QVariant()});
            }
            for (int s = 0; s < scales; ++s) {
                // Scales are dealt out to the folders in turn: with 10 folders, scale 0 goes to
                // folder 1, scale 9 to folder 10 and scale 10 to folder 1 again.
                Exec(row, {folders + 1 + s, 1 + s % folders, QStringLiteral("量表%1").arg(s + 1), 1,
                           QStringLiteral("基准用的量表：请根据最近两周的情况回答每一个问题。"), 0,
                           QString(), QString(), 1.0});
            }
            QStringList values;
            QStringList captions;
            for (int v = 0; v < 4; ++v) {
                values << QString::number(v);
                captions << QStringLiteral("选项%1的说明文字").arg(v);
            }
            const QString storedValues = Enciphered(values.join(QLatin1Char('|')));
            const QString storedCaptions = Enciphered(captions.join(QStringLiteral("{9234856}")));
            std::vector<QString> questions;
            for (int q = 0; q < 100; ++q) {
                questions.push_back(Enciphered(
                    QStringLiteral("第%1题：最近两周里，您是否感到做事提不起劲或没有兴趣？")
                        .arg(q + 1)));
            }
            for (int i = 0; i < itemCount; ++i) {
                // Items are dealt out in turn too, so the items of one scale lie scattered across
                // the table, not side by side. With 99 scales, items 0, 99 and 198 all belong to
                // scale 2. At the benchmark sizes each scale gets at least ten, which InTest
                // requires.
                const int scale = folders + 1 + i % scales;
                Exec(row, {entries + 1 + i, scale, questions[static_cast<std::size_t>(i % 100)], 0,
                           QVariant(), QVariant(), storedValues, storedCaptions, QVariant()});
            }
            QSqlQuery band(db);
            band.prepare(QStringLiteral("INSERT INTO \"%1\" (\"%2\", \"%3\", \"%4\", \"%5\") "
                                        "VALUES (?, ?, ?, ?)")
                             .arg(schema::kResultTable, schema::kScaleId, schema::kCategory,
                                  schema::kThresholds, schema::kTexts));
            const QString thresholds = Enciphered(QStringLiteral("10|20"));
            const QString texts = Enciphered(QStringLiteral("低{9234856}中{9234856}高"));
            // Every scale needs its own band row; the folders have none.
            for (int s = 0; s < scales; ++s) {
                Exec(band, {folders + 1 + s, 0, thresholds, texts});
            }
            QSqlQuery note(db);
            note.prepare(QStringLiteral("INSERT INTO \"%1\" (\"%2\") VALUES (?)")
                             .arg(schema::kNotesTable, schema::kNotesText));
            Exec(note, {QStringLiteral("基准数据库")});
            if (!db.commit()) {
                throw std::runtime_error("cannot commit " + path.toStdString());
            }
        }
        QSqlDatabase::removeDatabase(kConnection);

        QSettings settings(m_folder + QStringLiteral("/lucen.ini"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("content/WrapPassphrase"),
                          QString::fromStdString(kWrapPhrase));
        settings.setValue(QStringLiteral("content/WrappedContentKey"),
                          QString::fromStdString(
                              lucen::content::WrapContentKey(kContentKey, Bytes(kWrapPhrase))));
        // Writes the settings out at once, because the loop below opens the file while this object
        // still exists.
        settings.sync();
        // Written back now, so that the first synced commit of a benchmark does not pay for it.
        for (const QString& file : {path, m_folder + QStringLiteral("/lucen.ini")}) {
            QFile written(file);
            if (!written.open(QIODevice::ReadOnly) || ::fsync(written.handle()) != 0) {
                throw std::runtime_error("cannot sync " + file.toStdString());
            }
        }
    }

    QString DatabasePath() const { return m_folder + QStringLiteral("/date.db"); }
    // The scale in the middle of the table.
    qlonglong MiddleScale() const { return folders + (entries - folders) / 2; }

    int entries = 0;
    int folders = 0;

private:
    // Differs from the name in ScaleDatabase, since adding a connection under a name already in
    // use replaces the existing one.
    static inline const QString kConnection = QStringLiteral("flow-bench-catalogue");
    QString m_folder;
};

// One generated catalogue per size, kept for the whole run.
GeneratedCatalogue& CatalogueOf(int items) {
    static std::map<int,
                    std::pair<std::unique_ptr<QTemporaryDir>, std::unique_ptr<GeneratedCatalogue>>>
        made;
    // The first request for a size creates an empty slot. The test is on the catalogue and not on
    // the folder, so if writing the catalogue throws, the next request starts over in a new
    // folder.
    auto& slot = made[items];
    if (!slot.second) {
        slot.first = std::make_unique<QTemporaryDir>();
        slot.second = std::make_unique<GeneratedCatalogue>(slot.first->path(), items);
    }
    return *slot.second;
}

// The main window with its test flow, shown, on the scale in the middle of the catalogue.
struct ProgramWindow {
    explicit ProgramWindow(const GeneratedCatalogue& catalogue)
        : window(catalogue.DatabasePath()), flow(window) {
        window.show();
        QApplication::processEvents();
        if (!window.Catalogue().Locate(schema::kId, catalogue.MiddleScale())) {
            throw std::runtime_error("the middle scale is not in the catalogue");
        }
        QApplication::processEvents();
    }
    lucen::app::MainWindow window;
    lucen::app::AdministrationView flow;
};

// Checks both the button caption, which changes once a test is running, and the item count, which
// shows that the filter found the scale's items.
bool InTest(ProgramWindow& program) {
    return program.window.MainButton()->text() == QStringLiteral("下一步") &&
           program.window.Items().RecordCount() >= 10;
}

// "开始测试" on a scale of ten items, in a table of state.range(0) items: unwrapping the key,
// storing the category 0, filtering the items, showing the first question. Each start is
// followed by a quit that is not timed.
void BM_StartTest(benchmark::State& state) {
    const GeneratedCatalogue& catalogue = CatalogueOf(static_cast<int>(state.range(0)));
    // Set up before the window so that it is in place while the window is built and outlives it.
    lucen::app::RecordingMessageBoxes boxes;
    ProgramWindow program(catalogue);
    for (auto _ : state) {
        program.window.ClickMainButton();
        // Part of the timed work: it lets the window handle its pending events, including painting
        // the first question.
        QApplication::processEvents();
        state.PauseTiming();
        // A recorded box or a missing question ends the run, so that a failed start does not pass
        // for a fast one.
        if (!boxes.ShownBoxes().empty() || !InTest(program)) {
            state.SkipWithError("the test did not start");
            break;
        }
        // Leaves the test again; otherwise the next click on the main button would be a step
        // within the running test instead of a start.
        program.window.QuitButton()->click();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartTest)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// The first start after the window opened, which also builds the items' index by Parent.
void BM_FirstStartTest(benchmark::State& state) {
    const GeneratedCatalogue& catalogue = CatalogueOf(static_cast<int>(state.range(0)));
    lucen::app::RecordingMessageBoxes boxes;
    for (auto _ : state) {
        state.PauseTiming();
        // A new window for each pass, built with the clock stopped. A window kept from the pass
        // before would already have its index.
        auto program = std::make_unique<ProgramWindow>(catalogue);
        state.ResumeTiming();
        program->window.ClickMainButton();
        QApplication::processEvents();
        state.PauseTiming();
        if (!boxes.ShownBoxes().empty() || !InTest(*program)) {
            state.SkipWithError("the test did not start");
            break;
        }
        // Destroyed while the clock is still stopped, so that closing the window is not counted.
        program.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstStartTest)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);

// From nothing to the main window on screen, in this process: opening the database and the
// four datasets, loading the catalogue tree and showing the remarks, for state.range(0) items
// (and a tenth as many entries).
void BM_StartUp(benchmark::State& state) {
    const GeneratedCatalogue& catalogue = CatalogueOf(static_cast<int>(state.range(0)));
    lucen::app::RecordingMessageBoxes boxes;
    for (auto _ : state) {
        auto window = std::make_unique<lucen::app::MainWindow>(catalogue.DatabasePath());
        window->show();
        QApplication::processEvents();
        state.PauseTiming();
        // The catalogue must hold folders and scales but no items: 100 records for 1,000 items.
        if (!boxes.ShownBoxes().empty() || window->Catalogue().RecordCount() != catalogue.entries) {
            state.SkipWithError("the catalogue did not open");
        }
        window.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartUp)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);

// Takes "--name=value" out of argv, so that the benchmark library does not see it.
std::optional<QString> TakeOption(int& argc, char** argv, const char* name) {
    // The prefix includes the equals sign, so "--items" alone is not recognised and stays in argv.
    // With "--items=50" the value is "50", the later arguments move down one place and argc drops
    // by one. An empty value is returned as an empty string, not as nullopt.
    const std::string prefix = std::string("--") + name + "=";
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]).rfind(prefix, 0) == 0) {
            const QString value = QString::fromLocal8Bit(argv[i] + prefix.size());
            for (int j = i; j + 1 < argc; ++j) {
                argv[j] = argv[j + 1];
            }
            --argc;
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    // Must be set before QApplication is constructed, which is when Qt chooses its platform
    // plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const std::optional<QString> writeTo = TakeOption(argc, argv, "write-catalogue");
    const std::optional<QString> items = TakeOption(argc, argv, "items");
    // Constructed after the program's own options are removed and before the benchmark library
    // reads argc and argv, so that Qt can take out its options as well. The windows in the
    // benchmarks need it to exist.
    QApplication application(argc, argv);
    lucen::app::SetApplicationTitle(lucen::app::kApplicationTitle);
    if (writeTo) {
        // For the process-level start-up measure: the catalogue in a folder of one's choosing.
        bool ok = false;
        // Without --items, ok stays false, which is why the check below looks at items first. Text
        // that is not a number gives 0 with ok false. Twenty items are the fewest that still yield
        // two entries at ten items each.
        const int count = items ? items->toInt(&ok) : 100000;
        if (items && (!ok || count < 20)) {
            std::fputs("--items wants a number of at least 20\n", stderr);
            return 2;
        }
        QDir().mkpath(*writeTo);
        const GeneratedCatalogue catalogue(*writeTo, count);
        std::printf("%s: %d entries, %d items\n", qPrintable(catalogue.DatabasePath()),
                    catalogue.entries, count);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
