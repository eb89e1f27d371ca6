// The work behind one step of a test, without the window, and the program's start on a large
// catalogue. Run with QT_QPA_PLATFORM=offscreen (set here when unset).

#include <benchmark/benchmark.h>

#include <lucen/app/error_display.h>
#include <lucen/app/main_window.h>
#include <lucen/app/message_boxes.h>
#include <lucen/content/content_reader.h>
#include <lucen/content/encipher.h>
#include <lucen/content/gbk.h>
#include <lucen/content/lists.h>
#include <lucen/content/scoring.h>
#include <lucen/store/database.h>
#include <lucen/store/dataset.h>
#include <lucen/store/schema.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace schema = lucen::store::schema;
using lucen::store::Dataset;

const std::string kContentKey = "bench content key";
const std::string kWrapPhrase = "bench wrap phrase";

std::string Bytes(const std::string& text) {
    return lucen::content::LineList(text).PassphraseBytes();
}

QString Enciphered(const QString& plain) {
    return QString::fromStdString(
        lucen::content::Encipher(lucen::content::ToGbk(plain), Bytes(kContentKey)));
}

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
        reader.UnwrapContentKey(settings);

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
    }

    lucen::content::ContentReader reader;
    std::unique_ptr<lucen::store::Database> database;
    std::unique_ptr<Dataset> catalogue;
    std::unique_ptr<Dataset> items;
    std::unique_ptr<Dataset> results;

private:
    static inline const QString kConnection = QStringLiteral("flow-bench");
    QTemporaryDir m_dir;
};

// What ShowQuestion reads for one item: the question text, the values and the captions.
void BM_QuestionReads(benchmark::State& state) {
    ScaleDatabase scale(1);
    Dataset& items = *scale.items;
    for (auto _ : state) {
        const QString question =
            lucen::content::FromGbk(scale.reader.ReadEnciphered(items.FieldByName(schema::kName)));
        const auto values = lucen::content::SplitByDelimiter(
            scale.reader.ReadEnciphered(items.FieldByName(schema::kValues)),
            lucen::content::ValueSeparator);
        const auto captions = lucen::content::SplitByDelimiter(
            scale.reader.ReadEnciphered(items.FieldByName(schema::kCaptions)),
            lucen::content::TextSeparator);
        if (values.size() != 10 || captions.size() != 10) {
            state.SkipWithError("the item does not have ten options");
            break;
        }
        benchmark::DoNotOptimize(question);
        benchmark::DoNotOptimize(captions);
    }
}
BENCHMARK(BM_QuestionReads)->Unit(benchmark::kMicrosecond);

// What FinishTest does for a scale of 200 answered items: the sum and the band look-up.
void BM_ScoreAndBand(benchmark::State& state) {
    ScaleDatabase scale(200);
    Dataset& items = *scale.items;
    Dataset& results = *scale.results;
    std::string text;
    for (auto _ : state) {
        std::vector<std::optional<int>> answers;
        for (items.First(); !items.Eof(); items.Next()) {
            const lucen::store::Field answer = items.FieldByName(schema::kScore);
            answers.push_back(answer.IsNull() ? std::nullopt
                                              : std::optional<int>(answer.AsInteger()));
        }
        const double score = lucen::content::Score(
            answers, scale.catalogue->FieldByName(schema::kMultiplier).AsFloat());
        results.SetFiltered(false);
        results.SetFilter(QStringLiteral("lbid=1"));
        results.SetFiltered(true);
        const auto thresholds = lucen::content::SplitByDelimiter(
            scale.reader.ReadEnciphered(results.FieldByName(schema::kThresholds)),
            lucen::content::ValueSeparator);
        const auto texts = lucen::content::SplitByDelimiter(
            scale.reader.ReadEnciphered(results.FieldByName(schema::kTexts)),
            lucen::content::TextSeparator);
        text = lucen::content::ItemAt(texts, lucen::content::BandIndex(thresholds, score));
        benchmark::DoNotOptimize(text);
    }
    // 200 answers of (i mod 10) add up to 900: the fifth band.
    if (lucen::content::FromGbk(text) != QStringLiteral("极重度")) {
        state.SkipWithError("wrong band");
    }
}
BENCHMARK(BM_ScoreAndBand)->Unit(benchmark::kMicrosecond);

// A catalogue of 100 folders and 9,900 scales holding 100,000 items, built by the authoring
// tool from generated sources.
class LargeCatalogue {
public:
    LargeCatalogue() {
        const QString sources = m_dir.filePath(QStringLiteral("sources"));
        const QString output = m_dir.filePath(QStringLiteral("out"));
        int items = 0;
        for (int f = 0; f < 100; ++f) {
            const QString folder =
                sources + QStringLiteral("/%1-folder").arg(f, 3, 10, QLatin1Char('0'));
            QDir().mkpath(folder);
            WriteFile(folder + QStringLiteral("/folder.yaml"),
                      QStringLiteral("name: 文件夹%1\nremarks: 基准用的文件夹\n").arg(f));
            for (int s = 0; s < 99; ++s) {
                const int count = (f * 99 + s) < 100 ? 20 : 10;
                items += count;
                WriteFile(folder + QStringLiteral("/%1-scale.yaml").arg(s, 2, 10, QLatin1Char('0')),
                          ScaleSource(f * 99 + s, count));
            }
        }
        if (items != 100000) {
            throw std::runtime_error("wrong number of generated items");
        }
        QProcess tool;
        tool.setProcessChannelMode(QProcess::MergedChannels);
        tool.start(QStringLiteral(LUCEN_CONTENT_TOOL),
                   {QStringLiteral("build"), sources, QStringLiteral("-o"), output});
        if (!tool.waitForFinished(600000) || tool.exitCode() != 0) {
            throw std::runtime_error("lucen-content build failed: " +
                                     tool.readAll().left(2000).toStdString());
        }
        databasePath = output + QStringLiteral("/date.db");
    }

    QString databasePath;

private:
    static void WriteFile(const QString& path, const QString& text) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            throw std::runtime_error("cannot write " + path.toStdString());
        }
        file.write(text.toUtf8());
    }

    static QString ScaleSource(int number, int items) {
        QString text;
        QTextStream out(&text);
        out << "name: 量表" << number << "\n"
            << "remarks: 基准用的量表\n"
            << "citation: 无\n"
            << "licence: 无\n"
            << "options:\n";
        for (int v = 0; v < 4; ++v) {
            out << "  - {value: " << v << ", caption: 选项" << v << "}\n";
        }
        out << "items:\n";
        for (int i = 0; i < items; ++i) {
            out << "  - text: 第" << (i + 1) << "题的问题文字\n";
        }
        out << "bands:\n  thresholds: [10]\n  texts: [低, 高]\n";
        return text;
    }

    QTemporaryDir m_dir;
};

// From nothing to the main window on screen: opening the database and the four datasets,
// loading the catalogue tree and showing the remarks.
void BM_StartUpLargeCatalogue(benchmark::State& state) {
    static const LargeCatalogue catalogue;
    lucen::app::RecordingMessageBoxes boxes;
    for (auto _ : state) {
        auto window = std::make_unique<lucen::app::MainWindow>(catalogue.databasePath);
        window->show();
        QApplication::processEvents();
        state.PauseTiming();
        if (!boxes.ShownBoxes().empty() || window->Catalogue().RecordCount() != 10000) {
            state.SkipWithError("the catalogue did not open");
        }
        window.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartUpLargeCatalogue)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    lucen::app::SetApplicationTitle(lucen::app::kApplicationTitle);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
