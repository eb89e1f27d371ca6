#pragma once

#include <QString>
#include <optional>
#include <string_view>

namespace lucen::content {

// How urgent an item's alert is, as its source states it: 红 act now (e.g. assess suicide risk
// in person today), 橙 soon, 黄 keep an eye on it. An alert stored without a level (a database
// built before levels existed) is 红: it was written to be seen at once.
enum class AlertLevel { Red, Orange, Yellow };

// The stored alert is "N|text", optionally followed by this separator, the level's name, the
// separator again and the next step (both may be empty). The unit separator never occurs in a
// source's text (the sources check refuses control characters there), nor in a GBK trail byte.
inline constexpr char kAlertPartSeparator = '\x1F';

// 红, 橙, 黄.
inline QString AlertLevelName(AlertLevel level) {
    switch (level) {
        case AlertLevel::Orange:
            return QStringLiteral("橙");
        case AlertLevel::Yellow:
            return QStringLiteral("黄");
        case AlertLevel::Red:
            break;
    }
    return QStringLiteral("红");
}

// The level a name (UTF-8) states; nullopt for any other text.
inline std::optional<AlertLevel> AlertLevelFromName(std::string_view utf8) {
    for (AlertLevel level : {AlertLevel::Red, AlertLevel::Orange, AlertLevel::Yellow}) {
        if (AlertLevelName(level).toUtf8() ==
            QByteArray(utf8.data(), static_cast<qsizetype>(utf8.size()))) {
            return level;
        }
    }
    return std::nullopt;
}

}  // namespace lucen::content
