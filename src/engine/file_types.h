#pragma once
// The searchable file types: one bit of TFileTypes and one bool key in the "Settings" section
// each. The bit number is also the type's row in the options dialog's list.
#include <bitset>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace sorvelin {

enum TFileType : int {
  itJPEG = 0,
  itGIF = 1,
  itPNG = 2,
  itTIF = 3,
  itJP2 = 4,
  itTGA = 5,
  itPCX = 6,
  itBMP = 7,
  itWMF = 8,
  itEMF = 9,
  itICO = 10,
  itCUR = 11,
  itWBMP = 12,
  itPXM = 13,
  itPSD = 14,
  itRAW = 15,
  itDCM = 16,
  itHDP = 17,
  itWEBP = 18,
  itHEIC = 19,
  itAVIF = 20,
};

inline constexpr std::size_t kFileTypeCount = 21;

using TFileTypes = std::bitset<kFileTypeCount>;

struct TFileTypeInfo {
  TFileType type;
  const char* key;    // the bool key in "Settings", also the type's name ("itJPEG")
  const char* label;  // the text of the options dialog's list
  std::span<const char* const> masks;  // lower-case wildcard masks ("*.jpg")
};

// Every type, in the table's row order: by bit number, except that DICOM (bit 16) comes last.
std::span<const TFileTypeInfo> FileTypeTable();

// The table row of one type.
const TFileTypeInfo& FileTypeInfo(TFileType type);

// Every extension of the table, whether its type is searched or not, lower case without the dot
// ("jpg", "gif", ...): what counts as a picture beside a sidecar.
std::vector<std::string> PictureExtensions();

}  // namespace sorvelin
