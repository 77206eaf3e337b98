#pragma once
// MurmurHash3, 32-bit x86 variant: the fast first half of the identical-file test.
#include <cstddef>
#include <cstdint>

namespace sorvelin {

// 4-byte little-endian blocks, a tail of 1 to 3 bytes and the final avalanche with the length.
uint32_t MurmurHash3(const void* data, size_t length, uint32_t seed);

}  // namespace sorvelin
