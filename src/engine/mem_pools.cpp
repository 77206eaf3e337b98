/*
 * Allocates all buffers up front with an in-use flag each; Acquire and Release flip these flags
 * under one mutex, scanning by index or by pointer.
 */
#include "engine/mem_pools.h"

namespace sorvelin {

TByteArrayPool::TByteArrayPool(int count, size_t size) : size_(size) {
  // A count of zero or below still gives one buffer; a count of 3 gives 4.
  const size_t n = count > 0 ? static_cast<size_t>(count) + 1 : 1;
  buffers_.reserve(n);
  // Buffer bytes start uninitialized, so a caller must write before reading.
  for (size_t i = 0; i < n; ++i)
    buffers_.push_back(std::make_unique_for_overwrite<uint8_t[]>(size));
  in_use_.assign(n, false);
}

uint8_t* TByteArrayPool::Acquire() {
  std::lock_guard<std::mutex> hold(lock_);
  for (size_t i = 0; i < buffers_.size(); ++i) {
    if (!in_use_[i]) {
      in_use_[i] = true;
      return buffers_[i].get();
    }
  }
  return nullptr;
}

void TByteArrayPool::Release(uint8_t* buffer) {
  if (!buffer) return;
  std::lock_guard<std::mutex> hold(lock_);
  for (size_t i = 0; i < buffers_.size(); ++i) {
    if (buffers_[i].get() == buffer) {
      in_use_[i] = false;
      return;
    }
  }
}

}  // namespace sorvelin
