// Content changed in the file while a test runs: the run notices before it stores an answer or
// is scored, and a change to another scale or to the answers is no change.
#include "content_session.h"

#include <lucen/content/fingerprint.h>

#include <gtest/gtest.h>

#include <functional>

namespace lucen::content::test {
namespace {

namespace schema = store::schema;
using testing::FlowFixture;
using testing::kFour;
using testing::kFourValues;
using testing::PlainScale;

// Each case makes its change after the run has taken its first answer, so CheckContent compares
// the file as it is now with what the run started from.
TEST(ContentChange, OnlyAChangeToTheScalesOwnContentCounts) {
    struct Case {
        const char* what;
        // The int is the id of the other scale's question, not of the scale; only the case about
        // that question uses it.
        std::function<void(PlainScale&, int other)> change;
        ContentCheck expected;
    };
    const Case cases[] = {
        {"nothing", [](PlainScale&, int) {}, ContentCheck::Unchanged},
        {"an answer stored by another program",
         [](PlainScale& p, int) { p.fixture.SetStoredValue(p.items[2], schema::kScore, 3); },
         ContentCheck::Unchanged},
        {"another scale's question",
         [](PlainScale& p, int other) {
             p.fixture.SetStoredValue(other, schema::kName, p.fixture.Enciphered("别的"));
         },
         ContentCheck::Unchanged},
        {"a question not yet asked",
         [](PlainScale& p, int) {
             p.fixture.SetStoredValue(p.items[2], schema::kName, p.fixture.Enciphered("新题"));
         },
         ContentCheck::Changed},
        {"the option values of the question on show",
         [](PlainScale& p, int) {
             p.fixture.SetStoredValue(p.items[1], schema::kValues, p.fixture.Enciphered("3|2|1|0"));
         },
         ContentCheck::Changed},
        {"a band's thresholds",
         [](PlainScale& p, int) {
             // No WHERE clause: the new thresholds go into every row of the result table.
             p.fixture.Exec(QStringLiteral("UPDATE \"结果\" SET \"分值范围\" = ?"),
                            {p.fixture.Enciphered("1|2")});
         },
         ContentCheck::Changed},
        {"another program holding the write lock",
         [](PlainScale& p, int) { p.fixture.Exec(QStringLiteral("BEGIN EXCLUSIVE"), {}); },
         ContentCheck::Unknown},
        {"the file overwritten in place by other content",
         [](PlainScale& p, int) {
             // A whole second content file is built only for its bytes; it can go when the lambda
             // returns, since they have been copied by then.
             FlowFixture other;
             const int scale = other.AddScale(QStringLiteral("情绪量表"), std::nullopt);
             other.AddItem(scale, QStringLiteral("另一个问题"), kFourValues, kFour);
             ASSERT_TRUE(OverwriteInPlace(p.fixture.DatabasePath(), other.DatabasePath()));
         },
         ContentCheck::Changed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new file for each case, because a change stays in the file and the exclusive lock
        // stays held by the fixture's connection.
        PlainScale plain;
        const int other = plain.fixture.AddScale(QStringLiteral("另一个量表"), plain.folder);
        const int otherItem =
            plain.fixture.AddItem(other, QStringLiteral("它的题"), kFourValues, kFour);
        ContentSession s(plain.fixture);
        // One answer leaves items[1] on show and items[2] still to be asked, which the case names
        // rely on.
        s.StartAndAnswer(plain.scale, {2});
        c.change(plain, otherItem);
        EXPECT_EQ(s.administration.CheckContent(), c.expected);
        // Even the overwritten file keeps its device and inode, so this stays false: such a change
        // is found by comparing content, not by the file's identity.
        EXPECT_FALSE(s.database.FileReplaced());
    }
}

// What the sitting keeps is what the run compared: the fingerprint of the start, which any
// change to the scale's content in the file moves.
TEST(ContentChange, TheStartsFingerprintIsTheFilesUntilItChanges) {
    PlainScale plain;
    ContentSession s(plain.fixture);
    // Taken before the start, so the comparison after two stored answers shows that neither
    // starting nor answering moves the fingerprint.
    const QString before = ScaleFingerprint(plain.fixture.DatabasePath(), plain.scale);
    s.StartAndAnswer(plain.scale, {1, 2});
    EXPECT_EQ(ScaleFingerprint(plain.fixture.DatabasePath(), plain.scale), before);
    EXPECT_EQ(s.administration.CheckContent(), ContentCheck::Unchanged);
    // The multiplier belongs to the scale's own row, so scoring settings count as content just as
    // question texts do.
    plain.fixture.SetStoredValue(plain.scale, schema::kMultiplier, 2.0);
    EXPECT_NE(ScaleFingerprint(plain.fixture.DatabasePath(), plain.scale), before);
    EXPECT_EQ(s.administration.CheckContent(), ContentCheck::Changed);
}

}  // namespace
}  // namespace lucen::content::test
