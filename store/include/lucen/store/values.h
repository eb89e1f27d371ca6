#pragma once

#include <QString>
#include <QVariant>
#include <optional>

class QSqlError;

namespace lucen::store {

// SQLite column affinity, from the declared type (SQLite "Datatypes" 3.1).
enum class Affinity { Text, Numeric, Integer, Real, Blob };

Affinity AffinityOf(const QString& declaredType);
inline bool IsNumericAffinity(Affinity a) {
    return a == Affinity::Integer || a == Affinity::Real || a == Affinity::Numeric;
}

// "a" -> "\"a\"", with embedded quotes doubled.
QString QuoteIdentifier(const QString& name);

// The SQLite message when there is one, else Qt's.
QString SqlErrorText(const QSqlError& error);

// Optional sign and decimal digits, blanks around allowed.
std::optional<qint64> ParseWhole(const QString& text);
// A finite decimal number, optionally with an exponent, blanks around allowed.
std::optional<double> ParseDecimal(const QString& text);

// A stored value as a whole number or as a number, when it is one.
std::optional<qint64> WholeOf(const QVariant& value);
std::optional<double> NumberOf(const QVariant& value);

bool IsTrue(const QVariant& value);

}  // namespace lucen::store
