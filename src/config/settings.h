#pragma once
// Every user option of the program, held in memory and kept in the settings store (the section
// "Settings" and a few list sections below the registry root). The constructor loads everything;
// saving is an explicit call. Fields carry the names of their keys.
//
// The object has no lock: it is changed and saved on the main thread; scan threads only read its
// plain fields while a scan runs.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/datetime.h"
#include "app/power.h"
#include "engine/auto_check.h"
#include "engine/codec_probe.h"
#include "engine/file_types.h"
#include "engine/filter.h"

namespace sorvelin {

// The cache folder when none is set: the program's folder below the local application data.
std::string DefaultCacheFolder();

// Whether "Cropped copies" is on when nothing is saved: on only while the cold scan with it costs
// at most 1.3 times the scan without it (bench/results.md).
inline constexpr bool kCropsDefault = true;

class TSettings {
 public:
  static constexpr const char* kSection = "Settings";
  static constexpr const char* kQuickCheckFoldersSection = "QuickCheckFolders";
  static constexpr const char* kLightroomCatalogsSection = "LightroomCatalogs";

  // How a message is shown to the user (the error box in the program, a recorder in tests).
  using ErrorSink = std::function<void(const std::string&)>;

  // The probe decides whether WebP, HEIC and AVIF can be decoded; none means they cannot. It is
  // not owned and must outlive the object.
  explicit TSettings(ICodecProbe* probe = DefaultCodecProbe());
  TSettings(const TSettings&) = delete;
  TSettings& operator=(const TSettings&) = delete;

  // Reads every key. Nothing fails: each value falls back to its default.
  void Load();
  // Writes every key, in one transaction.
  void Save();

  // The side of the signature grid's source image for PrecisionLevel.
  int SampleSize() const;
  // Replaces masks with the wildcard masks of every type in FileTypes, in the table's row order.
  void FillFileMasks(std::vector<std::string>& masks) const;

  // The "|" lists: the text is the stored form; each setter stores the text and re-splits the
  // list. Entries compare ignoring case and keep the user's order.
  const std::string& ExcludeExt() const { return exclude_ext_; }
  const std::vector<std::string>& ExcludeExtList() const { return exclude_ext_list_; }
  void SetExcludeExt(const std::string& text);
  const std::string& ExcludeFileNameWords() const { return exclude_words_; }
  const std::vector<std::string>& ExcludeFileNameWordsList() const { return exclude_words_list_; }
  void SetExcludeFileNameWords(const std::string& text);
  const std::string& QuickCheckExt() const { return quick_ext_; }
  const std::vector<std::string>& QuickCheckExtList() const { return quick_ext_list_; }
  void SetQuickCheckExt(const std::string& text);
  const std::string& QuickCheckFileNameWords() const { return quick_words_; }
  const std::vector<std::string>& QuickCheckFileNameWordsList() const { return quick_words_list_; }
  void SetQuickCheckFileNameWords(const std::string& text);
  const std::string& SidecarExts() const { return sidecar_exts_; }
  const std::vector<std::string>& SidecarExtList() const { return sidecar_ext_list_; }
  void SetSidecarExts(const std::string& text);
  // One entry of the sidecar list; empty when index is out of range.
  std::string GetSidecarExt(int index) const;

  // Word tests: a word matches when it occurs in the text or matches it as a "*"/"?" mask,
  // ignoring case. The file name is taken without its folder and extension.
  bool NameHasExcludeWord(const std::string& full_path) const;
  bool PathHasExcludeWord(const std::string& folder) const;
  bool NameHasQuickCheckWord(const std::string& full_path) const;

  // The do-not-mark rules and the quick-check criteria as plain values, taken from the settings
  // as they are now; auto-check and the check commands apply these.
  TExcludeRules ExcludeRules() const;
  TQuickCheckCriteria QuickCheckCriteria() const;
  bool IsExcludedFromAutoCheck(const TDImage& image) const;
  bool MatchesQuickCheck(const TDImage& image) const;

  // Whether the AfterScan action can be carried out on this system. When it cannot, the reason is
  // passed to show_error unless silent. Changes no setting.
  bool CheckAfterScanAction(bool silent, IPowerActions& power, const ErrorSink& show_error) const;

  bool CanDecodeWebP();
  bool CanDecodeHEIC();
  bool CanDecodeAVIF();

  TFileTypes FileTypes;

  // Scan and comparison.
  uint8_t FindMode = 0;
  float Similarity = 95.0f;
  int32_t Duration = 1;
  int32_t EXIFTagIndex = 0;
  uint8_t PrecisionLevel = 1;
  bool Rotate90 = true;
  bool Rotate180 = true;
  bool Rotate270 = true;
  bool FlipHorizontal = false;
  bool FlipVertical = false;
  bool AutoSkew = false;
  bool AutoCrop = true;
  // "Cropped copies": also match a picture with a crop, a straightened crop or a screenshot of it.
  bool Crops = kCropsDefault;
  bool Recurse = true;
  uint8_t Priority = 2;
  std::string CacheName = "Default";
  std::string CacheFolder;  // with a trailing separator
  uint8_t AfterScan = 0;
  bool EnableLog = false;
  // EnableFilter lives in Filter.

  // Results, marking and actions.
  uint8_t AutoCheckType = 3;
  int32_t Columns = 2147483647;
  int32_t ColumnsAutoSize = 2;
  bool PreserveGroupOrder = true;
  bool ShowUserCheckedColor = true;
  bool ShowUserCheckedBold = false;
  bool RemoveSingleFileGroups = false;
  uint8_t PerformAction = 0;
  std::string MoveToFolder;
  bool KeepFolderStructure = true;
  bool DeleteEmptyFolders = false;
  bool EnableSidecars = false;
  // The three hints the user may switch off, true while they are shown (the stored texts
  // HideMoveWarningMsg, HideDelWholeGroupWarningMsg, HideLightroomWarningMsg are "0" then).
  bool ShowMoveWarningMsg = true;
  bool ShowDelWholeGroupWarningMsg = true;
  bool ShowLightroomWarningMsg = true;
  std::string LastFolder;
  bool MinimizeToTray = false;
  bool LoadLastProject = true;

  // Preview.
  bool AdjustOrientation = true;
  bool QuickLoad = false;
  bool AutoShrink = true;
  bool AutoStretch = true;
  bool SmoothResize = true;
  bool AutoShrinkLarge = false;
  bool AutoStretchLarge = false;
  bool SmoothResizeLarge = false;

  // Do-not-mark rules of auto-check (with ExcludeExt and ExcludeFileNameWords above).
  bool DoNotMarkSmallerFileSize = false;
  int64_t SmallerFileSize = 0;
  uint8_t SmallerFileSizeType = 0;  // 0 bytes, 1 KBytes, 2 MBytes
  bool DoNotMarkBiggerFileSize = false;
  int64_t BiggerFileSize = 0;
  uint8_t BiggerFileSizeType = 0;
  bool DoNotMarkOlderFiles = false;
  TDateTime OlderFilesDate64 = 0;
  bool DoNotMarkNewerFiles = false;
  TDateTime NewerFilesDate64 = 0;
  bool DoNotMarkFileNames = false;
  bool DoNotMarkFolders = false;

  // Quick-check criteria (with QuickCheckExt and QuickCheckFileNameWords above).
  bool QuickCheckSmallerFiles = false;
  int32_t QuickCheckSmallerFileSize = 0;
  uint8_t QuickCheckSmallerFileSizeType = 0;
  bool QuickCheckBiggerFiles = false;
  int32_t QuickCheckBiggerFileSize = 0;
  uint8_t QuickCheckBiggerFileSizeType = 0;
  bool QuickCheckOlderFiles = false;
  TDateTime QuickCheckOlderFilesDate64 = 0;
  bool QuickCheckNewerFiles = false;
  TDateTime QuickCheckNewerFilesDate64 = 0;
  bool QuickCheckFileNamesBool = false;
  std::vector<std::string> QuickCheckFolders;

  // Recently used Lightroom catalogs.
  std::vector<std::string> LightroomCatalogs;

  TFilter Filter;

 private:
  ICodecProbe* probe_;
  std::string exclude_ext_;
  std::vector<std::string> exclude_ext_list_;
  std::string exclude_words_;
  std::vector<std::string> exclude_words_list_;
  std::string quick_ext_;
  std::vector<std::string> quick_ext_list_;
  std::string quick_words_;
  std::vector<std::string> quick_words_list_;
  std::string sidecar_exts_;
  std::vector<std::string> sidecar_ext_list_;
};

}  // namespace sorvelin
