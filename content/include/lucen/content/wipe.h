#pragma once

#include <QString>
#include <string>

namespace lucen::content {

// Overwrites the characters of a string that held key material, then empties it; the writes
// cannot be optimised away.
void WipeString(std::string& text) noexcept;
void WipeString(QString& text);

}  // namespace lucen::content
