/*
 * Gives typed access to one column of a dataset's current row. Reading a value goes through
 * AsVariant, which requires an active dataset; the typed getters then turn Null into an empty
 * text, 0 or 0.0, and AsInteger and AsFloat fail on a value they cannot convert. Writing goes
 * through SetAsVariant, which first brings the value into the form the column's affinity calls for
 * and then passes it to Dataset::Impl::SetValue. A Field holds only a dataset pointer and a column
 * position, so it must not be used after its dataset is gone.
 */
#include <lucen/store/dataset.h>
#include <cmath>
#include <limits>

#include "dataset_impl.h"

namespace lucen::store {

namespace {

// Name returns a reference, so the answer for a column out of range has to be an object that
// outlives the call.
const QString kNoName;

}  // namespace

Field::Field(Dataset* dataset, int column) : m_dataset(dataset), m_column(column) {}

const QString& Field::Name() const {
    const auto& columns = m_dataset->m_impl->columns;
    // A negative position becomes a huge unsigned number here, so the one comparison below rejects
    // both ends of the range.
    const auto c = static_cast<std::size_t>(m_column);
    return c < columns.size() ? columns[c].name : kNoName;
}

bool Field::IsNumeric() const {
    const auto& columns = m_dataset->m_impl->columns;
    const auto c = static_cast<std::size_t>(m_column);
    return c < columns.size() && IsNumericAffinity(columns[c].affinity);
}

bool Field::IsNull() const {
    return AsVariant().isNull();
}

QString Field::AsString() const {
    const QVariant v = AsVariant();
    if (v.isNull()) {
        return QString();
    }
    switch (v.typeId()) {
        case QMetaType::Double:
        case QMetaType::Float:
            // Fifteen significant digits hide binary rounding noise: the sum of 0.1 and 0.2 reads
            // as 0.3, not 0.30000000000000004.
            return QString::number(v.toDouble(), 'g', 15);
        case QMetaType::QByteArray:
            return QString::fromUtf8(v.toByteArray());
        default:
            return v.toString();
    }
}

int Field::AsInteger() const {
    const QVariant v = AsVariant();
    if (v.isNull()) {
        return 0;
    }
    const Dataset::Impl& d = *m_dataset->m_impl;
    std::optional<qint64> whole;
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
        // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
        const double r = std::round(v.toDouble());
        // The bound lies inside the range of qint64, because casting a larger double would be
        // undefined. NaN, infinities and huge values leave whole empty and fail below.
        if (std::isfinite(r) && std::abs(r) < 9.0e18) {
            whole = static_cast<qint64>(r);
        }
    } else if (v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray) {
        whole = ParseWhole(AsString());
    } else {
        whole = WholeOf(v);
    }
    // Checked before narrowing, so that 2147483648 is reported instead of wrapping to a negative
    // number.
    if (!whole || *whole < std::numeric_limits<int>::min() ||
        *whole > std::numeric_limits<int>::max()) {
        d.Fail(QStringLiteral("'%1' is not a valid integer value for field '%2'")
                   .arg(AsString(), Name()));
    }
    return static_cast<int>(*whole);
}

double Field::AsFloat() const {
    const QVariant v = AsVariant();
    if (v.isNull()) {
        return 0.0;
    }
    const auto number = NumberOf(v);
    if (!number) {
        m_dataset->m_impl->Fail(QStringLiteral("'%1' is not a valid floating point value for "
                                               "field '%2'")
                                    .arg(AsString(), Name()));
    }
    return *number;
}

QVariant Field::AsVariant() const {
    const Dataset::Impl& d = *m_dataset->m_impl;
    d.RequireActive();
    return d.Value(m_column);
}

void Field::SetAsString(const QString& value) {
    SetAsVariant(QVariant(value));
}

void Field::SetAsInteger(int value) {
    SetAsVariant(QVariant(static_cast<qlonglong>(value)));
}

void Field::SetAsVariant(const QVariant& value) {
    Dataset::Impl& d = *m_dataset->m_impl;
    d.RequireActive();
    const Affinity affinity = d.columns[static_cast<std::size_t>(m_column)].affinity;
    QVariant stored;
    if (value.isNull()) {
        // stays Null
    } else if (!IsNumericAffinity(affinity)) {
        if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
            stored = QString::number(value.toDouble(), 'g', 15);
        } else {
            stored = value.toString();
        }
    } else {
        const bool isText =
            value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray;
        if (!(isText && value.toString().isEmpty())) {  // the empty text writes Null
            const auto whole = WholeOf(value);
            const auto number = NumberOf(value);
            // An Integer column refuses 2.5, while a numeric column that is neither Integer nor
            // Real keeps it as a double and stores 3 as a whole number. A Real column stores 3 as
            // 3.0.
            if (!number || (affinity == Affinity::Integer && !whole)) {
                // The conversion's own message, with no dataset name before it.
                throw StoreError(
                    QStringLiteral("Invalid value for field '%1'").arg(Name()).toStdString());
            }
            if (affinity == Affinity::Real) {
                stored = *number;
            } else if (whole) {
                stored = static_cast<qlonglong>(*whole);
            } else {
                stored = *number;
            }
        }
    }
    // Opened only after the conversion, so a refused value throws before the dataset is touched.
    // Finish sends the collected signals if no outer operation is running.
    Batch batch(d);
    d.SetValue(m_column, stored);
    batch.Finish();
}

void Field::Clear() {
    SetAsVariant(QVariant());
}

}  // namespace lucen::store
