#pragma once

#include <lucen/content/error.h>

#include <QString>
#include <string>
#include <string_view>

namespace lucen::content {

// Stored and deciphered texts are GBK (code page 936) bytes; they become Unicode only where they
// are shown. Bytes GBK does not define decode to U+FFFD.
QString FromGbk(std::string_view bytes);

// Throws ContentError naming the first character GBK cannot hold.
std::string ToGbk(const QString& text);

// As ToGbk, but a character GBK cannot hold becomes "?" instead of an error.
std::string ToGbkLenient(const QString& text);

}  // namespace lucen::content
