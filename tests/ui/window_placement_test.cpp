/*
 * Checks the window placement helpers against worked numbers: the stored four-integer record, the
 * restore decision, centring, and whether a rectangle touches any monitor. A Rect is left, top,
 * right, bottom, and Rect::FromSize takes left, top, width, height; the offset work area {64, 32,
 * 1920, 1080} is 1856 wide, and (1856 - 400) / 2 = 728 confirms this.
 */
#include "ui/window_placement.h"

#include <gtest/gtest.h>

#include <limits>

namespace sorvelin::ui {
namespace {

TEST(PlacementRecord, EncodesFourLittleEndianInt32) {
  // Each value takes four bytes, lowest byte first, so a record is exactly 16 bytes, and decoding
  // gives the same record back, negative values included.
  const PlacementRecord record{0x01020304, kMaximisedTop, -2, 1080};
  const std::vector<uint8_t> expected = {0x04, 0x03, 0x02, 0x01, 0x19, 0xFC, 0xFF, 0xFF,
                                         0xFE, 0xFF, 0xFF, 0xFF, 0x38, 0x04, 0x00, 0x00};
  EXPECT_EQ(EncodePlacement(record), expected);
  EXPECT_EQ(DecodePlacement(expected), record);
}

TEST(PlacementRecord, RejectsValuesOfAnotherLength) {
  // Only exactly 16 bytes decode; empty, shorter and longer inputs give nullopt whatever they
  // hold.
  for (size_t size : {0, 8, 15, 17, 32}) {
    EXPECT_EQ(DecodePlacement(std::vector<uint8_t>(size, 1)), std::nullopt) << size;
  }
}

TEST(PlacementRecord, SaveMarksMaximisedWindowsByTop) {
  const Rect bounds{10, 20, 810, 620};
  // A maximised window stores kMaximisedTop in place of its top; the other three values are kept.
  EXPECT_EQ(MakePlacementRecord(bounds, false), (PlacementRecord{10, 20, 810, 620}));
  EXPECT_EQ(MakePlacementRecord(bounds, true), (PlacementRecord{10, kMaximisedTop, 810, 620}));
}

struct RestoreCase {
  const char* name;
  std::optional<PlacementRecord> stored;
  const char* form;
  RestoredPlacement expected;
};

TEST(RestoreWindowPlacement, DecidesFromTheStoredRecord) {
  const Rect desktop{0, 0, 1920, 1080};
  const Rect current{100, 50, 900, 650};
  // Current is 800 by 600. A stored corner off the desktop falls back to the current one but keeps
  // the stored size: left 1915 becomes 100, right 100 + 1000. A right edge left of the desktop, or
  // an inverted record, keeps the stored corner with the current size: -900 + 800 = -100.
  const RestoreCase cases[] = {
      {"no record maximises the main window", std::nullopt, "MainForm", {current, true}},
      {"no record keeps another window", std::nullopt, "BrowseForFoldersForm", {current, false}},
      {"top -999 maximises",
       PlacementRecord{5, kMaximisedTop, 805, 605},
       "BrowseForFoldersForm",
       {current, true}},
      {"record inside the desktop is taken",
       PlacementRecord{200, 150, 1200, 950},
       "MainForm",
       {{200, 150, 1200, 950}, false}},
      {"stored left beyond desktop width keeps current left",
       PlacementRecord{1915, 150, 2915, 950},
       "MainForm",
       {{100, 150, 1100, 950}, false}},
      {"stored top beyond desktop height keeps current top",
       PlacementRecord{200, 1075, 1200, 1875},
       "MainForm",
       {{200, 50, 1200, 850}, false}},
      {"left just inside the 10 pixel margin is taken",
       PlacementRecord{1909, 0, 1929, 20},
       "MainForm",
       {{1909, 0, 1929, 20}, false}},
      {"right edge left of the desktop keeps the current width",
       PlacementRecord{-900, 150, -10, 950},
       "MainForm",
       {{-900, 150, -100, 950}, false}},
      {"negative left with a visible right edge is taken",
       PlacementRecord{-300, 0, 500, 600},
       "MainForm",
       {{-300, 0, 500, 600}, false}},
      {"inverted record keeps the current size",
       PlacementRecord{500, 400, 300, 200},
       "MainForm",
       {{500, 400, 1300, 1000}, false}},
      {"extreme values do not overflow",
       PlacementRecord{std::numeric_limits<int32_t>::min(), 0, std::numeric_limits<int32_t>::max(),
                       600},
       "MainForm",
       {{std::numeric_limits<int32_t>::min(), 0, std::numeric_limits<int32_t>::min() + 800, 600},
        false}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecideRestoredPlacement(c.stored, c.form, desktop, current), c.expected) << c.name;
  }
}

TEST(RestoreWindowPlacement, MeasuresAgainstTheDesktopEdges) {
  // A desktop of two monitors, the second left of the primary.
  const Rect desktop{-1280, 0, 1920, 1080};
  const Rect current{100, 50, 900, 650};
  // Edges are measured from the desktop's own left, -1280, and right, 1920: left -1200 is kept,
  // while 1950 falls back to the current left, 100.
  EXPECT_EQ(
      DecideRestoredPlacement(PlacementRecord{-1200, 10, -400, 610}, "MainForm", desktop, current),
      (RestoredPlacement{{-1200, 10, -400, 610}, false}));
  EXPECT_EQ(
      DecideRestoredPlacement(PlacementRecord{1950, 10, 2750, 610}, "MainForm", desktop, current)
          .bounds.left,
      100);
}

TEST(CenterOnPrimaryMonitor, ShrinksToTheWorkAreaThenCentres) {
  const Rect work_area{0, 0, 1920, 1040};
  // (1920 - 800) / 2 = 560 and (1040 - 600) / 2 = 220, wherever the window started.
  EXPECT_EQ(CenterInWorkArea(Rect::FromSize(5000, 5000, 800, 600), work_area),
            Rect::FromSize(560, 220, 800, 600));
  // A side longer than the work area is cut to it first, so width 2500 becomes 1920 at x 0.
  EXPECT_EQ(CenterInWorkArea(Rect::FromSize(0, 0, 2500, 600), work_area),
            Rect::FromSize(0, 220, 1920, 600));
  EXPECT_EQ(CenterInWorkArea(Rect::FromSize(0, 0, 700, 1200), work_area),
            Rect::FromSize(610, 0, 700, 1040));
  // A work area that does not start at the origin (a panel on the left and at the top).
  EXPECT_EQ(CenterInWorkArea(Rect::FromSize(0, 0, 400, 300), Rect{64, 32, 1920, 1080}),
            Rect::FromSize(64 + 728, 32 + 374, 400, 300));
}

TEST(DialogCentring, CentresOverTheOwnerAndStaysOnScreen) {
  const Rect screen{0, 0, 1920, 1080};
  struct Case {
    const char* name;
    Rect owner;
    Point expected;
  } cases[] = {
      {"centred", {100, 100, 1100, 900}, {400, 400}},
      {"moved back at the right", {1500, 100, 2500, 900}, {1520, 400}},
      {"moved back at the bottom", {100, 800, 1100, 1600}, {400, 880}},
      {"never left of or above the screen", {-900, -700, -500, -300}, {0, 0}},
      {"owner smaller than the dialog", {700, 500, 800, 600}, {550, 450}},
  };
  // The 400 by 200 dialog starts centred on the owner. An owner centred at x 2000 gives 1800,
  // which is pushed back to 1920 - 400 = 1520. Negative positions clamp to 0.
  for (const auto& c : cases) {
    EXPECT_EQ(CenterOverOwner(400, 200, c.owner, screen), c.expected) << c.name;
  }
  // Larger than the screen: the top-left corner stays visible.
  EXPECT_EQ(CenterOverOwner(2000, 1200, Rect{0, 0, 1920, 1080}, screen), (Point{0, 0}));
}

TEST(DialogCentring, FileDialogWithoutOwnerSitsAtAThirdOfTheMonitor) {
  const Rect monitor{1920, 0, 3840, 1200};
  // Centred across the monitor, 1920 + (1920 - 600) / 2, and a third of the way down the leftover
  // height: (1200 - 300) / 3 = 300.
  EXPECT_EQ(PlaceFileDialog(600, 300, std::nullopt, monitor), (Point{1920 + 660, 300}));
  EXPECT_EQ(PlaceFileDialog(600, 300, Rect{2000, 100, 2800, 700}, monitor), (Point{2100, 250}));
}

TEST(LiesOnAnyMonitor, NeedsOneSharedPixel) {
  const std::vector<Rect> monitors = {{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}};
  // Right and bottom are exclusive: reaching to 1, 1 shares pixel 0, 0, but ending at 0, 0 or
  // starting at top 1024 shares nothing.
  EXPECT_TRUE(LiesOnAnyMonitor({3000, 1000, 3500, 1500}, monitors));
  EXPECT_TRUE(LiesOnAnyMonitor({-500, -500, 1, 1}, monitors));
  EXPECT_FALSE(LiesOnAnyMonitor({-500, -500, 0, 0}, monitors));
  EXPECT_FALSE(LiesOnAnyMonitor({2000, 1024, 2500, 1200}, monitors));
  EXPECT_FALSE(LiesOnAnyMonitor({0, 0, 100, 100}, {}));
}

}  // namespace
}  // namespace sorvelin::ui
