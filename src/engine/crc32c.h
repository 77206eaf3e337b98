#pragma once
// CRC-32C (Castagnoli, reflected polynomial 0x82F63B78) in a continuable form: the register
// starts at the complement of the previous value and the result is complemented, so
// Crc32C(Crc32C(v, a), b) == Crc32C(v, a + b) and Crc32C(0, ...) is the standard CRC-32C.
#include <cstddef>
#include <cstdint>

namespace sorvelin {

// The CPU's CRC32 instructions where it has SSE4.2, else slicing-by-8; both give equal values.
uint32_t Crc32C(uint32_t previous, const void* data, size_t length);

namespace crc32c_detail {
// The two paths, open for tests and benchmarks. The hardware one may only be called when
// HasHardwareCrc() is true.
uint32_t Crc32CTable(uint32_t previous, const void* data, size_t length);
uint32_t Crc32CHardware(uint32_t previous, const void* data, size_t length);
bool HasHardwareCrc();
}  // namespace crc32c_detail

}  // namespace sorvelin
