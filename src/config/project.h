#pragma once
// The project: the saved form of one result set (the groups with their image records, the scanned
// folders with their flag words, the sample images of an image search, the signature cache's
// name), and the file that holds it.
//
// File layout: a little-endian 32-bit byte count N, then N bytes of UTF-8 text: the marker
// kProjectMarker followed by the XML document, every UTF-16 code unit of which (counted from 1) is
// XOR-ed in its low byte with kProjectKeyOdd at odd and kProjectKeyEven at even positions.
//
// Paths are bytes: a byte of a file name that is not part of valid UTF-8 is carried as the lone
// surrogate U+DC80..U+DCFF (PathToUtf16), which the text holds in the three-byte form UTF-8 would
// give a surrogate. Files whose texts are valid UTF-8 never contain such a form.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dimage.h"
#include "engine/dvezere.h"

namespace sorvelin {

// The format's fixed values. Every project ever written carries them: changing one would make the
// files of earlier versions unreadable.
inline constexpr char kProjectMarker[] = "SVPRJ";
inline constexpr uint8_t kProjectKeyOdd = 0x35;
inline constexpr uint8_t kProjectKeyEven = 0x6A;

// Limits a reader needs to survive damaged or hostile files; the writer refuses a result set beyond
// them, so every file it reports as saved can be opened again.
inline constexpr size_t kMaxProjectBytes = size_t{256} << 20;  // the text after the count
inline constexpr size_t kMaxProjectImages = 2000000;
// Widest and tallest image a project records; a record claiming more (a header no real image has)
// is written with unknown (0) dimensions.
inline constexpr int32_t kMaxProjectImageSide = int32_t{1} << 24;

inline constexpr const char* kUntitledProjectName = "untitled.kvelt";
inline constexpr const char* kAutoSaveProjectName = "AutoSave.kvelt";

// What a project file holds, apart from any engine. Images owns the records Groups lists.
struct TProjectContent {
  std::string CacheName;
  // Files of earlier versions do not say: their results count as visual ones.
  TResultMethod Method;
  TDGroupList Groups;
  TImageList Images;
  std::vector<TFolderEntry> Folders;
  std::vector<std::string> SampleFiles;
};

// The one-line XML document of the engine's result set. process_messages (when set) runs once
// after every 10000 image elements, so that a window stays responsive.
std::string BuildProjectDocument(const std::string& cache_name, const TDVezere& engine,
                                 const std::function<void()>& process_messages = {});
// The file's bytes for a document: count, marker, scrambled text.
std::string EncodeProjectFile(std::string_view document);
// The document from a file's bytes; false with a reason when the count, the marker or the text
// is not sound.
bool DecodeProjectFile(std::string_view bytes, std::string& document, std::string& reason);
// The content of a document; false with a reason when it is not a well-formed project or a value
// is out of range. content is filled only on success.
bool ParseProjectDocument(std::string document, TProjectContent& content, std::string& reason);
// Reads and checks a whole project file; content is filled only on success, error is the text to
// show ("Error while opening <file>" and the reason on a second line).
bool ReadProjectFile(const std::string& file_name, TProjectContent& content, std::string& error);
// Replaces the engine's inputs and result set by the content (as "New Project" followed by a scan
// would leave them: records owned by FImages, each group numbered and its members pointing at it).
void ApplyProjectContent(TProjectContent content, TDVezere& engine);

// Names the current result set and writes it. The window owns one at a time.
class TProject {
 public:
  bool Modified = true;
  std::string FileName = kUntitledProjectName;
  std::string CacheName;
  // Run once after every 10000 images written (the window processes its messages).
  std::function<void()> ProcessMessages;

  // Whether the project was never saved: only the bare name "untitled.kvelt" counts, not a file
  // of that name in some folder.
  bool IsUntitled() const { return FileName == kUntitledProjectName; }

  // Writes the engine's result set to FileName, replacing the file only once the new one is
  // complete. On failure: false and "Error while saving <FileName>\r\n<reason>". Neither the
  // engine nor Modified changes.
  bool Save(const TDVezere& engine, std::string& error) const;
  // FileName := file_name (also when saving then fails), then Save.
  bool SaveAs(const std::string& file_name, const TDVezere& engine, std::string& error);
  // Reads the project file; when it is sound, replaces the engine's result set, FileName and
  // CacheName, and clears Modified. Otherwise false with the error text, nothing changed.
  bool Open(const std::string& file_name, TDVezere& engine, std::string& error);
};

}  // namespace sorvelin
