/*
 * Drives the two preview panels beside the results grid. A one-shot timer calls UpdatePreviews,
 * which takes the grid's current row, finds the top row of its group and sends the selected image
 * to the right loader and the group's first to the left one, reversed while Alt is held. Each
 * loader's OnResultReady names its side; the window then calls Poll for that side to move the
 * picture, and on the right the EXIF rows, into the panel.
 */
#include "ui/preview_panes.h"

#include "engine/dimage.h"
#include "ui/results_grid.h"

namespace sorvelin::ui {

std::string ShortenPath(const std::string& path,
                        const std::function<bool(const std::string&)>& fits) {
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  // Paths here have no drive: the cuts work on the folder part alone.
  while (!fits(folder + name) && !folder.empty()) {
    std::string cut;
    if (folder == "/.../") {
      cut = ".../";
    } else if (folder != "/") {
      const bool rooted = folder.front() == '/';
      std::string rest = rooted ? folder.substr(1) : folder;
      if (rest.starts_with(".../")) rest.erase(0, 4);
      const size_t next = rest.find('/');
      rest = next == std::string::npos ? std::string() : rest.substr(next + 1);
      cut = (rooted ? "/" : "") + std::string(".../") + rest;
    }
    // ".../" alone is as short as the folder part gets.
    if (cut == folder) break;
    folder = cut;
  }
  return folder + name;
}

std::string ExifCopyText(const std::vector<TExifRow>& rows) {
  constexpr size_t kNameWidth = 35;
  std::string text;
  for (const TExifRow& row : rows) {
    if (!text.empty()) text += "\r\n";
    std::string name = row.TagName + ":";
    // Names are padded to 35 columns so the values line up: "Make:" gets 30 spaces, and a longer
    // name gets none.
    if (name.size() < kNameWidth) name.append(kNameWidth - name.size(), ' ');
    text += name + row.Value;
  }
  return text;
}

TPreviewPanes::TPreviewPanes(TResultsGrid& grid, ITimerHost* timer_host,
                             std::array<std::unique_ptr<IPreviewDecoder>, 2> decoders)
    : grid_(grid),
      update_timer_(
          kUpdatePreviewsMs, [this](TSimpleTimer&) { UpdatePreviews(); }, timer_host) {
  update_timer_.OneShot = true;
  panels_[Left].Hint = kSwapPanelHint;
  panels_[Right].Hint = kPanelHint;
  for (int side = Left; side <= Right; ++side) {
    auto& decoder = decoders[side];
    loaders_[side] =
        std::make_unique<TPreviewLoader>(decoder ? std::move(decoder) : MakeImageDecoder());
    loaders_[side]->OnResultReady = [this, side] {
      if (OnResultReady) OnResultReady(static_cast<Side>(side));
    };
  }
}

TPreviewPanes::~TPreviewPanes() {
  StopLoaders();
}

void TPreviewPanes::UpdatePreviews() {
  // Stopped so that a direct call also cancels a pending tick.
  update_timer_.Stop();
  const int n = grid_.CurrentRow();
  if (n < 0 || n >= grid_.RowCount() || !grid_.Image(n)) return;
  TDImage* selected = grid_.Image(n);
  if (ShowGroupInStrip) ShowGroupInStrip(selected);
  // The group's first image as the grid shows it: the top row of the run of rows listed by the
  // selected row's group.
  int top = n;
  while (top > 0 && grid_.Group(top - 1) == grid_.Group(n)) --top;
  TDImage* first = grid_.Image(top);
  const bool swap = AltHeld && AltHeld();
  Load(Right, swap ? first : selected);
  Load(Left, swap ? selected : first);
  Changed();
}

void TPreviewPanes::Load(Side side, TDImage* image) {
  TPanel& panel = panels_[side];
  panel.Tag = image;
  panel.Path = image->FullName();
  TPreviewRequest request;
  request.path = panel.Path;
  request.width = sizes_[side * 2];
  request.height = sizes_[side * 2 + 1];
  request.quick_load = QuickLoad;
  request.adjust_orientation = AdjustOrientation;
  // Only the right panel's request asks for metadata, so only its result fills exif_rows_.
  request.want_exif = side == Right;
  loaders_[side]->LoadFile(std::move(request));
}

void TPreviewPanes::SetPanelSize(Side side, int width, int height) {
  sizes_[side * 2] = width;
  sizes_[side * 2 + 1] = height;
}

bool TPreviewPanes::Poll(Side side) {
  std::optional<TPreviewResult> result = loaders_[side]->Poll();
  if (!result) return false;
  TPanel& panel = panels_[side];
  panel.HasPicture = result->ok;
  panel.Picture = std::move(result->picture.bitmap);
  // A failed load empties the panel rather than keeping the previous picture.
  if (!result->ok) panel.Picture.Clear();
  if (side == Right) exif_rows_ = std::move(result->picture.exif);
  Changed();
  return true;
}

void TPreviewPanes::ForgetRecords() {
  update_timer_.Stop();
  for (int side = Left; side <= Right; ++side) {
    // Cancelling raises the loader's ticket, so a decode still under way for a forgotten record is
    // never shown.
    loaders_[side]->CancelLoad();
    TPanel& panel = panels_[side];
    panel.Tag = nullptr;
    panel.Path.clear();
    panel.HasPicture = false;
    panel.Picture.Clear();
  }
  exif_rows_.clear();
  Changed();
}

void TPreviewPanes::StopLoaders() {
  update_timer_.Stop();
  for (auto& loader : loaders_)
    if (loader) loader->StopLoader();
}

bool TPreviewPanes::LoadersIdle() const {
  return loaders_[Left]->LoaderIdle() && loaders_[Right]->LoaderIdle();
}

void TPreviewPanes::SetExifRows(std::vector<TExifRow> rows) {
  exif_rows_ = std::move(rows);
  Changed();
}

}  // namespace sorvelin::ui
