/*
 * Checks GBK conversion in both directions: strict encoding throws on a character GBK lacks,
 * lenient encoding substitutes a question mark, and decoding accepts malformed bytes.
 */
#include <lucen/content/gbk.h>

#include <gtest/gtest.h>

namespace lucen::content {
namespace {

TEST(Gbk, EncodesAndDecodesChineseText) {
    const QString text = QString::fromUtf8("患者健康问卷，好几天 abc|{9234856}");
    const std::string bytes = ToGbk(text);
    EXPECT_EQ(bytes.substr(0, 4), "\xbb\xbc\xd5\xdf");  // 患者
    EXPECT_EQ(FromGbk(bytes), text);
    EXPECT_EQ(ToGbk(QString()), "");
    EXPECT_EQ(FromGbk(""), QString());
}

TEST(Gbk, RefusesACharacterGbkLacksAndNamesIt) {
    try {
        ToGbk(QString::fromUtf8("好😀"));
        FAIL() << "no error";
    } catch (const ContentError& e) {
        // QString holds this emoji as two UTF-16 units; the error has to name the joined code
        // point, not half of it.
        EXPECT_NE(std::string(e.what()).find("U+1F600"), std::string::npos) << e.what();
    }
    EXPECT_THROW(ToGbk(QString::fromUtf8("\u0301")), ContentError);  // lone combining accent
    // For the same reason the pair gives one question mark, not two.
    EXPECT_EQ(ToGbkLenient(QString::fromUtf8("a😀b")), "a?b");
}

TEST(Gbk, DecodingNeverFails) {
    // What a wrong key deciphers to: a lone 0xFF, a lead byte with no trail byte.
    QString text;
    // The literal is split because "\xffb" would be read as one longer hex escape.
    ASSERT_NO_THROW(text = FromGbk("a\xff"
                                   "b"));
    EXPECT_TRUE(text.startsWith(u'a') && text.endsWith(u'b')) << text.toStdString();
    ASSERT_NO_THROW(text = FromGbk("ab\xbb"));
    EXPECT_TRUE(text.startsWith(QStringLiteral("ab"))) << text.toStdString();
}

}  // namespace
}  // namespace lucen::content
