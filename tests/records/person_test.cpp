// The person in a sitting's personal payload: written only when given, read back whole, and
// absent from payloads written before people were known.
#include <lucen/records/sitting.h>

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "sittings.h"

namespace lucen::records {
namespace {

// Sends a person out through PersonalPayload and back through ReadPersonalPayload, and checks the
// short label that lists show for one. The payload is also parsed on its own, so that a person
// left out can be told from one written empty.
TEST(PersonPayload, EachFieldRoundTripsAndAnEmptyPersonWritesNothing) {
    struct Case {
        const char* what;
        Person person;
    };
    // Fields go by position: number, name, sex, birth date, age, group. The last case sets age to
    // 0, which must come back as 0 and not as std::nullopt.
    const Case cases[] = {
        {"nobody", {}},
        {"number only", {QStringLiteral("S001"), {}, {}, {}, std::nullopt, {}}},
        {"birth date",
         {{},
          QStringLiteral("王五"),
          QStringLiteral("男"),
          QDate(2004, 2, 29),
          std::nullopt,
          QStringLiteral("学院/2022级/三班")}},
        {"age instead",
         {QStringLiteral("7"), {}, QStringLiteral("女"), {}, 0, QStringLiteral("科室")}},
    };
    for (const Case& c : cases) {
        Sitting written = testing::MakeSitting(QStringLiteral("甲"), 1, QStringLiteral("量表"),
                                               QDateTime::currentDateTimeUtc(), 2);
        written.person = c.person;
        const QByteArray payload = PersonalPayload(written);
        const QJsonObject o = QJsonDocument::fromJson(payload).object();
        EXPECT_EQ(o.contains(QStringLiteral("person")), !c.person.IsEmpty()) << c.what;

        Sitting read;
        // The target already holds someone else, so the nobody case passes only if reading clears
        // the person it finds there.
        read.person = {QStringLiteral("stale"), QStringLiteral("旧"), {}, {}, 3, {}};
        ReadPersonalPayload(payload, read);
        EXPECT_EQ(read.person, c.person) << c.what;
        EXPECT_EQ(read.answers, written.answers) << c.what;
    }
}

TEST(PersonPayload, NamedInListsByNameAndNumber) {
    EXPECT_EQ(PersonShown({}), QString());
    EXPECT_EQ(PersonShown({QStringLiteral("S1"), {}, {}, {}, std::nullopt, {}}),
              QStringLiteral("S1"));
    EXPECT_EQ(PersonShown({{}, QStringLiteral("李四"), {}, {}, std::nullopt, {}}),
              QStringLiteral("李四"));
    // With both given, the number follows the name in full-width brackets.
    EXPECT_EQ(PersonShown({QStringLiteral("S1"), QStringLiteral("李四"), {}, {}, std::nullopt, {}}),
              QStringLiteral("李四（S1）"));
}

}  // namespace
}  // namespace lucen::records
