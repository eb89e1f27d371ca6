#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lucen::cipher {

// Standard RFC 4648 alphabet, "=" pad, no line breaks.

// Writes (count + 2) / 3 * 4 characters to output and returns that number.
std::size_t EncodeBase64Buffer(const void* input, char* output, std::size_t count);

// Decodes count / 4 whole groups (trailing characters are ignored) into output, which must hold
// count / 4 * 3 bytes, and returns the number of bytes written. A pad in the third position ends
// its group after one byte, in the fourth after two; decoding carries on with the next group.
// Characters outside the alphabet and the pad count as the value 0.
std::size_t DecodeBase64Buffer(const char* input, void* output, std::size_t count);

std::string EncodeBase64Text(std::string_view bytes);
std::string DecodeBase64Text(std::string_view text);

namespace detail {

// The encoder in use, chosen at start from the processor like the digest's kernel; tests pin
// each in turn against the same results.
enum class Base64Kernel : std::uint8_t { Portable, Avx2 };

bool Base64KernelAvailable(Base64Kernel kernel);
Base64Kernel Base64ActiveKernel();
// Returns false and changes nothing when this machine cannot run kernel.
bool Base64UseKernel(Base64Kernel kernel);

}  // namespace detail
}  // namespace lucen::cipher
