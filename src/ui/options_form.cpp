/*
 * Backs the Options dialog. The constructor copies every setting into the form's public fields,
 * the dialog's controls edit those copies, and Accept checks them before writing them back and
 * saving. File-type ticks pass through CheckFileType, which refuses WebP, HEIC and AVIF when the
 * settings report no decoder for them. Column flags are unpacked from two bit masks and repacked
 * into them, touching only bits 1 to 7. The host callbacks run only after a successful write, so
 * the main window rebuilds its columns and cache list from the new values.
 */
#include "ui/options_form.h"

#include <algorithm>
#include <filesystem>

#include "app/bar_list.h"
#include "app/known_folders.h"
#include "config/settings.h"

namespace sorvelin::ui {

namespace {

// By bit number. The list shown differs a little from the scan's masks: it is what the user
// recognises, not every alias the enumerator accepts.
constexpr const char* kShownExtensions[kFileTypeCount] = {
    "*.jpg; *.jpeg; *.jpe; *.jif; *.jfif",
    "*.gif",
    "*.png",
    "*.tif; *.tiff; *.fax; *.g3n; *.g3f; *.xif",
    "*.jp2; *.j2k; *.jpc; *.j2c",
    "*.tga; *.targa; *.vda; *.icb; *.vst; *.pix",
    "*.pcx",
    "*.bmp; *.dib; *.rle",
    "*.wmf",
    "*.emf",
    "*.ico",
    "*.cur",
    "*.wbmp",
    "*.pxm; *.ppm; *.pgm; *.pbm",
    "*.psd",
    "*.crw; *.cr2; *.nef; *.raw; *.pef; *.raf; *.x3f; *.bay; *.orf; *.srf; *.mrw; *.dcr; *.sr2; "
    "*.dng; *.erf; *.mef; *.arw; *.rw2; *.kdc; *.srw; *.bay; *.3fr; *.k25; *.cam; *.nrw; *.mos; "
    "*.dc2; *.rw1; *.rwl; *.ari; *.iiq; *.cr3; *.fff; *.cap; *.eip; *.dcs; *.obm; *.drf; *.ptx; "
    "*.pxn; *.mdc",
    "*.dcm; *.dicom; *.dic; *.v2",
    "*.hdp; *.wdp; *.jxr",
    "*.webp",
    "*.heic; *.heif",
    "*.avif",
};

// Item numbers index both kShownExtensions and the file-type set, so anything outside 0 to
// kFileTypeCount - 1 is rejected before either is touched. The public item methods then return an
// empty text or false.
bool ValidItem(int item) {
  return item >= 0 && item < static_cast<int>(kFileTypeCount);
}

// Shifts the unsigned form so a mask with its top bit set is handled the same as any other. For
// bits = 6 (binary 110) and bit 2 the result is true; for bit 0 it is false.
bool BitSet(int32_t bits, int bit) {
  return (static_cast<uint32_t>(bits) >> bit) & 1u;
}

// Sets or clears one bit and keeps all the others. For bits = 6, clearing bit 1 gives 4, and
// setting bit 0 gives 7.
int32_t WithBit(int32_t bits, int bit, bool on) {
  const uint32_t mask = 1u << bit;
  const uint32_t u = static_cast<uint32_t>(bits);
  return static_cast<int32_t>(on ? u | mask : u & ~mask);
}

}  // namespace

// Quotes the item's label from its first "(" onward, or the whole label when it has none, set
// between blank lines. An invalid item quotes an empty text.
std::string CodecWarningText(int item) {
  const std::string text = TOptionsForm::ItemText(item);
  const size_t open = text.find('(');
  return "To enable support for the following image formats:\r\n\r\n" +
         (open == std::string::npos ? text : text.substr(open)) + "\r\n" + "\r\n" +
         "you have to install a WIC codec that can decode them on your system and then restart "
         "the application";
}

bool HasBadFolderChars(const std::string& folder) {
  std::string_view rest = folder;
  // A leading long-path prefix is skipped once because its "?" belongs to the prefix. Any "?"
  // after the prefix still marks the text as bad.
  for (std::string_view prefix : {"\\\\?\\", "//?/"})
    if (rest.substr(0, prefix.size()) == prefix) {
      rest.remove_prefix(prefix.size());
      break;
    }
  // Control characters (below 0x20, and 0x7f) and any of * ? " < > | make the text bad. ":" and
  // path separators are not tested, so drive letters and separators pass.
  return std::any_of(rest.begin(), rest.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c < 0x20 || c == 0x7f || std::string_view("*?\"<>|").find(ch) != std::string_view::npos;
  });
}

// Priority and precision are clamped to the ranges of kPriorityItems and kPrecisionItems (0 to 5
// and 0 to 3), so an out-of-range stored value still selects an item.
TOptionsForm::TOptionsForm(TSettings& s, IDialogs& dialogs, TOptionsHost host)
    : Priority(std::clamp<int>(s.Priority, 0, 5)),
      MinimizeToTray(s.MinimizeToTray),
      LoadLastProject(s.LoadLastProject),
      ShowUserCheckedColor(s.ShowUserCheckedColor),
      ShowUserCheckedBold(s.ShowUserCheckedBold),
      EnableLog(s.EnableLog),
      QuickLoad(s.QuickLoad),
      RemoveSingleFileGroups(s.RemoveSingleFileGroups),
      DelWholeGroupWarning(s.ShowDelWholeGroupWarningMsg),
      AdjustOrientation(s.AdjustOrientation),
      CacheFolder(s.CacheFolder),
      EnableSidecars(s.EnableSidecars),
      SidecarExts(s.SidecarExts()),
      Rotate90(s.Rotate90),
      Rotate180(s.Rotate180),
      Rotate270(s.Rotate270),
      FlipHorizontal(s.FlipHorizontal),
      FlipVertical(s.FlipVertical),
      AutoSkew(s.AutoSkew),
      AutoCrop(s.AutoCrop),
      Crops(s.Crops),
      PrecisionLevel(std::clamp<int>(s.PrecisionLevel, 0, 3)),
      Types(s.FileTypes),
      PreserveGroupOrder(s.PreserveGroupOrder),
      settings_(s),
      dialogs_(dialogs),
      host_(std::move(host)) {
  // Column k reads bit k + 1 of each mask, so bit 0 never shows up here. For example, Columns = 6
  // (binary 110) makes columns 0 and 1 visible and hides the rest.
  for (int k = 0; k < kOptionColumnCount; ++k) {
    VisibleColumns[k] = BitSet(s.Columns, k + 1);
    AutoSizeColumns[k] = BitSet(s.ColumnsAutoSize, k + 1);
  }
}

// is_directory reports errors through ec instead of throwing, so a missing or unreadable folder
// just opens the picker with no start folder. An empty choice keeps the typed text.
void TOptionsForm::BrowseCacheFolder() {
  std::error_code ec;
  const std::string start = std::filesystem::is_directory(CacheFolder, ec) ? CacheFolder : "";
  const std::string chosen = dialogs_.BrowseForFolder(kSelectCacheFolderTitle, 0, start);
  if (!chosen.empty()) CacheFolder = chosen;
}

void TOptionsForm::DefaultCacheFolder() {
  CacheFolder = sorvelin::DefaultCacheFolder();
}

std::string TOptionsForm::ItemText(int item) {
  // The cast to TFileType happens only after ValidItem has accepted the number.
  return ValidItem(item) ? FileTypeInfo(static_cast<TFileType>(item)).label : "";
}

std::string TOptionsForm::ItemExtensions(int item) {
  return ValidItem(item) ? kShownExtensions[item] : "";
}

void TOptionsForm::ClickFileType(int item) {
  // This changes only the text shown under " Supported extensions "; the ticks are left as they
  // are.
  if (ValidItem(item)) supported_ = ItemExtensions(item);
}

// The clicked item also becomes the one whose extensions are shown. Unticking always succeeds and
// returns false. Ticking WebP, HEIC or AVIF first asks the settings for a decoder; if there is
// none, the bit is cleared, the warning is shown and the result is false, so the dialog must show
// the box unticked.
bool TOptionsForm::CheckFileType(int item, bool ticked) {
  if (!ValidItem(item)) return false;
  ClickFileType(item);
  if (ticked) {
    bool decodes = true;
    if (item == itWEBP)
      decodes = settings_.CanDecodeWebP();
    else if (item == itHEIC)
      decodes = settings_.CanDecodeHEIC();
    else if (item == itAVIF)
      decodes = settings_.CanDecodeAVIF();
    if (!decodes) {
      Types.reset(static_cast<size_t>(item));
      dialogs_.ShowWarning(CodecWarningText(item), Owner);
      return false;
    }
  }
  Types.set(static_cast<size_t>(item), ticked);
  return ticked;
}

// Switches to the tab that holds the bad value and records where the focus should go. It always
// returns false, so a caller can return its result directly.
bool TOptionsForm::Refuse(Tab tab, Focus focus) {
  CurrentTab = tab;
  FocusRequest = focus;
  return false;
}

bool TOptionsForm::Accept() {
  FocusRequest = Focus::None;
  // Every check comes before the first write: a refusal must leave the settings untouched.
  if (Types.none()) {
    // With no type ticked, JPEG is ticked for the user but "OK" is still refused, so the user sees
    // the change before anything is saved. The tab stays where it is.
    Types.set(itJPEG);
    dialogs_.ShowError(kNoFileTypeText, Owner);
    return Refuse(static_cast<Tab>(CurrentTab), Focus::None);
  }
  // The text is tested as typed, before the trimming applied on write. A refusal switches to the
  // General tab and asks for focus on the cache-folder edit.
  if (HasBadFolderChars(CacheFolder)) {
    Refuse(General, Focus::CacheFolder);
    dialogs_.ShowError(kBadFolderCharsText, Owner);
    return false;
  }
  // This runs only after the form's own checks pass. When no callback is set, any folder passes.
  if (host_.check_cache_folder && !host_.check_cache_folder(CacheFolder))
    return Refuse(General, Focus::CacheFolder);

  TSettings& s = settings_;
  s.FileTypes = Types;
  // Clamped again because the public fields can be changed after construction, and the settings
  // keep these values as bytes.
  s.Priority = static_cast<uint8_t>(std::clamp(Priority, 0, 5));
  s.Rotate90 = Rotate90;
  s.Rotate180 = Rotate180;
  s.Rotate270 = Rotate270;
  s.FlipHorizontal = FlipHorizontal;
  s.FlipVertical = FlipVertical;
  s.PrecisionLevel = static_cast<uint8_t>(std::clamp(PrecisionLevel, 0, 3));
  s.AutoSkew = AutoSkew;
  s.AutoCrop = AutoCrop;
  s.Crops = Crops;
  s.LoadLastProject = LoadLastProject;
  s.MinimizeToTray = MinimizeToTray;
  s.ShowUserCheckedColor = ShowUserCheckedColor;
  s.EnableLog = EnableLog;
  s.RemoveSingleFileGroups = RemoveSingleFileGroups;
  s.ShowUserCheckedBold = ShowUserCheckedBold;
  s.QuickLoad = QuickLoad;
  s.ShowDelWholeGroupWarningMsg = DelWholeGroupWarning;
  // Only bits 1 to 7 are rewritten; every other bit of each mask keeps what the settings held.
  for (int k = 0; k < kOptionColumnCount; ++k) {
    s.Columns = WithBit(s.Columns, k + 1, VisibleColumns[k]);
    s.ColumnsAutoSize = WithBit(s.ColumnsAutoSize, k + 1, AutoSizeColumns[k]);
  }
  // The same form the settings load: trimmed, with a trailing delimiter.
  s.CacheFolder = IncludeTrailingPathDelimiter(barlist::Trim(CacheFolder));
  s.EnableSidecars = EnableSidecars;
  s.SetSidecarExts(SidecarExts);
  s.AdjustOrientation = AdjustOrientation;
  s.PreserveGroupOrder = PreserveGroupOrder;

  // The callbacks run after every field is written because they read the settings, not the form.
  // Save comes last, so the store matches what the window now shows.
  if (host_.apply_columns) host_.apply_columns();
  // The cache folder may have changed; the list also rebuilds the enumerator's masks.
  if (host_.fill_cache_list) host_.fill_cache_list();
  s.Save();
  return true;
}

}  // namespace sorvelin::ui
