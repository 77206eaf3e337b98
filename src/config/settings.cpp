/*
 * Moves the program's user options between TSettings fields and the settings store: the "Settings"
 * section plus the two list sections. Load works in three stages. It reads the file-type switches
 * in one batch, then runs the optional decoder probes outside that batch, then reads every other
 * key in a second batch. Along the way it repairs bytes that are out of range, floats and dates
 * that are not finite, and an empty cache folder. Save writes each field back. Each "|" list is
 * kept twice, as its stored text and as a split list; the word tests and the rule and criteria
 * builders read the split lists.
 */
#include "config/settings.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/bar_list.h"
#include "app/known_folders.h"
#include "app/registry.h"
#include "engine/signature.h"

namespace sorvelin {

// The result always ends with kPathDelimiter, so it can stand as CacheFolder without further
// joining.
std::string DefaultCacheFolder() {
  return SpecialFolder(kFolderLocalAppData) + "Torvanel" + kPathDelimiter + "KVELT" +
         kPathDelimiter;
}

namespace {

// A short alias for the section that every single-value key in this file is read from and written
// to.
constexpr const char* S = TSettings::kSection;

// These texts go to the ErrorSink from CheckAfterScanAction; "\r\n" splits each into a problem
// line and an advice line.
const char* const kNoShutdownRights =
    "You don't have permissions to log-off or shutdown the system!\r\n"
    "Please change the after scan setting.";
const char* const kNoStandby =
    "Stand-by is not supported on this system!\r\nPlease change the after scan setting.";
const char* const kNoHibernate =
    "Hibernate is not supported on this system!\r\nPlease change the after scan setting.";

// Enumerated choices are bytes in memory; a stored value outside a byte is garbage.
uint8_t ReadByte(const char* name, uint8_t def) {
  // A stored 256 or -1 yields def instead of wrapping to 0 or 255 in the cast; a stored 7 yields
  // 7.
  const int32_t v = ReadInt(S, name, def);
  return v >= 0 && v <= 255 ? static_cast<uint8_t>(v) : def;
}

// The store's DWORD cannot hold more; the options dialog offers no more.
void WriteInt64(const char* name, int64_t value) {
  // The value is clamped before it is narrowed: 5000000000 is stored as 2147483647 instead of the
  // wrapped value a bare cast would give, and anything below INT32_MIN is stored as INT32_MIN.
  WriteInt(S, name, static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)));
}

TDateTime ReadDate(const char* name, const char* legacy, TDateTime now) {
  // ReadDateTimeMigrating takes both the current key name and its legacy name, with now as the
  // default.
  const TDateTime v = ReadDateTimeMigrating(S, name, legacy, now);
  // A NaN or infinite stored date becomes now, so later date comparisons get a real moment.
  return std::isfinite(v) ? v : now;
}

// The warning keys hold "0" while the warning is shown and "-1" once the user switched it off.
bool ReadShowFlag(const char* name) {
  // A missing key reads as "0" and so as shown; "-1" or any other damaged text counts as hidden.
  return ReadString(S, name, "0") == "0";
}
void WriteShowFlag(const char* name, bool show) {
  // This is the inverse of ReadShowFlag: show true stores "0" and false stores "-1".
  WriteString(S, name, show ? "0" : "-1");
}

// Keeps the entries of a list section that keep accepts. Each path gets a fresh error_code, so a
// path that cannot be examined makes the filesystem test return false, and the entry is dropped
// instead of throwing.
template <typename Keep>
std::vector<std::string> ReadExistingPaths(const char* section, Keep keep) {
  std::vector<std::string> out;
  for (auto& path : ReadStringList(section)) {
    std::error_code ec;
    if (keep(std::filesystem::path(path), ec)) out.push_back(std::move(path));
  }
  return out;
}

// The name of a file without its folder and without its extension.
std::string BareName(const std::string& full_path) {
  // Only '/' splits the folder off; the last '.' cuts the extension. For example,
  // "dir/photo.tar.gz" gives "photo.tar", "dir/photo" gives "photo", and "dir/.cfg" gives an empty
  // name.
  const auto slash = full_path.find_last_of('/');
  std::string name = slash == std::string::npos ? full_path : full_path.substr(slash + 1);
  const auto dot = name.find_last_of('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

// Calls the test through a member pointer. A null probe, or any exception the codec throws, counts
// as "cannot decode", so a failing decoder never aborts Load.
bool Probe(ICodecProbe* probe, bool (ICodecProbe::*test)()) {
  if (!probe) return false;
  try {
    return (probe->*test)();
  } catch (...) {
    return false;
  }
}

}  // namespace

// probe_ is set in the initializer list because Load, called in the body, runs the CanDecode
// methods that use it.
TSettings::TSettings(ICodecProbe* probe) : probe_(probe) {
  PreserveGroupOrder = true;
  Load();
}

void TSettings::Load() {
  Filter.Load();

  // The keys are read first and the probes run afterwards, so that no decoder runs while the
  // store is held.
  const auto table = FileTypeTable();
  // Holds one flag per table row, at the same index as the row; it carries the key values out of
  // the first batch to the probes below.
  std::vector<char> wanted(table.size());
  {
    RegistryBatch batch;
    for (size_t i = 0; i < table.size(); ++i) wanted[i] = ReadBool(S, table[i].key, true);
  }
  // FileTypes is rebuilt from nothing. A type is set only when its key asks for it and, for WebP,
  // HEIC and AVIF, the probe also reports it decodable; other types need only the key.
  FileTypes.reset();
  for (size_t i = 0; i < table.size(); ++i) {
    if (!wanted[i]) continue;
    bool on = true;
    if (table[i].type == itWEBP)
      on = CanDecodeWebP();
    else if (table[i].type == itHEIC)
      on = CanDecodeHEIC();
    else if (table[i].type == itAVIF)
      on = CanDecodeAVIF();
    if (on) FileTypes.set(table[i].type);
  }
  // When nothing survives (every key off, or only undecodable types wanted), JPEG is switched on
  // and written back, so FillFileMasks never returns an empty list.
  if (FileTypes.none()) {
    FileTypes.set(itJPEG);
    WriteBool(S, "itJPEG", true);
  }

  // One connection for the rest; the legacy values it deletes go in one transaction.
  RegistryBatch batch;
  // Taken once, so every date that falls back below gets the same moment.
  const TDateTime now = NowDateTime();

  FindMode = ReadByte("FindMode", 0);
  const double similarity = ReadFloat(S, "Similarity", 95.0);
  // A NaN or infinite stored value reverts to 95; a finite value is taken as stored.
  Similarity = std::isfinite(similarity) ? static_cast<float>(similarity) : 95.0f;
  Duration = ReadInt(S, "Duration", 1);
  EXIFTagIndex = ReadInt(S, "EXIFTagIndex", 0);
  PrecisionLevel = ReadByte("PrecisionLevel", 1);
  Rotate90 = ReadBool(S, "Rotate90", true);
  Rotate180 = ReadBool(S, "Rotate180", true);
  Rotate270 = ReadBool(S, "Rotate270", true);
  FlipHorizontal = ReadBool(S, "FlipHorizontal", false);
  FlipVertical = ReadBool(S, "FlipVertical", false);
  AutoSkew = ReadBool(S, "AutoSkew", false);
  AutoCrop = ReadBool(S, "AutoCrop", true);
  Crops = ReadBool(S, "Crops", kCropsDefault);
  Recurse = ReadBool(S, "Recurse", true);
  Priority = ReadByte("Priority", 2);
  CacheName = ReadString(S, "CacheName", "Default");
  // An empty folder would put the cache files at the file system's root.
  const std::string cache_folder = barlist::Trim(ReadString(S, "CacheFolder", ""));
  // A folder of only spaces trims to empty and also falls back. Both branches pass through
  // IncludeTrailingPathDelimiter, which gives the trailing separator the field promises.
  CacheFolder =
      IncludeTrailingPathDelimiter(cache_folder.empty() ? DefaultCacheFolder() : cache_folder);
  Filter.EnableFilter = ReadBool(S, "EnableFilter", false);
  AfterScan = ReadByte("AfterScan", 0);
  EnableLog = ReadBool(S, "EnableLog", false);

  AutoCheckType = ReadByte("AutoCheckType", 3);
  Columns = ReadInt(S, "Columns", 2147483647);
  ColumnsAutoSize = ReadInt(S, "ColumnsAutoSize", 2);
  PreserveGroupOrder = ReadBool(S, "PreserveGroupOrder", true);
  ShowUserCheckedColor = ReadBool(S, "ShowUserCheckedColor", true);
  ShowUserCheckedBold = ReadBool(S, "ShowUserCheckedBold", false);
  RemoveSingleFileGroups = ReadBool(S, "RemoveSingleFileGroups", false);
  PerformAction = ReadByte("PerformAction", 0);
  MoveToFolder = ReadString(S, "MoveToFolder", "");
  KeepFolderStructure = ReadBool(S, "KeepFolderStructure", true);
  DeleteEmptyFolders = ReadBool(S, "DeleteEmptyFolders", false);
  EnableSidecars = ReadBool(S, "EnableSidecars", false);
  SetSidecarExts(ReadString(S, "SidecarExts", ""));
  LastFolder = ReadString(S, "LastFolder", "");
  MinimizeToTray = ReadBool(S, "MinimizeToTray", false);
  LoadLastProject = ReadBool(S, "LoadLastProject", true);

  AdjustOrientation = ReadBool(S, "AdjustOrientation", true);
  QuickLoad = ReadBool(S, "QuickLoad", false);
  AutoShrink = ReadBool(S, "AutoShrink", true);
  AutoStretch = ReadBool(S, "AutoStretch", true);
  SmoothResize = ReadBool(S, "SmoothResize", true);
  AutoShrinkLarge = ReadBool(S, "AutoShrinkLarge", false);
  AutoStretchLarge = ReadBool(S, "AutoStretchLarge", false);
  SmoothResizeLarge = ReadBool(S, "SmoothResizeLarge", false);

  SetExcludeExt(barlist::Trim(ReadString(S, "ExcludeExt", "")));
  DoNotMarkSmallerFileSize = ReadBool(S, "DoNotMarkSmallerFileSize", false);
  SmallerFileSize = ReadInt(S, "SmallerFileSize", 0);
  SmallerFileSizeType = ReadByte("SmallerFileSizeType", 0);
  DoNotMarkBiggerFileSize = ReadBool(S, "DoNotMarkBiggerFileSize", false);
  BiggerFileSize = ReadInt(S, "BiggerFileSize", 0);
  BiggerFileSizeType = ReadByte("BiggerFileSizeType", 0);
  DoNotMarkOlderFiles = ReadBool(S, "DoNotMarkOlderFiles", false);
  DoNotMarkNewerFiles = ReadBool(S, "DoNotMarkNewerFiles", false);
  DoNotMarkFileNames = ReadBool(S, "DoNotMarkFileNames", false);
  DoNotMarkFolders = ReadBool(S, "DoNotMarkFolders", false);
  SetExcludeFileNameWords(barlist::Trim(ReadString(S, "ExcludeFileNameWords", "")));

  SetQuickCheckExt(barlist::Trim(ReadString(S, "QuickCheckExt", "")));
  QuickCheckSmallerFiles = ReadBool(S, "QuickCheckSmallerFiles", false);
  QuickCheckSmallerFileSize = ReadInt(S, "QuickCheckSmallerFileSize", 0);
  QuickCheckSmallerFileSizeType = ReadByte("QuickCheckSmallerFileSizeType", 0);
  QuickCheckBiggerFiles = ReadBool(S, "QuickCheckBiggerFiles", false);
  QuickCheckBiggerFileSize = ReadInt(S, "QuickCheckBiggerFileSize", 0);
  QuickCheckBiggerFileSizeType = ReadByte("QuickCheckBiggerFileSizeType", 0);
  QuickCheckOlderFiles = ReadBool(S, "QuickCheckOlderFiles", false);
  QuickCheckNewerFiles = ReadBool(S, "QuickCheckNewerFiles", false);
  QuickCheckFileNamesBool = ReadBool(S, "QuickCheckFileNamesBool", false);
  SetQuickCheckFileNameWords(barlist::Trim(ReadString(S, "QuickCheckFileNameWords", "")));

  // Folders that no longer exist, and catalogs that are no longer regular files, are dropped at
  // load, so the next Save writes the shortened lists.
  QuickCheckFolders = ReadExistingPaths(
      kQuickCheckFoldersSection,
      [](const std::filesystem::path& p, std::error_code& ec) { return is_directory(p, ec); });
  LightroomCatalogs = ReadExistingPaths(
      kLightroomCatalogsSection,
      [](const std::filesystem::path& p, std::error_code& ec) { return is_regular_file(p, ec); });

  // Each date is read from its "64" key, with its older key name as the migration source.
  OlderFilesDate64 = ReadDate("OlderFilesDate64", "OlderFilesDate", now);
  NewerFilesDate64 = ReadDate("NewerFilesDate64", "NewerFilesDate", now);
  QuickCheckOlderFilesDate64 =
      ReadDate("QuickCheckOlderFilesDate64", "QuickCheckOlderFilesDate", now);
  QuickCheckNewerFilesDate64 =
      ReadDate("QuickCheckNewerFilesDate64", "QuickCheckNewerFilesDate", now);

  // Each field is true while its stored Hide key holds "0".
  ShowMoveWarningMsg = ReadShowFlag("HideMoveWarningMsg");
  ShowDelWholeGroupWarningMsg = ReadShowFlag("HideDelWholeGroupWarningMsg");
  ShowLightroomWarningMsg = ReadShowFlag("HideLightroomWarningMsg");
}

void TSettings::Save() {
  RegistryBatch batch;

  Filter.Save();

  // Every row of the table gets a key. A type the user wanted but the probe rejected is absent
  // from FileTypes and is therefore saved as off.
  for (const auto& row : FileTypeTable()) WriteBool(S, row.key, FileTypes.test(row.type));

  WriteInt(S, "FindMode", FindMode);
  WriteFloat(S, "Similarity", static_cast<double>(Similarity));
  WriteInt(S, "Duration", Duration);
  WriteInt(S, "EXIFTagIndex", EXIFTagIndex);
  WriteInt(S, "PrecisionLevel", PrecisionLevel);
  WriteBool(S, "Rotate90", Rotate90);
  WriteBool(S, "Rotate180", Rotate180);
  WriteBool(S, "Rotate270", Rotate270);
  WriteBool(S, "FlipHorizontal", FlipHorizontal);
  WriteBool(S, "FlipVertical", FlipVertical);
  WriteBool(S, "AutoSkew", AutoSkew);
  WriteBool(S, "AutoCrop", AutoCrop);
  WriteBool(S, "Crops", Crops);
  WriteBool(S, "Recurse", Recurse);
  WriteInt(S, "Priority", Priority);
  WriteString(S, "CacheName", CacheName);
  // Saved with its trailing separator, as Load leaves it.
  WriteString(S, "CacheFolder", CacheFolder);
  WriteBool(S, "EnableFilter", Filter.EnableFilter);
  WriteInt(S, "AfterScan", AfterScan);
  WriteBool(S, "EnableLog", EnableLog);

  WriteInt(S, "AutoCheckType", AutoCheckType);
  WriteInt(S, "Columns", Columns);
  WriteInt(S, "ColumnsAutoSize", ColumnsAutoSize);
  WriteBool(S, "PreserveGroupOrder", PreserveGroupOrder);
  WriteBool(S, "ShowUserCheckedColor", ShowUserCheckedColor);
  WriteBool(S, "ShowUserCheckedBold", ShowUserCheckedBold);
  WriteBool(S, "RemoveSingleFileGroups", RemoveSingleFileGroups);
  WriteInt(S, "PerformAction", PerformAction);
  WriteString(S, "MoveToFolder", MoveToFolder);
  WriteBool(S, "KeepFolderStructure", KeepFolderStructure);
  WriteBool(S, "DeleteEmptyFolders", DeleteEmptyFolders);
  WriteBool(S, "EnableSidecars", EnableSidecars);
  // The setters' texts are written, not the split lists; Load splits them again through the same
  // setters.
  WriteString(S, "SidecarExts", sidecar_exts_);
  WriteShowFlag("HideMoveWarningMsg", ShowMoveWarningMsg);
  WriteShowFlag("HideDelWholeGroupWarningMsg", ShowDelWholeGroupWarningMsg);
  WriteShowFlag("HideLightroomWarningMsg", ShowLightroomWarningMsg);
  WriteString(S, "LastFolder", LastFolder);
  WriteBool(S, "MinimizeToTray", MinimizeToTray);
  WriteBool(S, "LoadLastProject", LoadLastProject);

  WriteBool(S, "AdjustOrientation", AdjustOrientation);
  WriteBool(S, "QuickLoad", QuickLoad);
  WriteBool(S, "AutoShrink", AutoShrink);
  WriteBool(S, "AutoStretch", AutoStretch);
  WriteBool(S, "SmoothResize", SmoothResize);
  WriteBool(S, "AutoShrinkLarge", AutoShrinkLarge);
  WriteBool(S, "AutoStretchLarge", AutoStretchLarge);
  WriteBool(S, "SmoothResizeLarge", SmoothResizeLarge);

  WriteString(S, "ExcludeExt", exclude_ext_);
  WriteBool(S, "DoNotMarkSmallerFileSize", DoNotMarkSmallerFileSize);
  // The 64-bit sizes go through WriteInt64's clamp; the quick-check sizes are already 32-bit and
  // use WriteInt directly.
  WriteInt64("SmallerFileSize", SmallerFileSize);
  WriteInt(S, "SmallerFileSizeType", SmallerFileSizeType);
  WriteBool(S, "DoNotMarkBiggerFileSize", DoNotMarkBiggerFileSize);
  WriteInt64("BiggerFileSize", BiggerFileSize);
  WriteInt(S, "BiggerFileSizeType", BiggerFileSizeType);
  WriteBool(S, "DoNotMarkOlderFiles", DoNotMarkOlderFiles);
  // Dates are written only under their "64" keys.
  WriteDateTime(S, "OlderFilesDate64", OlderFilesDate64);
  WriteBool(S, "DoNotMarkNewerFiles", DoNotMarkNewerFiles);
  WriteDateTime(S, "NewerFilesDate64", NewerFilesDate64);
  WriteBool(S, "DoNotMarkFileNames", DoNotMarkFileNames);
  WriteBool(S, "DoNotMarkFolders", DoNotMarkFolders);
  WriteString(S, "ExcludeFileNameWords", exclude_words_);

  WriteString(S, "QuickCheckExt", quick_ext_);
  WriteBool(S, "QuickCheckSmallerFiles", QuickCheckSmallerFiles);
  WriteInt(S, "QuickCheckSmallerFileSize", QuickCheckSmallerFileSize);
  WriteInt(S, "QuickCheckSmallerFileSizeType", QuickCheckSmallerFileSizeType);
  WriteBool(S, "QuickCheckBiggerFiles", QuickCheckBiggerFiles);
  WriteInt(S, "QuickCheckBiggerFileSize", QuickCheckBiggerFileSize);
  WriteInt(S, "QuickCheckBiggerFileSizeType", QuickCheckBiggerFileSizeType);
  WriteBool(S, "QuickCheckOlderFiles", QuickCheckOlderFiles);
  WriteDateTime(S, "QuickCheckOlderFilesDate64", QuickCheckOlderFilesDate64);
  WriteBool(S, "QuickCheckNewerFiles", QuickCheckNewerFiles);
  WriteDateTime(S, "QuickCheckNewerFilesDate64", QuickCheckNewerFilesDate64);
  WriteBool(S, "QuickCheckFileNamesBool", QuickCheckFileNamesBool);
  WriteString(S, "QuickCheckFileNameWords", quick_words_);

  WriteStringList(kQuickCheckFoldersSection, QuickCheckFolders);
  WriteStringList(kLightroomCatalogsSection, LightroomCatalogs);
}

int TSettings::SampleSize() const {
  return SampleSizeForPrecision(PrecisionLevel);
}

void TSettings::FillFileMasks(std::vector<std::string>& masks) const {
  // Clearing first means repeated calls replace the list instead of appending to it.
  masks.clear();
  for (const auto& row : FileTypeTable())
    if (FileTypes.test(row.type)) masks.insert(masks.end(), row.masks.begin(), row.masks.end());
}

void TSettings::SetExcludeExt(const std::string& text) {
  exclude_ext_ = text;
  exclude_ext_list_ = barlist::Split(text);
}

void TSettings::SetExcludeFileNameWords(const std::string& text) {
  exclude_words_ = text;
  exclude_words_list_ = barlist::Split(text);
}

void TSettings::SetQuickCheckExt(const std::string& text) {
  quick_ext_ = text;
  quick_ext_list_ = barlist::Split(text);
}

void TSettings::SetQuickCheckFileNameWords(const std::string& text) {
  quick_words_ = text;
  quick_words_list_ = barlist::Split(text);
}

void TSettings::SetSidecarExts(const std::string& text) {
  sidecar_exts_ = text;
  sidecar_ext_list_ = barlist::Split(text);
}

std::string TSettings::GetSidecarExt(int index) const {
  // For the list {"xmp","thm"}, index 1 gives "thm", while -1 or 2 gives an empty string.
  if (index < 0 || static_cast<size_t>(index) >= sidecar_ext_list_.size()) return {};
  return sidecar_ext_list_[static_cast<size_t>(index)];
}

bool TSettings::NameHasExcludeWord(const std::string& full_path) const {
  // Only the bare file name is searched here, whereas PathHasExcludeWord searches the folder text
  // it is given as a whole.
  return HasWord(exclude_words_list_, BareName(full_path));
}

bool TSettings::PathHasExcludeWord(const std::string& folder) const {
  return HasWord(exclude_words_list_, folder);
}

bool TSettings::NameHasQuickCheckWord(const std::string& full_path) const {
  return HasWord(quick_words_list_, BareName(full_path));
}

TExcludeRules TSettings::ExcludeRules() const {
  // Built anew on each call, with the lists copied, so the value reflects the settings at call
  // time and does not follow later changes.
  TExcludeRules r;
  r.Extensions = exclude_ext_list_;
  r.NameWords = DoNotMarkFileNames;
  r.FolderWords = DoNotMarkFolders;
  r.Words = exclude_words_list_;
  r.Smaller = DoNotMarkSmallerFileSize;
  r.SmallerSize = SmallerFileSize;
  r.SmallerUnit = SmallerFileSizeType;
  r.Bigger = DoNotMarkBiggerFileSize;
  r.BiggerSize = BiggerFileSize;
  r.BiggerUnit = BiggerFileSizeType;
  r.Older = DoNotMarkOlderFiles;
  r.OlderDate = OlderFilesDate64;
  r.Newer = DoNotMarkNewerFiles;
  r.NewerDate = NewerFilesDate64;
  return r;
}

TQuickCheckCriteria TSettings::QuickCheckCriteria() const {
  // Built the same way as ExcludeRules: the folder, extension and word lists are copied at call
  // time.
  TQuickCheckCriteria c;
  c.Folders = QuickCheckFolders;
  c.Extensions = quick_ext_list_;
  c.NameWords = QuickCheckFileNamesBool;
  c.Words = quick_words_list_;
  c.Smaller = QuickCheckSmallerFiles;
  c.SmallerSize = QuickCheckSmallerFileSize;
  c.SmallerUnit = QuickCheckSmallerFileSizeType;
  c.Bigger = QuickCheckBiggerFiles;
  c.BiggerSize = QuickCheckBiggerFileSize;
  c.BiggerUnit = QuickCheckBiggerFileSizeType;
  c.Older = QuickCheckOlderFiles;
  c.OlderDate = QuickCheckOlderFilesDate64;
  c.Newer = QuickCheckNewerFiles;
  c.NewerDate = QuickCheckNewerFilesDate64;
  return c;
}

bool TSettings::IsExcludedFromAutoCheck(const TDImage& image) const {
  // Each call builds and copies a whole TExcludeRules; a caller testing many images can build
  // ExcludeRules once and call Matches on it for each image.
  return ExcludeRules().Matches(image);
}

bool TSettings::MatchesQuickCheck(const TDImage& image) const {
  // Like IsExcludedFromAutoCheck, this builds a fresh criteria value on every call.
  return QuickCheckCriteria().Matches(image);
}

bool TSettings::CheckAfterScanAction(bool silent, IPowerActions& power,
                                     const ErrorSink& show_error) const {
  const char* failure = nullptr;
  // AfterScan 3 and 6 need the shutdown privilege, 4 needs standby and 5 needs hibernate; every
  // other value needs no check and returns true.
  switch (AfterScan) {
    case 3:
    case 6:
      if (!power.EnableShutdownPrivilege(true)) failure = kNoShutdownRights;
      break;
    case 4:
      if (!power.StandbyAllowed()) failure = kNoStandby;
      break;
    case 5:
      if (!power.HibernateAllowed()) failure = kNoHibernate;
      break;
    default:
      break;
  }
  if (!failure) return true;
  // An empty show_error still yields false, only without a message.
  if (!silent && show_error) show_error(failure);
  return false;
}

bool TSettings::CanDecodeWebP() {
  // No result is cached, so each call runs the probe again.
  return Probe(probe_, &ICodecProbe::CanDecodeWebP);
}
bool TSettings::CanDecodeHEIC() {
  return Probe(probe_, &ICodecProbe::CanDecodeHEIC);
}
bool TSettings::CanDecodeAVIF() {
  return Probe(probe_, &ICodecProbe::CanDecodeAVIF);
}

}  // namespace sorvelin
