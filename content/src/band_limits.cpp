/*
 * Looks up the stored thresholds of one scale, narrowed to one category when given, and returns
 * them as integers in stored order. The filter picks the row, a ContentReader deciphers its
 * threshold field, and the plain text is split and converted piece by piece.
 */
#include <lucen/content/band_limits.h>
#include <lucen/content/content_reader.h>
#include <lucen/content/lists.h>
#include <lucen/content/scoring.h>
#include <lucen/store/database.h>
#include <lucen/store/dataset.h>
#include <lucen/store/schema.h>

namespace lucen::content {

std::vector<int> BandLimits(const QString& databasePath, const ContentSettings& settings,
                            qint64 scaleId, std::optional<int> category) {
    namespace schema = store::schema;
    store::Database database(databasePath);
    database.Open();
    store::Dataset results(QStringLiteral("bandLimits"), database, schema::kResultTable,
                           store::RowSelection::All);
    results.Open();
    // The filter the scoring uses for the band row.
    QString filter = schema::kScaleId + QLatin1Char('=') + QString::number(scaleId);
    if (category) {
        filter += QStringLiteral(" and ") + schema::kCategory + QLatin1Char('=') +
                  QString::number(*category);
    }
    results.SetFilter(filter);
    results.SetFiltered(true);
    std::vector<int> limits;
    // Checked before the key is unwrapped, so a scale without a matching row gives an empty list
    // even when the settings hold no usable key.
    if (results.IsEmpty()) {
        return limits;
    }
    ContentReader reader;
    reader.UnwrapContentKey(settings);
    for (const std::string& threshold : SplitByDelimiter(
             reader.ReadEnciphered(results.FieldByName(schema::kThresholds)), ValueSeparator)) {
        limits.push_back(StrToInt(threshold));
    }
    return limits;
}

}  // namespace lucen::content
