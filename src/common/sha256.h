// SHA-256 (FIPS 180-4) of a byte span, as the folder's manifest records it
// for base.bin: the tool needs no library for one digest per run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// With the processor's SHA instructions where it has them.
std::array<uint8_t, 32> sha256(const uint8_t* data, size_t size);
// Without them, whatever the processor: the same digest.
std::array<uint8_t, 32> sha256_portable(const uint8_t* data, size_t size);
// The digest as 64 lower-case hexadecimal digits.
std::string sha256_hex(const uint8_t* data, size_t size);
