/*
 * Holds the fixed table of searchable file types, which gives each type its settings key, its
 * dialog label and its lower-case wildcard masks. FileTypeTable hands out the whole table,
 * FileTypeInfo looks up one row by its type, and PictureExtensions flattens every mask of every
 * row into bare extensions.
 */
#include "engine/file_types.h"

#include <array>

namespace sorvelin {

namespace {

constexpr const char* kJpeg[] = {"*.jpg", "*.jpeg", "*.jpe", "*.jif", "*.jfif"};
constexpr const char* kGif[] = {"*.gif"};
constexpr const char* kPng[] = {"*.png"};
constexpr const char* kTif[] = {"*.tif", "*.tiff", "*.fax", "*.g3n", "*.g3f", "*.xif"};
constexpr const char* kJp2[] = {"*.jp2", "*.j2k", "*.jpc", "*.j2c"};
constexpr const char* kTga[] = {"*.tga", "*.targa", "*.vda", "*.icb", "*.vst", "*.pix"};
constexpr const char* kPcx[] = {"*.pcx"};
constexpr const char* kBmp[] = {"*.bmp", "*.dib", "*.rle"};
constexpr const char* kWmf[] = {"*.wmf"};
constexpr const char* kEmf[] = {"*.emf"};
constexpr const char* kIco[] = {"*.ico"};
constexpr const char* kCur[] = {"*.cur"};
constexpr const char* kWbmp[] = {"*.wbmp"};
constexpr const char* kPxm[] = {"*.pxm", "*.ppm", "*.pgm", "*.pbm"};
constexpr const char* kPsd[] = {"*.psd"};
// All camera raw formats share one type, so these masks are searched or skipped together.
constexpr const char* kRaw[] = {
    "*.crw", "*.cr2", "*.nef", "*.raw", "*.pef", "*.raf", "*.x3f", "*.bay", "*.orf", "*.srf",
    "*.mrw", "*.dcr", "*.sr2", "*.dng", "*.erf", "*.mef", "*.arw", "*.rw2", "*.kdc", "*.srw",
    "*.3fr", "*.k25", "*.cam", "*.nrw", "*.mos", "*.dc2", "*.rw1", "*.rwl", "*.ari", "*.iiq",
    "*.cr3", "*.fff", "*.cap", "*.eip", "*.dcs", "*.drf", "*.ptx", "*.pxn", "*.mdc", "*.obm"};
constexpr const char* kHdp[] = {"*.hdp", "*.wdp", "*.jxr"};
constexpr const char* kWebp[] = {"*.webp"};
constexpr const char* kHeic[] = {"*.heic", "*.heif", "*.hif"};
constexpr const char* kAvif[] = {"*.avif"};
constexpr const char* kDcm[] = {"*.dcm", "*.dicom", "*.dic", "*.v2"};

// Each of the 21 types has one row. Rows follow bit order except that itDCM, bit 16, comes last,
// so a row's position is not its type value.
const std::array<TFileTypeInfo, kFileTypeCount> kTable = {{
    {itJPEG, "itJPEG", "JPEG Bitmap (*.jpg;*.jpeg;*.jpe;...)", kJpeg},
    {itGIF, "itGIF", "Compuserve Bitmap (*.gif)", kGif},
    {itPNG, "itPNG", "Portable Network Graphics (*.png)", kPng},
    {itTIF, "itTIF", "TIFF Bitmap (*.tif;*.tiff;*.fax;...)", kTif},
    {itJP2, "itJP2", "JPEG2000 Files (*.jp2;*.j2k;*.jpc;...)", kJp2},
    {itTGA, "itTGA", "Targa (*.tga;*.targa;...)", kTga},
    {itPCX, "itPCX", "Paintbrush (*.pcx)", kPcx},
    {itBMP, "itBMP", "Windows Bitmap (*.bmp;*.dib;*.rle)", kBmp},
    {itWMF, "itWMF", "Windows Metafile (*.wmf)", kWmf},
    {itEMF, "itEMF", "Enhanced Windows Metafile (*.emf)", kEmf},
    {itICO, "itICO", "Windows Icon (*.ico)", kIco},
    {itCUR, "itCUR", "Windows Cursor (*.cur)", kCur},
    {itWBMP, "itWBMP", "Wireless Bitmap (*.wbmp)", kWbmp},
    {itPXM, "itPXM", "Portable Pixmap (*.pxm;*.ppm;...)", kPxm},
    {itPSD, "itPSD", "Adobe Photoshop Files (*.psd)", kPsd},
    {itRAW, "itRAW", "Camera RAW (*.raw, ...)", kRaw},
    {itHDP, "itHDP", "HDPhoto Files (*.hdp; *.wdp; *.jxr)", kHdp},
    {itWEBP, "itWEBP", "WebP Files (*.webp)", kWebp},
    {itHEIC, "itHEIC", "HEIC Files (*.heic; *.heif)", kHeic},
    {itAVIF, "itAVIF", "AV1 Image File Format (*.avif)", kAvif},
    {itDCM, "itDCM", "DICOM Files (*.dcm;*.dicom;...)", kDcm},
}};

}  // namespace

std::span<const TFileTypeInfo> FileTypeTable() {
  // The span views the static array itself, so it stays valid for the whole run.
  return kTable;
}

std::vector<std::string> PictureExtensions() {
  std::vector<std::string> exts;
  for (const auto& row : kTable)
    for (const char* mask : row.masks) exts.emplace_back(std::string(mask).substr(2));
  return exts;
}

const TFileTypeInfo& FileTypeInfo(TFileType type) {
  // A linear scan matches on the type field, because the DICOM row breaks the link between row
  // index and type value.
  for (const auto& row : kTable)
    if (row.type == type) return row;
  // A type with no row gets the JPEG row instead of a failure.
  return kTable[0];
}

}  // namespace sorvelin
