#include <lucen/content/gbk_converter.h>

#include <windows.h>

namespace lucen::content {

namespace {

constexpr UINT kCodePage = 936;

// The strict conversion of a run of bytes; false if any is no character.
bool DecodeStrict(const char* bytes, int size, QString& out) {
    if (size == 0) {
        return true;
    }
    const int length =
        ::MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, bytes, size, nullptr, 0);
    if (length <= 0) {
        return false;
    }
    QString text(length, Qt::Uninitialized);
    ::MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, bytes, size,
                          reinterpret_cast<wchar_t*>(text.data()), length);
    out += text;
    return true;
}

}  // namespace

QString GbkDecoder::decode(QByteArrayView bytes) {
    QString out;
    if (DecodeStrict(bytes.constData(), static_cast<int>(bytes.size()), out)) {
        return out;
    }
    // Somewhere a byte is no character: one character at a time, a lead byte with its trail.
    for (qsizetype i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            out += QChar(lead);
            ++i;
            continue;
        }
        if (lead >= 0x81 && lead <= 0xfe && i + 1 < bytes.size() &&
            DecodeStrict(bytes.constData() + i, 2, out)) {
            i += 2;
            continue;
        }
        if (!DecodeStrict(bytes.constData() + i, 1, out)) {
            out += QChar(QChar::ReplacementCharacter);
        }
        ++i;
    }
    return out;
}

// The conversion of a run of UTF-16 units; false if one had to be substituted.
static bool EncodeStrict(const char16_t* units, int size, QByteArray& out) {
    const auto* wide = reinterpret_cast<const wchar_t*>(units);
    BOOL substituted = FALSE;
    const int length = ::WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, wide, size, nullptr,
                                             0, nullptr, &substituted);
    if (length <= 0 || substituted) {
        return false;
    }
    QByteArray bytes(length, Qt::Uninitialized);
    ::WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, wide, size, bytes.data(), length,
                          nullptr, &substituted);
    out += bytes;
    return substituted == FALSE;
}

QByteArray GbkEncoder::encode(const QString& text) {
    m_error = false;
    QByteArray out;
    const auto* units = reinterpret_cast<const char16_t*>(text.utf16());
    const int size = static_cast<int>(text.size());
    if (size == 0 || EncodeStrict(units, size, out)) {
        return out;
    }
    // One code point at a time: each that GBK lacks becomes one '?', as Qt's encoder writes it.
    out.clear();
    for (int i = 0; i < size;) {
        const int width = QChar::isHighSurrogate(units[i]) && i + 1 < size ? 2 : 1;
        if (!EncodeStrict(units + i, width, out)) {
            out += '?';
            m_error = true;
        }
        i += width;
    }
    return out;
}

}  // namespace lucen::content
