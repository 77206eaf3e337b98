/*
 * Tests TByteArrayPool, a fixed set of equal-size buffers that holds one more buffer than its
 * first argument asks for (0 gives 1, 5 gives 6). Acquire hands out the free buffer with the
 * lowest index, or nullptr at once when all are held. Release frees a buffer and ignores null and
 * pointers the pool did not hand out. The second test checks from six threads that a buffer never
 * has two holders at the same time.
 */
#include "engine/mem_pools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace sorvelin {
namespace {

TEST(ByteArrayPoolTest, HandsOutLowestFreeBufferAndNeverWaits) {
  TByteArrayPool one(0, 4096);
  EXPECT_EQ(one.BufferCount(), 1u);
  uint8_t* only = one.Acquire();
  ASSERT_NE(only, nullptr);
  only[4095] = 1;  // the whole size is usable
  // With its only buffer held, Acquire gives nullptr rather than blocking.
  EXPECT_EQ(one.Acquire(), nullptr);
  one.Release(only);
  EXPECT_EQ(one.Acquire(), only);

  TByteArrayPool pool(5, 64);
  EXPECT_EQ(pool.BufferCount(), 6u);
  std::vector<uint8_t*> held;
  for (int i = 0; i < 6; ++i) held.push_back(pool.Acquire());
  EXPECT_EQ(std::set<uint8_t*>(held.begin(), held.end()).size(), 6u);
  EXPECT_EQ(pool.Acquire(), nullptr);
  pool.Release(held[4]);
  pool.Release(held[1]);
  EXPECT_EQ(pool.Acquire(), held[1]);  // the lowest index first
  EXPECT_EQ(pool.Acquire(), held[4]);
  uint8_t stranger[8];
  pool.Release(stranger);  // not the pool's: ignored
  pool.Release(nullptr);
  EXPECT_EQ(pool.Acquire(), nullptr);
}

TEST(ByteArrayPoolTest, NoBufferHasTwoHoldersAcrossThreads) {
  TByteArrayPool pool(3, 16);
  std::vector<std::atomic<int>> holders(4);
  std::vector<uint8_t*> addresses;
  // Acquiring all four and releasing them records every buffer's address, so a buffer's position
  // in this list serves as its slot in holders.
  for (size_t i = 0; i < 4; ++i) addresses.push_back(pool.Acquire());
  for (uint8_t* a : addresses) pool.Release(a);
  std::atomic<bool> clash{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        uint8_t* b = pool.Acquire();
        // A null result only means every buffer is busy just now, so the thread skips this round.
        if (!b) continue;
        const size_t slot = std::find(addresses.begin(), addresses.end(), b) - addresses.begin();
        // fetch_add returns the count held before, so any value other than zero means another
        // thread holds the same buffer.
        if (holders[slot].fetch_add(1) != 0) clash = true;
        holders[slot].fetch_sub(1);
        pool.Release(b);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(clash);
}

}  // namespace
}  // namespace sorvelin
