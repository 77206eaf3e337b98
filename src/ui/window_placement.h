#pragma once
// Window placement and dialog positions as plain arithmetic over screen rectangles, so that the
// decisions can be tested without a display; src/gui applies them to widgets.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sorvelin::ui {

// A screen rectangle; right and bottom lie just outside it (width = right - left).
struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  static Rect FromSize(int32_t left, int32_t top, int32_t width, int32_t height) {
    return {left, top, left + width, top + height};
  }
  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

struct Point {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const Point&) const = default;
};

// The stored placement of a window: its bounds, with top = kMaximisedTop for a maximised window.
struct PlacementRecord {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  bool operator==(const PlacementRecord&) const = default;
};
inline constexpr int32_t kMaximisedTop = -999;
inline constexpr size_t kPlacementRecordSize = 16;

// Four little-endian signed 32-bit integers: left, top, right, bottom.
std::vector<uint8_t> EncodePlacement(const PlacementRecord& record);
// Empty unless the value is exactly one record long.
std::optional<PlacementRecord> DecodePlacement(const std::vector<uint8_t>& bytes);

// The record saved for a window with these bounds.
PlacementRecord MakePlacementRecord(const Rect& bounds, bool maximised);

struct RestoredPlacement {
  Rect bounds;
  bool maximised = false;
  bool operator==(const RestoredPlacement&) const = default;
};

// What restoring a window's placement does to it. Without a record, the main window ("MainForm")
// opens maximised and others keep their bounds. A stored edge far outside the desktop keeps the
// current one; so does a stored size that is not positive.
RestoredPlacement DecideRestoredPlacement(const std::optional<PlacementRecord>& stored,
                                          const std::string& form_name, const Rect& desktop,
                                          const Rect& current);

// The form shrunk to the work area where it is wider or taller, then centred in it.
Rect CenterInWorkArea(const Rect& form, const Rect& work_area);

// The top-left corner that centres a dialog of the given size over the owner rectangle, moved
// back onto the screen where it would stick out at the right or bottom, and never above or left
// of the screen.
Point CenterOverOwner(int32_t width, int32_t height, const Rect& owner, const Rect& screen);

// Where a file dialog opens: centred over its owner when it has one, otherwise centred
// horizontally on the monitor with its top at a third of the free height.
Point PlaceFileDialog(int32_t width, int32_t height, const std::optional<Rect>& owner,
                      const Rect& monitor);

// Whether the rectangle shares any pixel with one of the monitors.
bool LiesOnAnyMonitor(const Rect& bounds, const std::vector<Rect>& monitors);

// The stored record of a form (the value named form_name in the store's section), and writing
// it. Reading swallows errors like every store reader: a missing or malformed value is none.
std::optional<PlacementRecord> LoadPlacementRecord(const std::string& section,
                                                   const std::string& form_name);
void StorePlacementRecord(const std::string& section, const std::string& form_name,
                          const PlacementRecord& record);

}  // namespace sorvelin::ui
