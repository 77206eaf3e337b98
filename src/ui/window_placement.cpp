/*
 * Packs a window's stored placement into a fixed 16-byte little-endian record and unpacks it. It
 * also turns stored records, desktop rectangles and monitor rectangles into window bounds and
 * dialog corners. Every function is pure arithmetic over Rect and Point. DecideRestoredPlacement
 * takes each stored edge or size separately, and falls back to the current one where the stored
 * value would put the window off the desktop or give it no positive size.
 */
#include "ui/window_placement.h"

#include <algorithm>
#include <limits>

namespace sorvelin::ui {

namespace {

void PutInt32(std::vector<uint8_t>& out, int32_t value) {
  // Shifting the unsigned copy keeps negative values such as kMaximisedTop well defined; the low
  // byte goes out first.
  const auto bits = static_cast<uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(bits >> shift));
}

int32_t GetInt32(const uint8_t* p) {
  const uint32_t bits =
      uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  return static_cast<int32_t>(bits);
}

// A stored record comes from disk, so its extent is computed wide and only used when it is a
// real size.
std::optional<int32_t> Extent(int32_t from, int32_t to) {
  // Computed in 64 bits because a record can hold any values: left -2000000000 and right
  // 2000000000 would overflow int32, and here the extent of 4000000000 exceeds the maximum and
  // gives none.
  const int64_t extent = int64_t{to} - from;
  if (extent <= 0 || extent > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int32_t>(extent);
}

}  // namespace

std::vector<uint8_t> EncodePlacement(const PlacementRecord& record) {
  std::vector<uint8_t> bytes;
  bytes.reserve(kPlacementRecordSize);
  PutInt32(bytes, record.left);
  PutInt32(bytes, record.top);
  PutInt32(bytes, record.right);
  PutInt32(bytes, record.bottom);
  return bytes;
}

std::optional<PlacementRecord> DecodePlacement(const std::vector<uint8_t>& bytes) {
  // A record that is short or long, possibly from another format, is rejected as a whole rather
  // than read in part.
  if (bytes.size() != kPlacementRecordSize) return std::nullopt;
  const uint8_t* p = bytes.data();
  return PlacementRecord{GetInt32(p), GetInt32(p + 4), GetInt32(p + 8), GetInt32(p + 12)};
}

PlacementRecord MakePlacementRecord(const Rect& bounds, bool maximised) {
  // For a maximised window only the marker in top matters: on restore the stored record returns
  // the current bounds, and the other three values are not used.
  return {bounds.left, maximised ? kMaximisedTop : bounds.top, bounds.right, bounds.bottom};
}

RestoredPlacement DecideRestoredPlacement(const std::optional<PlacementRecord>& stored,
                                          const std::string& form_name, const Rect& desktop,
                                          const Rect& current) {
  if (!stored) return {current, form_name == "MainForm"};
  if (stored->top == kMaximisedTop) return {current, true};

  int32_t left = current.left;
  int32_t top = current.top;
  int32_t width = current.width();
  int32_t height = current.height();
  // A window whose stored corner lies off the desktop's far side (a monitor since removed)
  // keeps its current corner instead of opening out of sight.
  if (int64_t{stored->left} + 10 < desktop.right) left = stored->left;
  if (int64_t{stored->top} + 10 < desktop.bottom) top = stored->top;
  // With stored left 300 and right 100 the extent is negative, so the current width stays.
  if (stored->right > desktop.left) width = Extent(stored->left, stored->right).value_or(width);
  if (stored->bottom > desktop.top) height = Extent(stored->top, stored->bottom).value_or(height);
  return {Rect::FromSize(left, top, width, height), false};
}

Rect CenterInWorkArea(const Rect& form, const Rect& work_area) {
  // A form 2000 wide in a 1920-wide work area becomes 1920 wide and starts at the work area's left
  // edge.
  const int32_t width = std::min(form.width(), work_area.width());
  const int32_t height = std::min(form.height(), work_area.height());
  return Rect::FromSize(work_area.left + (work_area.width() - width) / 2,
                        work_area.top + (work_area.height() - height) / 2, width, height);
}

Point CenterOverOwner(int32_t width, int32_t height, const Rect& owner, const Rect& screen) {
  int32_t x = owner.left + (owner.width() - width) / 2;
  int32_t y = owner.top + (owner.height() - height) / 2;
  if (x + width > screen.right) x = screen.right - width;
  if (y + height > screen.bottom) y = screen.bottom - height;
  // Left and top win over right and bottom: a dialog larger than the screen keeps its title bar
  // and its top-left controls reachable.
  return {std::max(x, screen.left), std::max(y, screen.top)};
}

Point PlaceFileDialog(int32_t width, int32_t height, const std::optional<Rect>& owner,
                      const Rect& monitor) {
  if (owner) return CenterOverOwner(width, height, *owner, monitor);
  // Monitor height 1080 and dialog height 480 give a top 200 below the monitor's top, a third of
  // the 600 free pixels; a dialog taller than the monitor gets offset 0. The horizontal offset is
  // not clamped.
  return {monitor.left + (monitor.width() - width) / 2,
          monitor.top + std::max(0, (monitor.height() - height) / 3)};
}

bool LiesOnAnyMonitor(const Rect& bounds, const std::vector<Rect>& monitors) {
  return std::any_of(monitors.begin(), monitors.end(), [&](const Rect& m) {
    // The comparisons are strict because right and bottom lie outside: a rectangle ending at x
    // 1920 shares no pixel with a monitor starting at 1920.
    return bounds.left < m.right && m.left < bounds.right && bounds.top < m.bottom &&
           m.top < bounds.bottom;
  });
}

}  // namespace sorvelin::ui
