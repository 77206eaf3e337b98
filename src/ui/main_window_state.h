#pragma once
// The main window's commands, the states of its controls, the keys it acts on, and the texts
// the main controller shows.
#include <string>

namespace sorvelin::ui {

enum class ScanOrigin { StartScan, Lightroom, ImageSearch, CompareFolders };

enum class TCommand {
  NewProject,
  OpenProject,
  SaveProject,
  SaveAsProject,
  CompareFolders,
  Options,
  StartScan,
  StopScan,
  Pause,
  AddFolder,
  RemoveFolder,
  Filter,
  ImageSearch,
  ScanLightroom,
  Autocheck,
  QuickCheck,
  Export,
  Exit,
  Perform,
  kCount,
};

struct TCommandState {
  bool Enabled = true;
  std::string Caption;
};

struct TProgressBarState {
  bool Marquee = false;
  int Position = 0;
  int Maximum = 100;
  bool operator==(const TProgressBarState&) const = default;
};

// The similarity box of the scan panel.
struct TSpinState {
  double Min = 0, Max = 100, Increment = 0.1, Value = 95;
  int Decimals = 1;
  bool Enabled = true;
};

inline constexpr const char* kCompareMethods[] = {"Visual Compare", "100% Identical Files (Fast)",
                                                  "File Size (equal file sizes)",
                                                  "EXIF Date Time Original", "Compare EXIF Tag"};
inline constexpr const char* kNoCacheEntry = "< No Cache >";
inline constexpr const char* kNewCacheEntry = "< New Cache >";
inline constexpr const char* kDefaultCacheName = "Default";
// The results grid's time column of results made by EXIF capture times.
inline constexpr const char* kExifDateCaption = "EXIF Date/Time";

// The keys the window acts on before its focused control receives them.
enum class TKey { Other, Escape, Q, W, E };
struct TKeyModifiers {
  bool Shift = false, Ctrl = false, Alt = false;
};

inline constexpr const char* kPreviewTab = "Preview";

// The texts the controller shows.
inline constexpr const char* kNoFoldersText = "Please add at least one folder to scan.";
inline constexpr const char* kClearResultsText =
    "Starting a new scan will clear the current results.\r\nDo you want to continue?";
inline constexpr const char* kProjectLoadedText = "Project loaded: ";
inline constexpr const char* kStopText = "Do you want to stop the current operation?";
inline constexpr const char* kEmptyCacheNameText = "Cache name cannot be empty string.";
inline constexpr const char* kExportFilter =
    "CSV Files (*.csv)|*.csv|HTML Pages (*.html)|*.html|All Files (*.*)|*.*";
inline constexpr const char* kProjectFilter =
    "KVELT Files (*.kvelt)|*.kvelt|QOBAN Files (*.qoban)|*.qoban|All Files (*.*)|*.*";
inline constexpr const char* kOpenProjectFilter =
    "KVELT Files (*.kvelt)|*.kvelt|All Files (*.*)|*.*";
inline constexpr const char* kAutoCheckNotApplicableText =
    "The selected auto-check action is not applicable in equal files scan mode.";
// The recent projects: the root's values "MRU1" to "MRU5", most recent first; earlier versions
// kept them as a list section.
inline constexpr int kRecentCount = 5;
inline constexpr const char* kOldRecentSection = "RecentProjects";

}  // namespace sorvelin::ui
