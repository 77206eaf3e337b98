// The sample strip's thumbnail loader with a decoder that records its calls: thumbnails are made
// off the calling thread, at most the limit are kept (the oldest made going first), and what is
// no longer listed is dropped, also when its decode was under way.
#include "ui/thumbnail_loader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "controller_fixture.h"
#include "ui/image_search_form.h"

namespace sorvelin::ui::test {
namespace {

using namespace std::chrono_literals;

struct Calls {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<TPreviewRequest> requests;
  std::thread::id thread;
  bool hold = false;
};

class RecordingDecoder : public IPreviewDecoder {
 public:
  explicit RecordingDecoder(Calls& calls) : calls_(calls) {}
  bool Decode(const TPreviewRequest& request, TPreviewPicture& out) override {
    std::unique_lock<std::mutex> g(calls_.lock);
    calls_.requests.push_back(request);
    calls_.thread = std::this_thread::get_id();
    calls_.changed.notify_all();
    calls_.changed.wait(g, [this] { return !calls_.hold; });
    if (request.path.find("broken") != std::string::npos) return false;
    out.bitmap.Resize(4, 3);
    return true;
  }

 private:
  Calls& calls_;
};

std::vector<TPreviewRequest> Requests(const std::vector<std::string>& paths) {
  std::vector<TPreviewRequest> out;
  for (const std::string& path : paths) out.push_back({.path = path});
  return out;
}

class ThumbnailLoaderTest : public testing::Test {
 protected:
  void Settle() {
    for (int i = 0; i < 500 && !loader_.LoaderIdle(); ++i) std::this_thread::sleep_for(2ms);
    ASSERT_TRUE(loader_.LoaderIdle());
    loader_.Poll();
  }
  size_t Decoded() {
    std::lock_guard<std::mutex> g(calls_.lock);
    return calls_.requests.size();
  }

  Calls calls_;
  TThumbnailLoader loader_{3, std::make_unique<RecordingDecoder>(calls_)};
};

TEST_F(ThumbnailLoaderTest, KeepsTheNewestWithinTheLimitAndMakesAgainWhatWasDropped) {
  loader_.Want(Requests({"a", "b", "c", "d", "broken"}));
  loader_.Want(Requests({"a"}));  // asked already: not queued twice
  Settle();
  EXPECT_EQ(Decoded(), 5u);
  EXPECT_NE(calls_.thread, std::this_thread::get_id());
  EXPECT_EQ(loader_.KeptCount(), 3u);
  EXPECT_FALSE(loader_.Thumbnail("a"));
  EXPECT_FALSE(loader_.Thumbnail("b"));
  ASSERT_TRUE(loader_.Thumbnail("d"));
  EXPECT_EQ(loader_.Thumbnail("d")->width(), 4);
  // A file that does not decode is kept as an empty thumbnail (the unknown-format icon).
  ASSERT_TRUE(loader_.Thumbnail("broken"));
  EXPECT_TRUE(loader_.Thumbnail("broken")->empty());
  loader_.Want(Requests({"c", "d", "a"}));  // only "a" is not kept
  Settle();
  EXPECT_EQ(Decoded(), 6u);
  EXPECT_TRUE(loader_.Thumbnail("a"));
  EXPECT_EQ(loader_.KeptCount(), 3u);
}

TEST_F(ThumbnailLoaderTest, RetainDropsWhatIsNoLongerListedEvenWhileItIsMade) {
  loader_.Want(Requests({"a", "b"}));
  Settle();
  {
    std::unique_lock<std::mutex> g(calls_.lock);
    calls_.hold = true;
  }
  loader_.Want(Requests({"c", "d"}));
  {
    std::unique_lock<std::mutex> g(calls_.lock);
    ASSERT_TRUE(calls_.changed.wait_for(g, 5s, [this] { return calls_.requests.size() == 3; }));
  }
  loader_.Retain({"b", "d"});  // "c" is being made, "a" is kept: both go
  {
    std::lock_guard<std::mutex> g(calls_.lock);
    calls_.hold = false;
  }
  calls_.changed.notify_all();
  Settle();
  EXPECT_FALSE(loader_.Thumbnail("a"));
  EXPECT_FALSE(loader_.Thumbnail("c"));
  EXPECT_TRUE(loader_.Thumbnail("b"));
  EXPECT_TRUE(loader_.Thumbnail("d"));
}

// The sample strip asks for thumbnails of its box, from the files' embedded thumbnails, turned
// upright as the option says.
TEST_F(ControllerTest, SampleThumbnailsFollowTheOrientationOption) {
  TMainController& c = Make();
  const std::string sample = images_.write("s.jpg", "x");
  for (bool adjust : {true, false}) {
    c.Settings().AdjustOrientation = adjust;
    dialogs.QueueSearchScript([&](TSearchForm& f) {
      f.AddFiles({sample});
      const TPreviewRequest request = f.ThumbnailRequest(0);
      EXPECT_EQ(request.path, sample);
      EXPECT_EQ(request.width, kSampleThumbSize);
      EXPECT_EQ(request.height, kSampleThumbSize);
      EXPECT_TRUE(request.quick_load);
      EXPECT_EQ(request.adjust_orientation, adjust);
      return false;
    });
    c.ImageSearch();
  }
  EXPECT_EQ(dialogs.unused_answers(), 0u);
  EXPECT_EQ(kMaxSampleThumbnails, 50u);
}

}  // namespace
}  // namespace sorvelin::ui::test
