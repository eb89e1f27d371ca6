// A seat without a window, for the group-testing tests: it starts a seat::Seat on the server,
// opens the fetched content with the store's datasets as the window does, takes one scale again
// and again with answers that follow a plan, scores each test with the content layer and records
// the sitting (built by the same function as the window's) through the seat's spool.
//
// Prints "started", then one line per sitting: "sitting ID NUMBER ANSWERS SCORE", then
// "delivered N" once the spool is empty. Exit status 0 when everything was delivered, 1 on a
// timeout, 2 on bad arguments, 3 when the seat could not start.
#include <lucen/content/content_reader.h>
#include <lucen/content/gbk.h>
#include <lucen/content/lists.h>
#include <lucen/content/scoring.h>
#include <lucen/records/taken_test.h>
#include <lucen/seat/seat.h>
#include <lucen/store/database.h>
#include <lucen/store/dataset.h>
#include <lucen/store/schema.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QThread>
#include <QVariant>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>

namespace {

using namespace lucen;
namespace schema = store::schema;

const char* const kUsage =
    "usage: seat_driver --server CONNINFO --seat NAME --spool FILE --content FILE --keys INI\n"
    "                   --scale NAME [--sittings N] [--plan K] [--interval MS] [--pause]\n"
    "                   [--start-attempts N] [--first-retry MS] [--longest-retry MS]\n"
    "                   [--timeout S]\n"
    "  The answer to question p (1 for the first) of sitting j (1 for the first) is option\n"
    "  (K * p + j) mod (number of options), counted from 0 in the item's option list.\n"
    "  --pause: after \"started\", wait for a line on standard input before the first test.\n";

struct Arguments {
    QString server;
    QString seat;
    QString spool;
    QString content;
    QString keys;
    QString scale;
    int sittings = 1;
    int plan = 0;
    int intervalMs = 0;
    bool pause = false;
    int startAttempts = 1;
    int firstRetryMs = 1000;
    int longestRetryMs = 30000;
    int timeoutS = 120;
};

bool Parse(const QStringList& args, Arguments& a) {
    for (int i = 1; i < args.size(); ++i) {
        const QString& name = args[i];
        if (name == QLatin1String("--pause")) {
            a.pause = true;
            continue;
        }
        if (i + 1 >= args.size()) {
            return false;
        }
        const QString value = args[++i];
        bool ok = true;
        if (name == QLatin1String("--server")) {
            a.server = value;
        } else if (name == QLatin1String("--seat")) {
            a.seat = value;
        } else if (name == QLatin1String("--spool")) {
            a.spool = value;
        } else if (name == QLatin1String("--content")) {
            a.content = value;
        } else if (name == QLatin1String("--keys")) {
            a.keys = value;
        } else if (name == QLatin1String("--scale")) {
            a.scale = value;
        } else if (name == QLatin1String("--sittings")) {
            a.sittings = value.toInt(&ok);
        } else if (name == QLatin1String("--plan")) {
            a.plan = value.toInt(&ok);
        } else if (name == QLatin1String("--interval")) {
            a.intervalMs = value.toInt(&ok);
        } else if (name == QLatin1String("--start-attempts")) {
            a.startAttempts = value.toInt(&ok);
        } else if (name == QLatin1String("--first-retry")) {
            a.firstRetryMs = value.toInt(&ok);
        } else if (name == QLatin1String("--longest-retry")) {
            a.longestRetryMs = value.toInt(&ok);
        } else if (name == QLatin1String("--timeout")) {
            a.timeoutS = value.toInt(&ok);
        } else {
            return false;
        }
        if (!ok) {
            return false;
        }
    }
    return !a.server.isEmpty() && !a.seat.isEmpty() && !a.spool.isEmpty() && !a.content.isEmpty() &&
           !a.keys.isEmpty() && !a.scale.isEmpty() && a.sittings >= 0 && a.startAttempts >= 1;
}

void Say(const QString& line) {
    std::cout << line.toStdString() << std::endl;
}

// One test of the scale at the catalogue's cursor, answered by the plan; the answers are kept in
// memory, as a seat keeps them, not in the item rows.
records::Sitting TakeTest(content::ContentReader& reader, store::Dataset& catalogue,
                          store::Dataset& items, store::Dataset& results, const Arguments& a,
                          int sitting, QString& answersShown) {
    const QDateTime started = QDateTime::currentDateTimeUtc();
    const QString scaleId = catalogue.FieldByName(schema::kId).AsString();
    items.SetFiltered(false);
    items.SetFilter(QStringLiteral("Parent=") + scaleId);
    items.SetFiltered(true);
    const std::vector<QVariant> catalogueIds = catalogue.ColumnValues(schema::kId);
    auto isEntry = [&](const QVariant& id) {
        for (const QVariant& entry : catalogueIds) {
            if (entry.toLongLong() == id.toLongLong()) {
                return true;
            }
        }
        return false;
    };

    std::map<qint64, int> given;
    std::vector<std::optional<int>> answers;
    QStringList shown;
    int position = 0;
    for (items.First(); !items.Eof(); items.Next()) {
        const QVariant id = items.FieldByName(schema::kId).AsVariant();
        if (items.FieldByName(schema::kParent).AsVariant().toLongLong() == id.toLongLong() ||
            isEntry(id)) {
            continue;
        }
        ++position;
        const std::vector<std::string> values = content::SplitByDelimiter(
            reader.ReadEnciphered(items.FieldByName(schema::kValues)), content::ValueSeparator);
        const std::size_t chosen =
            static_cast<std::size_t>(a.plan * position + sitting) % values.size();
        const int value = content::StrToInt(values[chosen]);
        given[id.toLongLong()] = value;
        answers.emplace_back(value);
        shown << QString::number(value);
    }
    answersShown = shown.join(u',');
    const double score =
        content::Score(answers, catalogue.FieldByName(schema::kMultiplier).AsFloat());

    results.SetFiltered(false);
    results.SetFilter(QStringLiteral("lbid=") + scaleId);
    results.SetFiltered(true);
    auto readBand = [&](const QString& column) {
        return results.IsEmpty() ? std::string()
                                 : reader.ReadEnciphered(results.FieldByName(column));
    };
    const std::vector<std::string> thresholds =
        content::SplitByDelimiter(readBand(schema::kThresholds), content::ValueSeparator);
    const std::vector<std::string> texts =
        content::SplitByDelimiter(readBand(schema::kTexts), content::TextSeparator);
    const std::size_t band = content::BandIndex(thresholds, score);
    const records::TestResult result{started, score,
                                     QString::fromStdString(content::FormatScore(score, ".")), band,
                                     content::FromGbk(content::ItemAt(texts, band))};
    const records::TestTaker taker{QStringLiteral("%1/%2").arg(a.seat).arg(sitting), a.seat,
                                   a.content};
    return records::SittingOfTest(
        reader, catalogue, items, result, taker,
        [&given](store::Dataset& rows) -> std::optional<int> {
            const auto found = given.find(rows.FieldByName(schema::kId).AsVariant().toLongLong());
            if (found == given.end()) {
                return std::nullopt;
            }
            return found->second;
        });
}

int Run(const Arguments& a) {
    seat::Seat::Options options;
    options.server = seat::ServerSettings::FromConnInfo(a.server);
    options.spoolFile = a.spool;
    options.firstRetry = std::chrono::milliseconds(a.firstRetryMs);
    options.longestRetry = std::chrono::milliseconds(a.longestRetryMs);
    seat::Seat seat(options);
    for (int attempt = 1;; ++attempt) {
        try {
            QFile::remove(a.content);
            seat.Start(a.content);
            break;
        } catch (const std::exception& e) {
            if (attempt >= a.startAttempts) {
                std::cerr << "seat_driver: " << e.what() << std::endl;
                return 3;
            }
            QThread::msleep(200);
        }
    }
    Say(QStringLiteral("started %1").arg(seat.ServerLabel()));
    if (a.pause) {
        std::string line;
        std::getline(std::cin, line);
    }

    content::ContentReader reader;
    reader.UnwrapContentKey(content::ContentSettings::Load(a.keys));
    store::Database database(a.content);
    store::Dataset catalogue(QStringLiteral("catalogue"), database, schema::kCatalogueTable,
                             store::RowSelection::CatalogueOnly);
    store::Dataset items(QStringLiteral("items"), database, schema::kCatalogueTable,
                         store::RowSelection::All);
    store::Dataset results(QStringLiteral("results"), database, schema::kResultTable,
                           store::RowSelection::All);
    database.Open();
    catalogue.Open();
    items.Open();
    results.Open();
    if (!catalogue.Locate(schema::kName, a.scale)) {
        std::cerr << "seat_driver: no scale named " << a.scale.toStdString() << std::endl;
        return 3;
    }
    for (int sitting = 1; sitting <= a.sittings; ++sitting) {
        if (sitting > 1 && a.intervalMs > 0) {
            QThread::msleep(static_cast<unsigned long>(a.intervalMs));
        }
        QString answers;
        const records::Sitting s = TakeTest(reader, catalogue, items, results, a, sitting, answers);
        seat.Sink().Record(s);
        Say(QStringLiteral("sitting %1 %2 %3 %4").arg(s.id).arg(sitting).arg(answers, s.scoreText));
    }
    if (!seat.WaitDelivered(std::chrono::seconds(a.timeoutS))) {
        const seat::DeliveryState state = seat.State();
        std::cerr << "seat_driver: " << state.pending
                  << " sittings not delivered: " << state.lastError.toStdString() << std::endl;
        return 1;
    }
    Say(QStringLiteral("delivered %1").arg(a.sittings));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Arguments a;
    if (!Parse(QCoreApplication::arguments(), a)) {
        std::cerr << kUsage;
        return 2;
    }
    try {
        return Run(a);
    } catch (const std::exception& e) {
        std::cerr << "seat_driver: " << e.what() << std::endl;
        return 3;
    }
}
