#pragma once
// A few large byte buffers of one size, handed to the threads of a scan so that reading files in
// chunks allocates nothing per file. A thread holds at most one buffer at a time.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace sorvelin {

class TByteArrayPool {
 public:
  // count + 1 buffers of size bytes, all free: one more than asked, so Create(0, n) still has one.
  TByteArrayPool(int count, size_t size);
  TByteArrayPool(const TByteArrayPool&) = delete;
  TByteArrayPool& operator=(const TByteArrayPool&) = delete;

  // The free buffer with the lowest index, now in use; nullptr when every buffer is in use.
  // Never waits for a buffer to come free.
  uint8_t* Acquire();
  // Marks the buffer free again; a pointer the pool did not hand out is ignored.
  void Release(uint8_t* buffer);

  size_t BufferSize() const { return size_; }
  size_t BufferCount() const { return buffers_.size(); }

 private:
  std::vector<std::unique_ptr<uint8_t[]>> buffers_;
  std::vector<bool> in_use_;
  size_t size_;
  std::mutex lock_;
};

}  // namespace sorvelin
