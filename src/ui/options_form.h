#pragma once
// "Options": the program's behaviour, the cache folder, the variants a visual scan also tries,
// the precision level, the file types searched and the results grid's columns. The form holds
// its own copy of every value; "OK" checks everything first and only then writes the settings,
// so a refused "OK" (and "Cancel") leaves the settings and their store as they were.
#include <array>
#include <functional>
#include <string>

#include "engine/file_types.h"
#include "ui/dialogs.h"

namespace sorvelin {
class TSettings;
}

namespace sorvelin::ui {

// What a successful "OK" asks of the main window.
struct TOptionsHost {
  // Whether the folder exists or could be made; otherwise the window has shown its error.
  std::function<bool(const std::string&)> check_cache_folder;
  // Rebuilds the cache list and the enumerator's file masks from the settings.
  std::function<void()> fill_cache_list;
  // Shows and hides the results grid's columns from the settings and repaints it.
  std::function<void()> apply_columns;
};

inline constexpr const char* kNoFileTypeText =
    "At least one file type should be selected.\r\nJPG format is now automatically selected.";
inline constexpr const char* kBadFolderCharsText =
    "A folder name can't contain any of the following characters: \n\r * ? \" < > | ";
inline constexpr const char* kPrecisionHintText =
    "Normal level works best for common use - do not alter if not necessary.\r\n"
    "The setting is provided for special scientific and medical analysis!\r\n"
    "Every higher setting will increase the scan duration\r\n"
    "and memory usage by 4 times compared to the previous level.";
inline constexpr int kPrecisionHintMs = 5000;
inline constexpr const char* kSelectCacheFolderTitle = "Select cache folder";

inline constexpr const char* kPriorityItems[] = {"Idle",   "Lowest", "Lower",
                                                 "Normal", "Higher", "Highest"};
inline constexpr const char* kPrecisionItems[] = {"Low", "Normal", "High", "Ultra"};
inline constexpr int kOptionColumnCount = 7;
inline constexpr const char* kOptionColumnCaptions[kOptionColumnCount] = {
    "File Name", "Folder", "Dimensions", "File Size", "Date/Time", "Similarity", "Group"};

// The codec warning for a file-type item that cannot be decoded here.
std::string CodecWarningText(int item);
// Whether a cache folder text holds a character no folder name may hold (a leading long-path
// prefix is not tested).
bool HasBadFolderChars(const std::string& folder);

class TOptionsForm {
 public:
  static constexpr const char* kCaption = "Options";
  enum Tab { General = 0, FileTypes = 1, Columns = 2 };
  enum class Focus { None, CacheFolder };

  // Every field takes its setting's current value; the "General" tab comes first.
  TOptionsForm(TSettings& settings, IDialogs& dialogs, TOptionsHost host);

  // The window that owns the form's boxes (the dialog itself).
  WindowRef Owner = nullptr;
  int CurrentTab = General;
  // Where the dialog puts the focus after a refused "OK".
  Focus FocusRequest = Focus::None;

  // " Program ".
  int Priority = 2;
  bool MinimizeToTray = false;
  bool LoadLastProject = true;
  bool ShowUserCheckedColor = true;
  bool ShowUserCheckedBold = false;
  bool EnableLog = false;
  bool QuickLoad = false;
  bool RemoveSingleFileGroups = false;
  bool DelWholeGroupWarning = true;
  bool AdjustOrientation = true;
  std::string CacheFolder;
  bool EnableSidecars = false;
  std::string SidecarExts;
  // The browse button: the picker starts in the edit's folder when it exists; a chosen folder
  // replaces the text.
  void BrowseCacheFolder();
  // "Default": the program's own folder below the local application data.
  void DefaultCacheFolder();

  // " Advanced Compare ".
  bool Rotate90 = true, Rotate180 = true, Rotate270 = true;
  bool FlipHorizontal = false, FlipVertical = false;
  bool AutoSkew = false, AutoCrop = true;
  // "Cropped copies"; the constructor takes the setting's value, whatever its default.
  bool Crops = false;
  int PrecisionLevel = 1;

  // " Search for file types ": item i is bit i of the set.
  TFileTypes Types;
  static std::string ItemText(int item);
  // The extensions shown for an item.
  static std::string ItemExtensions(int item);
  // " Supported extensions ": the extensions of the item last clicked.
  const std::string& SupportedExtensions() const { return supported_; }
  // A click on an item's text.
  void ClickFileType(int item);
  // A click on an item's box. WebP, HEIC and AVIF are ticked only when they decode here;
  // otherwise the warning is shown. Whether the item is ticked afterwards.
  bool CheckFileType(int item, bool ticked);
  void SelectAll() { Types.set(); }
  void DeselectAll() { Types.reset(); }

  // " Visible Columns " and " Auto Size Columns ": column k is bit k + 1.
  std::array<bool, kOptionColumnCount> VisibleColumns{};
  std::array<bool, kOptionColumnCount> AutoSizeColumns{};
  bool PreserveGroupOrder = true;

  // "OK": whether the dialog may close. A refusal shows its error, keeps the user's input and
  // changes no setting.
  bool Accept();

 private:
  bool Refuse(Tab tab, Focus focus);

  TSettings& settings_;
  IDialogs& dialogs_;
  TOptionsHost host_;
  std::string supported_;
};

}  // namespace sorvelin::ui
