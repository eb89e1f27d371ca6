#include "gbk_converter.h"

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

QString GbkDecoder::decode(const QByteArray& bytes) {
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

QByteArray GbkEncoder::encode(const QString& text) {
    m_error = false;
    if (text.isEmpty()) {
        return {};
    }
    const auto* wide = reinterpret_cast<const wchar_t*>(text.utf16());
    const int size = static_cast<int>(text.size());
    BOOL substituted = FALSE;
    const int length = ::WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, wide, size, nullptr,
                                             0, nullptr, &substituted);
    if (length <= 0) {
        m_error = true;
        return {};
    }
    QByteArray bytes(length, Qt::Uninitialized);
    ::WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, wide, size, bytes.data(), length,
                          nullptr, &substituted);
    m_error = substituted != FALSE;
    return bytes;
}

}  // namespace lucen::content
