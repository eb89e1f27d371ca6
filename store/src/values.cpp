/*
 * Turns loosely typed column values into definite C++ ones, and prepares names and messages for
 * SQL work. Text goes through ParseWhole and ParseDecimal, which match the trimmed string against
 * a pattern before converting it. WholeOf and NumberOf switch on the type a QVariant holds and
 * fall back to those parsers, and IsTrue builds on NumberOf. Null or unreadable input gives an
 * empty optional, or false from IsTrue.
 */
#include <lucen/store/values.h>

#include <QRegularExpression>
#include <QSqlError>
#include <cmath>
#include <limits>

namespace lucen::store {

// The order of the tests decides when a type name matches several of them: "FLOATING POINT"
// contains FLOA, yet it is Integer because POINT ends in INT.
Affinity AffinityOf(const QString& declaredType) {
    const QString t = declaredType.toUpper();
    if (t.contains(QLatin1String("INT"))) {
        return Affinity::Integer;
    }
    if (t.contains(QLatin1String("CHAR")) || t.contains(QLatin1String("CLOB")) ||
        t.contains(QLatin1String("TEXT"))) {
        return Affinity::Text;
    }
    if (t.isEmpty() || t.contains(QLatin1String("BLOB"))) {
        return Affinity::Blob;
    }
    if (t.contains(QLatin1String("REAL")) || t.contains(QLatin1String("FLOA")) ||
        t.contains(QLatin1String("DOUB"))) {
        return Affinity::Real;
    }
    return Affinity::Numeric;
}

QString QuoteIdentifier(const QString& name) {
    QString quoted = name;
    // An inner quote is doubled so that it cannot end the identifier early: a"b becomes "a""b".
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString SqlErrorText(const QSqlError& error) {
    QString text = error.databaseText();
    if (text.isEmpty()) {
        text = error.driverText();
    }
    if (text.isEmpty()) {
        text = QStringLiteral("unknown error");
    }
    return text;
}

std::optional<qint64> ParseWhole(const QString& text) {
    static const QRegularExpression kWhole(QStringLiteral("^[+-]?[0-9]+$"));
    const QString t = text.trimmed();
    if (!kWhole.match(t).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    // The pattern sets no limit on the digits, so overflow shows up here: 9223372036854775808
    // matches but does not fit, and ok turns false.
    const qint64 v = t.toLongLong(&ok, 10);
    if (!ok) {
        return std::nullopt;
    }
    return v;
}

std::optional<double> ParseDecimal(const QString& text) {
    static const QRegularExpression kDecimal(
        QStringLiteral("^[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    const QString t = text.trimmed();
    if (!kDecimal.match(t).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const double v = t.toDouble(&ok);
    // "1e999" passes the pattern but is too large for a double.
    if (!ok || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

std::optional<qint64> WholeOf(const QVariant& value) {
    if (value.isNull()) {
        return std::nullopt;
    }
    switch (value.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
            return value.toLongLong();
        case QMetaType::ULongLong:
            // Values above the signed maximum would come out of toLongLong as negative numbers.
            if (value.toULongLong() > static_cast<qulonglong>(std::numeric_limits<qint64>::max())) {
                return std::nullopt;
            }
            return value.toLongLong();
        case QMetaType::Double:
        case QMetaType::Float: {
            const double d = value.toDouble();
            // 2^63 is exact as a double; anything at or past it does not fit.
            if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 ||
                d >= 9223372036854775808.0) {
                return std::nullopt;
            }
            return static_cast<qint64>(d);
        }
        default:
            if (auto whole = ParseWhole(value.toString())) {
                return whole;
            }
            // "1e3" is not whole by its spelling, so it goes round again as a double and gives
            // 1000, while "4.5" gives nothing. The second call holds a Double, so the recursion
            // ends there.
            if (auto number = ParseDecimal(value.toString())) {
                return WholeOf(QVariant(*number));
            }
            return std::nullopt;
    }
}

std::optional<double> NumberOf(const QVariant& value) {
    if (value.isNull()) {
        return std::nullopt;
    }
    switch (value.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
            return value.toDouble();
        default:
            return ParseDecimal(value.toString());
    }
}

bool IsTrue(const QVariant& value) {
    if (value.isNull()) {
        return false;
    }
    // Numeric text counts by its value, so "0.0" is false and "2" is true. The word comparison
    // below is reached by text that is not a number.
    if (auto number = NumberOf(value)) {
        return *number != 0.0;
    }
    return value.toString().trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

}  // namespace lucen::store
