#pragma once
// A large collection of real-photo records for the comparing-phase benchmarks: windows of the
// photographs that Debian's wallpaper and sample packages install (mate-backgrounds,
// plasma-workspace-wallpapers, lomiri-wallpapers-16.04, forensics-samples-files; see
// bench/corpus/README.md), each window a picture of its own, and 5 % copies of earlier records
// (re-encoded with noise, resized, turned, framed), loaded the way the loading task builds its
// variants (scan_corpus.h). Real photographs spread their low-frequency layout far more than the
// synthetic fields do, which is what the candidate index feeds on.
//
// Made once per (n, seed) and kept as a file of signatures in the given folder, since making
// 100,000 records takes a while; the records read back are those that were made.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/imaging/decoder.h"
#include "scan_corpus.h"

namespace sorvelin::bench {

// The photographs: one file per picture (plasma keeps several sizes of each: the largest).
inline std::vector<std::string> PackagedPhotos() {
  namespace fs = std::filesystem;
  std::vector<std::string> photos;
  auto is_image = [](const fs::path& p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    return ext == ".jpg" || ext == ".jpeg" || ext == ".png";
  };
  auto walk = [&](const fs::path& root, bool recurse) {
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return;
    std::vector<std::string> found;
    auto take = [&](const fs::directory_entry& e) {
      const std::string path = e.path().string();
      if (!e.is_regular_file() || !is_image(e.path())) return;
      if (path.find("/abstract/") != std::string::npos ||
          path.find("/desktop/") != std::string::npos ||
          path.find("screenshot") != std::string::npos ||
          path.find("images_dark") != std::string::npos)
        return;
      found.push_back(path);
    };
    if (recurse)
      for (const auto& e : fs::recursive_directory_iterator(root, ec)) take(e);
    else
      for (const auto& e : fs::directory_iterator(root, ec)) take(e);
    std::sort(found.begin(), found.end());
    photos.insert(photos.end(), found.begin(), found.end());
  };
  walk("/usr/share/backgrounds/mate", true);
  walk("/usr/share/backgrounds", false);  // lomiri
  walk("/usr/share/forensics-samples/original-files", true);
  std::error_code ec;
  if (fs::is_directory("/usr/share/wallpapers", ec)) {
    std::vector<std::string> dirs;
    for (const auto& e : fs::directory_iterator("/usr/share/wallpapers", ec))
      if (e.is_directory()) dirs.push_back(e.path().string());
    std::sort(dirs.begin(), dirs.end());
    for (const auto& dir : dirs) {
      std::string best;
      uintmax_t best_size = 0;
      for (const auto& e : fs::directory_iterator(dir + "/contents/images", ec)) {
        if (!e.is_regular_file() || !is_image(e.path())) continue;
        const uintmax_t size = e.file_size(ec);
        if (size > best_size) best = e.path().string(), best_size = size;
      }
      if (!best.empty()) photos.push_back(best);
    }
  }
  return photos;
}

inline bool SavePhotoRecords(const std::string& path, const TImageList& list) {
  std::vector<uint8_t> out;
  auto put32 = [&](uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
  };
  put32(0x50484f54u);
  put32(static_cast<uint32_t>(list.size()));
  for (const auto& image : list) {
    put32(static_cast<uint32_t>(image->FWidth));
    put32(static_cast<uint32_t>(image->FHeight));
    uint32_t present = 0;
    for (int code = 0; code < kVariantSlots; ++code)
      if (image->Signature(code)) present |= 1u << code;
    put32(present);
    for (int code = 0; code < kVariantSlots; ++code)
      if (image->Signature(code)) image->Signature(code)->SaveToStream(&out);
  }
  std::ofstream f(path + ".part", std::ios::binary);
  f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  f.close();
  return f && std::rename((path + ".part").c_str(), path.c_str()) == 0;
}

inline bool LoadPhotoRecords(const std::string& path, size_t n, int sample_size, TDVezere& e) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::vector<uint8_t> in((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  size_t at = 0;
  auto get32 = [&](uint32_t& v) {
    if (at + 4 > in.size()) return false;
    v = 0;
    for (int k = 0; k < 4; ++k) v |= uint32_t{in[at + static_cast<size_t>(k)]} << (8 * k);
    at += 4;
    return true;
  };
  uint32_t magic = 0, count = 0;
  if (!get32(magic) || magic != 0x50484f54u || !get32(count) || count != n) return false;
  for (uint32_t i = 0; i < count; ++i) {
    TDirEntry entry;
    entry.Name = PhotoName(static_cast<int>(i));
    entry.Size = 3'000'000 + i;
    auto image = TDImage::CreateFromEntry(PhotoFolder(static_cast<int>(i)), entry, sample_size);
    uint32_t w = 0, h = 0, present = 0;
    if (!get32(w) || !get32(h) || !get32(present)) return false;
    image->FWidth = static_cast<int32_t>(w);
    image->FHeight = static_cast<int32_t>(h);
    for (int code = 0; code < kVariantSlots; ++code) {
      if (!(present >> code & 1u)) continue;
      auto sig = std::make_unique<TSignature>(sample_size);
      size_t used = 0;
      if (!sig->LoadFromStream(in.data() + at, in.size() - at, &used)) return false;
      at += used;
      *image->SignatureSlot(code) = std::move(sig);
    }
    e.FImages.push_back(std::move(image));
  }
  e.FFileCount = static_cast<int32_t>(e.FImages.size());
  return true;
}

// Adds n real-photo records to the engine (from folder/photos-<n>-<seed>.sig when it is there,
// else made and saved there). Returns the number of copies among them, -1 when no photograph
// is installed.
inline int AddPhotoRecords(TDVezere& e, int n, uint64_t seed, int sample_size,
                           const std::string& folder) {
  const std::string file =
      folder + "/photos-" + std::to_string(n) + "-" + std::to_string(seed) + ".sig";
  Rng rng(seed);
  const int copies_wanted = n / 20;
  if (LoadPhotoRecords(file, static_cast<size_t>(n), sample_size, e)) return copies_wanted;
  e.FImages.clear();
  std::vector<imaging::Bitmap> photos;
  for (const std::string& path : PackagedPhotos()) {
    const auto* decoder = imaging::DecoderForPath(path);
    imaging::Bitmap b;
    imaging::DecodeRequest request;
    request.min_width = request.min_height = 480;
    if (!decoder || decoder->Decode(path, request, b).status != imaging::DecodeStatus::Ok) continue;
    // At most 1200 pixels on the long side: windows of it still have detail to spare.
    const double scale = std::min(1.0, 1200.0 / std::max(b.width(), b.height()));
    if (scale < 1)
      imaging::Resample(b, b, std::max(1, static_cast<int>(b.width() * scale)),
                        std::max(1, static_cast<int>(b.height() * scale)), imaging::rfLanczos3);
    if (b.width() >= 320 && b.height() >= 240) photos.push_back(std::move(b));
  }
  if (photos.empty()) return -1;
  std::fprintf(stderr, "making %d photo records from %zu photographs\n", n, photos.size());
  // Which records are copies, and of which earlier record.
  std::vector<imaging::Rect> windows;
  std::vector<int> photo_of;
  std::vector<CopyKind> kind(static_cast<size_t>(n), CopyKind::kOriginal);
  for (int k = 0; k < copies_wanted; ++k) {
    const int at = rng.Int(1, n - 1);
    static constexpr CopyKind kCopies[] = {CopyKind::kReencoded, CopyKind::kResized,
                                           CopyKind::kTurned, CopyKind::kFramed};
    kind[static_cast<size_t>(at)] = kCopies[rng.Int(0, 3)];
  }
  LoaderScratch scratch;
  imaging::Bitmap window, working;
  for (int i = 0; i < n; ++i) {
    int p;
    imaging::Rect r;
    const bool copy = kind[static_cast<size_t>(i)] != CopyKind::kOriginal;
    if (copy) {
      const int of = rng.Int(0, i - 1);
      p = photo_of[static_cast<size_t>(of)];
      r = windows[static_cast<size_t>(of)];
    } else {
      p = rng.Int(0, static_cast<int>(photos.size()) - 1);
      const imaging::Bitmap& photo = photos[static_cast<size_t>(p)];
      // A window of 12 % to 60 % of each side, landscape or portrait.
      const double sw = rng.Uniform(0.12, 0.6), sh = rng.Uniform(0.12, 0.6);
      const int w = std::max(48, static_cast<int>(sw * photo.width()));
      const int h = std::max(48, static_cast<int>(sh * photo.height()));
      r.left = rng.Int(0, photo.width() - w);
      r.top = rng.Int(0, photo.height() - h);
      r.right = r.left + w - 1;
      r.bottom = r.top + h - 1;
    }
    photo_of.push_back(p);
    windows.push_back(r);
    imaging::Crop(photos[static_cast<size_t>(p)], r, window);
    // The reduced decode: about 160 pixels on the long side (120 for a resized copy).
    const CopyKind k = kind[static_cast<size_t>(i)];
    const int edge = k == CopyKind::kResized ? 120 : 160;
    const double s = static_cast<double>(edge) / std::max(window.width(), window.height());
    const int w = std::max(8, static_cast<int>(window.width() * s));
    const int h = std::max(8, static_cast<int>(window.height() * s));
    if (k == CopyKind::kFramed) {
      working.Resize(w, h);
      working.Fill(imaging::RGB{250, 250, 250});
      imaging::Bitmap inner;
      imaging::Resample(window, inner, w - 24, h - 24, imaging::rfLanczos3);
      for (int y = 0; y < inner.height(); ++y)
        for (int x = 0; x < inner.width(); ++x)
          working.set_pixel(x + 12, y + 12, inner.pixel(x, y));
    } else {
      imaging::Resample(window, working, w, h, imaging::rfLanczos3);
    }
    if (k == CopyKind::kReencoded) {
      Rng noise(seed + static_cast<uint64_t>(i));
      for (int y = 0; y < working.height(); ++y) {
        uint8_t* px = working.row(y);
        for (int x = 0; x < 3 * working.width(); ++x) {
          const int v = px[x] + 6 + static_cast<int>(noise.Next() % 9) - 4;
          px[x] = static_cast<uint8_t>(std::clamp(v, 0, 255));
        }
      }
    }
    if (k == CopyKind::kTurned) imaging::RotateQuarterTurns(working, 1);
    TDirEntry entry;
    entry.Name = PhotoName(i);
    entry.Size = 3'000'000 + i;
    auto image = TDImage::CreateFromEntry(PhotoFolder(i), entry, sample_size);
    FillLikeLoader(*image, working, sample_size, kDefaultVariants, scratch);
    e.FImages.push_back(std::move(image));
  }
  e.FFileCount = static_cast<int32_t>(e.FImages.size());
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (!SavePhotoRecords(file, e.FImages))
    std::fprintf(stderr, "could not keep the records in %s\n", file.c_str());
  return copies_wanted;
}

}  // namespace sorvelin::bench
