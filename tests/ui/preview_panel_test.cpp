// The preview panel's loader with a decoder that records its calls and can be held inside a
// decode: only the newest request is decoded, a stale result never reaches the window, and
// cancel/stop leave nothing behind. The orientation turn is checked on a 2 x 3 picture.
#include "ui/preview_panel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace sorvelin::ui::test {
namespace {

using namespace std::chrono_literals;

// Shared with the test after the loader takes the decoder.
struct FakeState {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> decoded;
  bool hold = false;  // decodes wait inside until released
  int inside = 0;     // decodes currently held

  void Release() {
    std::lock_guard<std::mutex> g(lock);
    hold = false;
    changed.notify_all();
  }
  // Waits until a decode is held inside (the request has been taken from the queue).
  bool WaitInside() {
    std::unique_lock<std::mutex> g(lock);
    return changed.wait_for(g, 5s, [this] { return inside > 0; });
  }
};

class FakeDecoder : public IPreviewDecoder {
 public:
  explicit FakeDecoder(FakeState& state) : state_(state) {}
  bool Decode(const TPreviewRequest& request, TPreviewPicture& out) override {
    std::unique_lock<std::mutex> g(state_.lock);
    state_.decoded.push_back(request.path);
    ++state_.inside;
    state_.changed.notify_all();
    state_.changed.wait(g, [this] { return !state_.hold; });
    --state_.inside;
    out.bitmap.Resize(request.width, request.height);
    return request.path != "missing";
  }

 private:
  FakeState& state_;
};

class PreviewLoaderTest : public ::testing::Test {
 protected:
  PreviewLoaderTest() : loader_(std::make_unique<FakeDecoder>(state_)) {
    loader_.OnResultReady = [this] {
      std::lock_guard<std::mutex> g(state_.lock);
      ++notified_;
      state_.changed.notify_all();
    };
  }
  static TPreviewRequest Req(const std::string& path) { return {path, 40, 30}; }
  bool WaitIdle() {
    for (int i = 0; i < 500; ++i) {
      if (loader_.LoaderIdle()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  std::vector<std::string> Decoded() {
    std::lock_guard<std::mutex> g(state_.lock);
    return state_.decoded;
  }

  FakeState state_;
  int notified_ = 0;
  TPreviewLoader loader_;
};

TEST_F(PreviewLoaderTest, RapidRequestsDecodeOnlyTheLastOneQueued) {
  state_.hold = true;
  loader_.LoadFile(Req("a"));
  ASSERT_TRUE(state_.WaitInside());
  // While "a" is being decoded the user runs through three more rows.
  loader_.LoadFile(Req("b"));
  loader_.LoadFile(Req("c"));
  loader_.LoadFile(Req("d"));
  EXPECT_FALSE(loader_.LoaderIdle());
  state_.Release();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Decoded(), (std::vector<std::string>{"a", "d"}));
  // "a" finished after newer requests: the window only ever sees "d".
  auto result = loader_.Poll();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->path, "d");
  EXPECT_TRUE(result->ok);
  EXPECT_EQ(result->picture.bitmap.width(), 40);
  EXPECT_EQ(notified_, 1);
  EXPECT_FALSE(loader_.Poll());
}

TEST_F(PreviewLoaderTest, AResultNotYetCollectedIsDroppedByANewerRequest) {
  loader_.LoadFile(Req("a"));
  ASSERT_TRUE(WaitIdle());
  state_.hold = true;
  loader_.LoadFile(Req("b"));
  ASSERT_TRUE(state_.WaitInside());
  // "a" is waiting, but "b" was asked for since.
  EXPECT_FALSE(loader_.Poll());
  state_.Release();
  ASSERT_TRUE(WaitIdle());
  auto result = loader_.Poll();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->path, "b");
}

TEST_F(PreviewLoaderTest, AFailedDecodeAsksToEmptyThePanel) {
  loader_.LoadFile(Req("missing"));
  ASSERT_TRUE(WaitIdle());
  auto result = loader_.Poll();
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->ok);
}

TEST_F(PreviewLoaderTest, CancelDropsQueuedRequestsAndTheDecodeUnderWay) {
  state_.hold = true;
  loader_.LoadFile(Req("a"));
  ASSERT_TRUE(state_.WaitInside());
  loader_.LoadFile(Req("b"));
  loader_.CancelLoad();
  state_.Release();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Decoded(), (std::vector<std::string>{"a"}));
  EXPECT_FALSE(loader_.Poll());
  EXPECT_EQ(notified_, 0);
  // The loader still works after a cancel.
  loader_.LoadFile(Req("c"));
  ASSERT_TRUE(WaitIdle());
  auto result = loader_.Poll();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->path, "c");
}

TEST_F(PreviewLoaderTest, StopWaitsForTheDecodeAndIgnoresLaterRequests) {
  state_.hold = true;
  loader_.LoadFile(Req("a"));
  ASSERT_TRUE(state_.WaitInside());
  loader_.LoadFile(Req("b"));
  std::thread releaser([this] {
    std::this_thread::sleep_for(50ms);
    state_.Release();
  });
  loader_.StopLoader();
  releaser.join();
  loader_.LoadFile(Req("c"));
  EXPECT_TRUE(loader_.LoaderIdle());
  EXPECT_EQ(Decoded(), (std::vector<std::string>{"a"}));
  EXPECT_FALSE(loader_.Poll());
}

TEST(ExifOrientation, EveryValueTurnsThePictureUpright) {
  // The stored 2 x 3 picture, numbered in reading order; each case gives the upright picture's
  // size and its first row as the stored pixels' numbers.
  struct Case {
    int orientation, width, height;
    std::vector<int> first_row;
  };
  const Case cases[] = {{1, 2, 3, {0, 1}},    {2, 2, 3, {1, 0}},    {3, 2, 3, {5, 4}},
                        {4, 2, 3, {4, 5}},    {5, 3, 2, {0, 2, 4}}, {6, 3, 2, {4, 2, 0}},
                        {7, 3, 2, {5, 3, 1}}, {8, 3, 2, {1, 3, 5}}, {0, 2, 3, {0, 1}},
                        {9, 2, 3, {0, 1}}};
  for (const Case& c : cases) {
    imaging::Bitmap bmp(2, 3);
    for (int i = 0; i < 6; ++i) bmp.set_pixel(i % 2, i / 2, {static_cast<uint8_t>(i), 0, 0});
    ApplyExifOrientation(bmp, c.orientation);
    ASSERT_EQ(bmp.width(), c.width) << c.orientation;
    ASSERT_EQ(bmp.height(), c.height) << c.orientation;
    for (int x = 0; x < c.width; ++x)
      EXPECT_EQ(bmp.pixel(x, 0).r, c.first_row[x]) << c.orientation << " x " << x;
  }
}

}  // namespace
}  // namespace sorvelin::ui::test
