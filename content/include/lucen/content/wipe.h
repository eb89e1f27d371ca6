#pragma once

#include <lucen/cipher/wipe.h>

#include <QString>
#include <string>

namespace lucen::content {

// The one home of secret hygiene above the ciphers: bytes are wiped with cipher::WipeBytes,
// strings with these. Overwrites the characters of a string that held key material or a
// password, then empties it; the writes cannot be optimised away.
void WipeString(std::string& text) noexcept;
void WipeString(QString& text);

}  // namespace lucen::content
