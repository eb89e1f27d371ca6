#pragma once

#include <cstdint>

#include <lucen/cipher/rijndael.h>

// Rijndael on the AES instructions. This code is built for processors that have them and runs
// only after the check in rijndael.cpp. Round keys are Rijndael's own rows (32 bytes apart, the
// first 16 used); rounds is 10, 12 or 14; cv is the 16-byte chain, read and left advanced.
namespace lucen::cipher::aesni {

using RoundKeys = Rijndael::RoundKeys;

// padded: 4 * nk key bytes, nk being 4, 6 or 8.
void ExpandKey(const std::uint8_t* padded, int nk, RoundKeys& encrypt, RoundKeys& decrypt);

void EncryptBlock(const RoundKeys& keys, int rounds, const void* input, void* output);
void DecryptBlock(const RoundKeys& keys, int rounds, const void* input, void* output);

using In = const std::uint8_t*;
using Out = std::uint8_t*;

void CbcEncrypt(const RoundKeys& e, int rounds, std::uint8_t* cv, In x, Out y, std::uint32_t n);
void CbcDecrypt(const RoundKeys& e, const RoundKeys& d, int rounds, std::uint8_t* cv, In x, Out y,
                std::uint32_t n);
void Cfb8Encrypt(const RoundKeys& e, int rounds, std::uint8_t* cv, In x, Out y, std::uint32_t n);
void Cfb8Decrypt(const RoundKeys& e, int rounds, std::uint8_t* cv, In x, Out y, std::uint32_t n);
void CfbBlockEncrypt(const RoundKeys& e, int rounds, std::uint8_t* cv, In x, Out y,
                     std::uint32_t n);
void CfbBlockDecrypt(const RoundKeys& e, int rounds, std::uint8_t* cv, In x, Out y,
                     std::uint32_t n);
void Ofb(const RoundKeys& e, int rounds, std::uint8_t* cv, In x, Out y, std::uint32_t n);
void Ctr(const RoundKeys& e, int rounds, std::uint8_t* cv, In x, Out y, std::uint32_t n);

}  // namespace lucen::cipher::aesni
