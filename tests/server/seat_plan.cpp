/*
 * Works out what a sitting should contain, reads what the server really holds, and compares the
 * two for the group tests. The link between them is the respondent text, which carries the seat's
 * name, and through it the plan, together with the sitting's number. Differences are reported as
 * GoogleTest failures rather than returned, so a caller goes on after a mismatch.
 */
#include "seat_plan.h"

#include <lucen/records/key_table.h>
#include <lucen/records/seal.h>
#include <lucen/records/sitting.h>
#include <lucen/records/sitting_row.h>
#include <lucen/seat/server.h>

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

namespace lucen::testing {

// Plan 2, sitting 1 gives the answers 0, 2, 1, 0, a sum of 3, a score of 4.5 and the middle band.
Expected Planned(int plan, int sitting) {
    Expected e;
    int sum = 0;
    for (int p = 1; p <= 4; ++p) {
        e.answers.push_back((plan * p + sitting) % 3);
        sum += e.answers.back();
    }
    e.score = sum * 1.5;
    // Scores move in steps of 1.5: a sum of 2 scores exactly 3 and is already in the middle band,
    // 4 scores 6 and stays there, 5 scores 7.5 and is in the top one.
    e.bandText = e.score < 3 ? QStringLiteral("低")
                             : (e.score < 7 ? QStringLiteral("中") : QStringLiteral("高"));
    return e;
}

void ExpectPlanned(const records::Sitting& s, const std::map<QString, int>& plans) {
    const QStringList parts = s.respondent.split(u'/');
    // A failed ASSERT returns from this function only. These three guard the lookups below:
    // parts[1] needs two parts, and plans.at would throw for an unknown seat.
    ASSERT_EQ(parts.size(), 2) << s.respondent.toStdString();
    ASSERT_EQ(parts[0], s.seat);
    ASSERT_TRUE(plans.count(s.seat)) << s.seat.toStdString();
    const Expected e = Planned(plans.at(s.seat), parts[1].toInt());
    std::vector<int> answers;
    for (const records::Answer& a : s.answers) {
        // A missing answer becomes -1, which no plan yields, so it shows up as a mismatch.
        answers.push_back(a.value.value_or(-1));
    }
    EXPECT_EQ(answers, e.answers) << s.respondent.toStdString();
    EXPECT_DOUBLE_EQ(s.score, e.score) << s.respondent.toStdString();
    EXPECT_EQ(s.bandText, e.bandText) << s.respondent.toStdString();
    // The alert hangs on the second question alone: plan 2, sitting 1 answers it with option 2 and
    // must alert, while plan 0, sitting 1 answers 1 and must not.
    EXPECT_EQ(s.hasAlert, e.answers[1] >= 2) << s.respondent.toStdString();
    EXPECT_EQ(s.alerts, e.answers[1] >= 2 ? QStringList{QStringLiteral("请关注")} : QStringList())
        << s.respondent.toStdString();
}

std::map<QString, records::Sitting> ServerSittings(const PgCluster& cluster,
                                                   const records::SecretBytes& password) {
    seat::ServerConnection counsellor(seat::ServerSettings::FromConnInfo(
        cluster.ConnInfo(QStringLiteral("lucen"), QStringLiteral("counsellor1"))));
    counsellor.Open();
    QSqlDatabase db = counsellor.Connection();
    std::map<QString, records::Sitting> found;
    QSqlQuery q(db);
    // Lets the query below name the sittings table without its schema.
    EXPECT_TRUE(q.exec(QStringLiteral("SET search_path TO lucen")));
    records::WrappedKey wrapped;
    EXPECT_TRUE(records::LoadWrappedKey(db, wrapped));
    const records::SecretBytes secret = records::UnwrapSecretKey(wrapped, &password);
    records::BatchKeyCache batches;
    EXPECT_TRUE(
        q.exec(QStringLiteral("SELECT id, seat, has_alert, summary, payload FROM sittings")));
    while (q.next()) {
        records::Sitting s;
        s.id = q.value(0).toString();
        s.seat = q.value(1).toString();
        s.hasAlert = q.value(2).toInt() != 0;
        auto open = [&](const QByteArray& sealed, const std::string& context) {
            return QByteArray::fromStdString(batches.Open(
                wrapped.publicKey, secret, reinterpret_cast<const unsigned char*>(sealed.data()),
                static_cast<std::size_t>(sealed.size()), context));
        };
        // The summary is read into a sitting of its own, so that its score can be compared with
        // the one from the personal payload.
        records::Sitting summary;
        records::ReadListPayload(open(q.value(3).toByteArray(), records::SummaryContext(s.id)),
                                 summary);
        records::ReadPersonalPayload(open(q.value(4).toByteArray(), records::PayloadContext(s.id)),
                                     s);
        EXPECT_EQ(summary.score, s.score) << s.id.toStdString();
        // emplace keeps the first entry and returns false for an id already present, which is how
        // a duplicate is caught.
        EXPECT_TRUE(found.emplace(s.id, s).second) << "twice: " << s.id.toStdString();
    }
    return found;
}

}  // namespace lucen::testing
