#pragma once

#include <cstddef>
#include <cstdint>

namespace lucen::cipher {

// Overwrites count bytes with fill in a way the compiler cannot drop as a dead store.
// Every place that clears key material or a password goes through here, in every module; for
// strings through content/wipe.h, which is built on it.
void WipeBytes(void* data, std::size_t count, std::uint8_t fill = 0) noexcept;

}  // namespace lucen::cipher
