#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include <lucen/cipher/cipher_base.h>

// OpenSSL's libcrypto as an independent oracle, and the helpers the differential tests share.
namespace lucen::cipher::test {

enum class Mode { ECB, CBC, CFB8, CFBblock, OFB, CTR };
const char* ModeName(Mode mode);

std::string OracleSha512(std::string_view message);
std::string OracleBase64(std::string_view bytes);
// AES with a 16-, 24- or 32-byte key; no padding, so whole blocks except in CFB8, OFB and CTR.
std::string OracleAes(Mode mode, std::string_view key, std::string_view iv, std::string_view data,
                      bool encrypt);
// Single DES with an 8-byte key (CTR built on ECB: OpenSSL has no DES counter mode).
std::string OracleDes(Mode mode, std::string_view key, std::string_view iv, std::string_view data,
                      bool encrypt);

// Ours, in the same shape: ECB through the block functions, the rest through the buffer
// operations under that CipherMode.
std::string RunOurs(BlockCipher& cipher, Mode mode, std::string_view data, bool encrypt);

// A generator with a fixed seed (LUCEN_TEST_SEED overrides it), printed once for replay.
std::mt19937_64& Rng();
std::string RandomBytes(std::size_t n);

}  // namespace lucen::cipher::test

#include <filesystem>

namespace lucen::cipher::test {

// Runs every record of a CAVP known-answer or multi-block file through a fresh key (and IV) on
// cipher, in the direction its section names; reports each mismatch; returns the record count.
int CheckModeFile(BlockCipher& cipher, Mode mode, const std::filesystem::path& file,
                  const char* keyField);

}  // namespace lucen::cipher::test
