#pragma once
// What the signature cache store's files share: little-endian fields, whole reads and writes at an
// offset, the locked open, the versions, setting a damaged file aside. Only for src/cache.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/features.h"

namespace sorvelin::storage_io {

// Longest features record the stored form allows (all points, the largest thumbnail); a header
// that claims more is damaged.
inline constexpr uint32_t kMaxFeaturesBytes =
    7 + TFeatures::kMaxPoints * (4 + TFeatures::kDescriptorBytes) + 2 +
    TFeatures::kMaxThumbSide * TFeatures::kMaxThumbSide + 4;

void PutLE(uint8_t* p, uint64_t v, int bytes);
uint64_t GetLE(const uint8_t* p, int bytes);
// The whole buffer at offset, retried over short writes and interrupts.
bool WriteAll(int fd, const void* data, size_t size, int64_t offset);
bool ReadAll(int fd, void* data, size_t size, int64_t offset);
int64_t FileSizeOfFd(int fd);
bool Exists(const std::string& path);
// Opens path for reading and writing (creating it when asked) and locks it against every other
// opener. -1 with the reason in error.
int OpenLocked(const std::string& path, bool create, std::string& error);
int32_t ReadVersion(int fd);
// Sets a damaged file aside; false when it is there and could not be moved.
bool SetAside(const std::string& path, std::vector<std::pair<std::string, std::string>>& kept);
bool WriteHeaders(int index_fd, int data_fd, int32_t version, int32_t count);
uint32_t KeyCrc(const std::u16string& key);

}  // namespace sorvelin::storage_io
