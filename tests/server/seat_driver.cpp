// A seat without a window, for the group-testing tests: it starts a seat::Seat on the server,
// opens the fetched content with the store's datasets as the window does, takes one scale again
// and again through the program's Administration with answers that follow a plan, and records
// each sitting (made by the same function as the window's) through the seat's spool.
//
// Prints "started", then one line per sitting: "sitting ID NUMBER ANSWERS SCORE", then
// "delivered N" once the spool is empty; "spool-replaced NOTE" once, after the sitting that found
// its spool deleted or replaced. Exit status 0 when everything was delivered, 1 on a
// timeout, 2 on bad arguments, 3 when the seat could not start.
#include <lucen/content/administration.h>
#include <lucen/records/new_sitting.h>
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
#include <optional>
#include <stdexcept>
#include <string>

namespace {

using namespace lucen;
namespace schema = store::schema;

const char* const kUsage =
    "usage: seat_driver --server CONNINFO --seat NAME --spool FILE --content FILE --keys INI\n"
    "                   --scale NAME [--sittings N] [--plan K] [--interval MS] [--pause|--step]\n"
    "                   [--start-attempts N] [--first-retry MS] [--longest-retry MS]\n"
    "                   [--timeout S]\n"
    "  The answer to question p (1 for the first) of sitting j (1 for the first) is option\n"
    "  (K * p + j) mod (number of options), counted from 0 in the item's option list.\n"
    "  --pause: after \"started\", wait for a line on standard input before the first test.\n"
    "  --step: wait for a line on standard input before every test.\n";

// Options left out keep the defaults given here. The six strings have no usable default: Parse
// refuses the command line while one of them is empty.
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
    bool step = false;
    int startAttempts = 1;
    int firstRetryMs = 1000;
    int longestRetryMs = 30000;
    int timeoutS = 120;
};

// Walks the list from index 1, past the program's name. An option given twice keeps its last
// value; an unknown name, a missing value or a number that does not parse returns false, which
// main turns into the usage text and status 2.
bool Parse(const QStringList& args, Arguments& a) {
    for (int i = 1; i < args.size(); ++i) {
        const QString& name = args[i];
        // The two flags take no value, so they are handled before the check for a following
        // argument; either may stand last on the command line.
        if (name == QLatin1String("--pause") || name == QLatin1String("--step")) {
            (name == QLatin1String("--pause") ? a.pause : a.step) = true;
            continue;
        }
        if (i + 1 >= args.size()) {
            return false;
        }
        // Stepping i here consumes the value, so the loop's own increment lands on the next
        // option's name.
        const QString value = args[++i];
        // Stays true for the text options; toInt clears it when the value is not a whole number.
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
    // Zero sittings is accepted: the seat then starts, records nothing and goes straight to the
    // wait for delivery. At least one start attempt is required.
    return !a.server.isEmpty() && !a.seat.isEmpty() && !a.spool.isEmpty() && !a.content.isEmpty() &&
           !a.keys.isEmpty() && !a.scale.isEmpty() && a.sittings >= 0 && a.startAttempts >= 1;
}

// std::endl flushes each line, so a test that reads the output from a pipe or file sees it while
// the driver is still running.
void Say(const QString& line) {
    std::cout << line.toStdString() << std::endl;
}

// One administration of the scale at the catalogue's cursor through the program's own rules,
// answered by the plan; the answers are stored in the item rows of the seat's private copy of
// the content, as a seat's window stores them.
records::Sitting TakeTest(content::Administration& administration, const Arguments& a, int sitting,
                          QString& answersShown) {
    QStringList shown;
    // Start and Next both tell whether there is a question to answer, so the body runs once per
    // question asked and not at all if Start returns false.
    for (bool asking = administration.Start(); asking; asking = administration.Next()) {
        const content::Choices choices = administration.CurrentQuestion().choices;
        const int position = administration.QuestionNumber();
        administration.QuestionShown();
        // With plan 2, sitting 1 and three options, positions 1 to 4 give 3, 5, 7 and 9, so the
        // options chosen are 0, 2, 1 and 0.
        const std::size_t chosen =
            static_cast<std::size_t>(a.plan * position + sitting) % choices.Count();
        // The index picks an option, but what is stored and printed is that option's value.
        administration.StoreAnswer(choices.ValueAt(chosen));
        shown << choices.ValueAt(chosen);
    }
    answersShown = shown.join(u',');
    // An empty result means that no score can be had without a category. The exception leaves Run,
    // so the sitting is not recorded and main ends with status 3.
    const std::optional<content::Scoring> scoring = administration.Score();
    if (!scoring) {
        throw std::runtime_error("the scale asks for a category, which the driver cannot choose");
    }
    // The respondent joins seat and sitting number, as in "room1-pc2/3". ExpectPlanned splits it
    // at the slash to find the plan and work out the answers, so the two must change together.
    const records::Taker taker{
        QStringLiteral("%1/%2").arg(a.seat).arg(sitting), a.seat, a.content, {}};
    return records::SittingOf(administration.Result(*scoring, QStringLiteral(".")), taker);
}

int Run(const Arguments& a) {
    seat::Seat::Options options;
    options.server = seat::ServerSettings::FromConnInfo(a.server);
    options.spoolFile = a.spool;
    options.firstRetry = std::chrono::milliseconds(a.firstRetryMs);
    options.longestRetry = std::chrono::milliseconds(a.longestRetryMs);
    seat::Seat seat(options);
    // Leaves only by the break after a successful Start or by the return once the attempts are
    // used up. With 600 attempts the pauses alone add up to about two minutes.
    for (int attempt = 1;; ++attempt) {
        try {
            // Removes the content file of an earlier run or a failed attempt, so each Start begins
            // with no file at that path.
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
    // Holds the seat between its start and its first sitting, so a test can change the server's
    // state there. The line's text is ignored, and end of input releases the wait too.
    if (a.pause) {
        std::string line;
        std::getline(std::cin, line);
    }

    store::Database database(a.content);
    // The same table is opened twice with different row selections: Locate below sets the cursor
    // of this one to the scale, while items covers the rows that take the answers.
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
    // The cursor must stand on the scale before TakeTest runs, since the administration works on
    // the row it points to. An unknown name ends with status 3, like a failed start.
    if (!catalogue.Locate(schema::kName, a.scale)) {
        std::cerr << "seat_driver: no scale named " << a.scale.toStdString() << std::endl;
        return 3;
    }
    content::Administration administration(database, catalogue, items, results);
    // Done once, before the first sitting, because the same administration object serves the whole
    // loop.
    administration.UnwrapContentKey(a.keys);
    bool toldReplaced = false;
    for (int sitting = 1; sitting <= a.sittings; ++sitting) {
        // The pause falls between sittings, not before the first: five sittings at 4000 ms make
        // four pauses, 16 seconds in all.
        if (sitting > 1 && a.intervalMs > 0) {
            QThread::msleep(static_cast<unsigned long>(a.intervalMs));
        }
        if (a.step) {
            std::string line;
            std::getline(std::cin, line);
        }
        QString answers;
        const records::Sitting s = TakeTest(administration, a, sitting, answers);
        // Recording comes before printing, so an id on a "sitting" line is one that Record has
        // accepted; the tests look for each printed id on the server.
        seat.Sink().Record(s);
        // The last two texts go in through a single arg call, so a percent sign in the answers
        // cannot be taken for the score's marker.
        Say(QStringLiteral("sitting %1 %2 %3 %4").arg(s.id).arg(sitting).arg(answers, s.scoreText));
        // Read after each Record, while toldReplaced keeps the note to a single line however many
        // sittings follow.
        if (const QString replaced = seat.State().spoolReplaced;
            !replaced.isEmpty() && !toldReplaced) {
            Say(QStringLiteral("spool-replaced %1").arg(replaced));
            toldReplaced = true;
        }
    }
    // The time limit starts here, after the last sitting, and covers whatever is still pending
    // then.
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
    // Must exist before Parse is called, because QCoreApplication::arguments() reads the list from
    // it.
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
