/*
 * Computes CRC-32C by one of two paths, chosen once per process: the SSE4.2 crc32 instructions
 * when the CPU reports them, else a slicing-by-8 table walk built on first use. Both paths
 * complement the incoming value on entry and the register on exit, so one chunk's CRC can be
 * continued from the previous chunk's result.
 */
#include "engine/crc32c.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <nmmintrin.h>
#define SORVELIN_CRC_X86 1
#endif

namespace sorvelin {
namespace crc32c_detail {

namespace {

constexpr uint32_t kPolynomial = 0x82F63B78u;

struct Tables {
  // t[0] is the one-byte table; t[s][i] is the register after byte i followed by s zero bytes, so
  // eight lookups fold eight input bytes in one step.
  std::array<std::array<uint32_t, 256>, 8> t{};
  Tables() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int b = 0; b < 8; ++b) c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
      t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i)
      for (int s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xff];
  }
};

const Tables& TheTables() {
  // A function-local static, so the tables are built once, on first call, with thread-safe
  // initialization.
  static const Tables tables;
  return tables;
}

}  // namespace

uint32_t Crc32CTable(uint32_t previous, const void* data, size_t length) {
  const auto& t = TheTables().t;
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t c = ~previous;
  for (; length >= 8; length -= 8, p += 8) {
    // Little-endian assembly of the first word keeps the table method host-order independent.
    const uint32_t lo =
        c ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    // The XORed word lies furthest from the end of the 8-byte step, so its bytes take the tables
    // with the most trailing zero bytes (t[7] to t[4]), and p[4] to p[7] take t[3] to t[0].
    c = t[7][lo & 0xff] ^ t[6][(lo >> 8) & 0xff] ^ t[5][(lo >> 16) & 0xff] ^ t[4][lo >> 24] ^
        t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
  }
  while (length--) c = (c >> 8) ^ t[0][(c ^ *p++) & 0xff];
  return ~c;
}

#ifdef SORVELIN_CRC_X86
__attribute__((target("sse4.2"))) uint32_t Crc32CHardware(uint32_t previous, const void* data,
                                                          size_t length) {
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t c = ~previous;
  // Byte steps up to an 8-byte boundary, then whole words, then the tail.
  while (length && (reinterpret_cast<uintptr_t>(p) & 7)) {
    c = _mm_crc32_u8(c, *p++);
    --length;
  }
#if defined(__x86_64__)
  // The 64-bit instruction takes and returns the register in the low 32 bits, so narrowing c64
  // back loses nothing.
  uint64_t c64 = c;
  for (; length >= 8; length -= 8, p += 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    c64 = _mm_crc32_u64(c64, word);
  }
  c = static_cast<uint32_t>(c64);
#endif
  for (; length >= 4; length -= 4, p += 4) {
    uint32_t word;
    std::memcpy(&word, p, 4);
    c = _mm_crc32_u32(c, word);
  }
  while (length--) c = _mm_crc32_u8(c, *p++);
  return ~c;
}

bool HasHardwareCrc() {
  // Queried once and cached; later calls only read the flag.
  static const bool has = __builtin_cpu_supports("sse4.2");
  return has;
}
#else
uint32_t Crc32CHardware(uint32_t previous, const void* data, size_t length) {
  return Crc32CTable(previous, data, length);
}

bool HasHardwareCrc() {
  return false;
}
#endif

}  // namespace crc32c_detail

uint32_t Crc32C(uint32_t previous, const void* data, size_t length) {
  // The path is fixed on the first call, and every later call takes the same one.
  static const bool hardware = crc32c_detail::HasHardwareCrc();
  return hardware ? crc32c_detail::Crc32CHardware(previous, data, length)
                  : crc32c_detail::Crc32CTable(previous, data, length);
}

}  // namespace sorvelin
