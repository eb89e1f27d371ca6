/*
 * Converts between Qt strings and GBK bytes for the rest of the content code. Encoding is checked
 * by decoding the result again; ToGbk throws when the text does not survive that, while
 * ToGbkLenient returns the bytes with whatever the encoder substituted. Both throw if the
 * converter itself is unavailable.
 */
#include <lucen/content/gbk.h>

#include <lucen/content/gbk_converter.h>

namespace lucen::content {

namespace {

const char* const kGbk = "GBK";

QString Decode(const QByteArray& bytes) {
    GbkDecoder decoder(kGbk, QStringConverter::Flag::Stateless);
    if (!decoder.isValid()) {
        throw ContentError("This system's Qt cannot convert text from GBK");
    }
    return decoder.decode(bytes);
}

// A text GBK can hold comes back unchanged; the encoder may silently substitute otherwise.
bool Encode(const QString& text, QByteArray& bytes) {
    GbkEncoder encoder(kGbk, QStringConverter::Flag::Stateless);
    if (!encoder.isValid()) {
        throw ContentError("This system's Qt cannot convert text to GBK");
    }
    bytes = encoder.encode(text);
    return !encoder.hasError() && Decode(bytes) == text;
}

std::string Encode(const QString& text, bool lenient) {
    QByteArray bytes;
    if (!Encode(text, bytes) && !lenient) {
        // Find the culprit one code point at a time, for a message the author can act on.
        for (qsizetype i = 0; i < text.size();) {
            // A surrogate pair is tested as one character, since its halves cannot be encoded
            // alone.
            const qsizetype width = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
            const QString one = text.mid(i, width);
            QByteArray ignored;
            if (!Encode(one, ignored)) {
                const char32_t code =
                    width == 2 ? QChar::surrogateToUcs4(one[0], one[1]) : one[0].unicode();
                // At least four digits, padded with zeros: the pair D83D DE00 gives 1F600, and E9
                // gives 00E9.
                const QString hex =
                    QStringLiteral("%1").arg(static_cast<uint>(code), 4, 16, QLatin1Char('0'));
                throw ContentError(
                    QStringLiteral("The character \"%1\" (U+%2) cannot be written in GBK")
                        .arg(one, hex.toUpper())
                        .toStdString());
            }
            i += width;
        }
        // Reached when each character passes alone but the whole text did not.
        throw ContentError("The text cannot be written in GBK");
    }
    return bytes.toStdString();
}

}  // namespace

QString FromGbk(std::string_view bytes) {
    // The length is passed explicitly, so zero bytes inside the text do not cut it short.
    return Decode(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::string ToGbk(const QString& text) {
    return Encode(text, false);
}

std::string ToGbkLenient(const QString& text) {
    return Encode(text, true);
}

}  // namespace lucen::content
