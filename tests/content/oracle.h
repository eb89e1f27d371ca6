#pragma once

// The stored format computed with OpenSSL's libcrypto alone, independent of our cipher code:
// SHA-512 of the pass phrase bytes; AES-256 keyed with its first 32 bytes, DES with its first 8;
// each chain starting at the encryption of a zero block; CFB 8-bit; Base64 (RFC 4648).

#include <string>
#include <string_view>

namespace lucen::testing {

std::string OracleEncipher(std::string_view plain, std::string_view passphraseBytes);
std::string OracleDecipher(std::string_view stored, std::string_view passphraseBytes);

}  // namespace lucen::testing
