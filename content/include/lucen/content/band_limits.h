#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace lucen::content {

struct ContentSettings;

// A scale's band limits as the scoring reads them: a score at or above the k-th limit is past
// band k (BandIndex). For a scale with categories, those of the category given; none without a
// band row. Opens its own connection to the content file; throws what the store and the content
// layer throw (ConversionError for a limit that is no number).
std::vector<int> BandLimits(const QString& databasePath, const ContentSettings& settings,
                            qint64 scaleId, std::optional<int> category);

}  // namespace lucen::content
