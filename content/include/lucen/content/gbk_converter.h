#pragma once

// The GBK converter for this system. Qt converts GBK through ICU, which Lucen's Windows build
// leaves out: there Windows' own code page 936 does it, behind the same small interface.

#ifdef _WIN32

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringConverter>

namespace lucen::content {

class GbkDecoder {
public:
    GbkDecoder(const char*, QStringConverter::Flags) {}
    bool isValid() const { return true; }
    void resetState() {}
    // Bytes that are no GBK character become U+FFFD, one per byte, as Qt's decoder does.
    QString decode(QByteArrayView bytes);
};

class GbkEncoder {
public:
    GbkEncoder(const char*, QStringConverter::Flags) {}
    bool isValid() const { return true; }
    void resetState() { m_error = false; }
    QByteArray encode(const QString& text);
    // Whether a character had no GBK form and was substituted.
    bool hasError() const { return m_error; }

private:
    bool m_error = false;
};

}  // namespace lucen::content

#else

#include <QStringDecoder>
#include <QStringEncoder>

namespace lucen::content {

using GbkDecoder = QStringDecoder;
using GbkEncoder = QStringEncoder;

}  // namespace lucen::content

#endif
