#pragma once
// Plumbing the format decoders share: one input abstraction over a file or a caller's memory, the
// pixel bound, the reduction choice, per-thread scratch buffers and alpha compositing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/imaging/decoder.h"

namespace sorvelin::imaging {

// A decoder's input: a file it opened itself, or memory owned by the caller. Libraries with their
// own stdio or memory readers take file() or memory(); the others read through Read/Seek.
class ByteSource {
 public:
  ByteSource() = default;
  ~ByteSource();
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  // Opens a regular file for reading. AccessDenied when it cannot be opened or is not a regular
  // file (a directory, a pipe or a device named like an image); never blocks on a pipe.
  DecodeStatus OpenFile(const std::string& path);
  void SetMemory(const void* data, size_t size);

  bool is_file() const { return file_ != nullptr; }
  FILE* file() const { return file_; }
  const uint8_t* memory() const { return memory_; }
  int64_t size() const { return size_; }

  size_t Read(void* dst, size_t n);
  bool Seek(int64_t pos);
  int64_t Tell() const;
  // Reads from the start into buf, at most max_bytes (all when negative). False on a read error.
  bool ReadPrefix(std::vector<uint8_t>& buf, int64_t max_bytes = -1);

 private:
  FILE* file_ = nullptr;
  const uint8_t* memory_ = nullptr;
  int64_t size_ = 0;
  int64_t pos_ = 0;  // memory only
};

// True when a w x h output is positive and within kMaxDecodePixels.
bool FitsPixelBound(int64_t width, int64_t height);

// The largest power-of-two reduction (0..max_shift) whose output, ceil(size / 2^shift), still
// covers the request in both directions. A request larger than the image, or 0, asks for the full
// size in that direction.
int CoveringReduction(int width, int height, int min_width, int min_height, int max_shift);

// The extension of a file name, lower case, with its dot (".jpg"); empty when it has none.
std::string LowerExtension(const std::string& path);

// A buffer kept per thread and per slot, grown on demand and reused by the next image decoded on
// that thread. Buffers above a threshold are freed when the guard goes away, so one huge image
// does not pin its memory on a worker for the rest of the scan.
class Scratch {
 public:
  enum Slot { kInput, kPixels, kSlotCount };
  explicit Scratch(Slot slot);
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::vector<uint8_t>& bytes() { return buf_; }
  uint8_t* Get(size_t n) {
    if (buf_.size() < n) buf_.resize(n);
    return buf_.data();
  }

 private:
  std::vector<uint8_t>& buf_;
};

// Pictures above this many pixels are reduced while they are decoded, when the request allows it:
// their full-size bitmap would cost one worker more memory than a scan can afford for each of
// them (a 16384 x 16384 picture is 805 MB as RGB).
inline constexpr int64_t kReduceAbovePixels = int64_t{1} << 24;
// The size such a picture is reduced to, at most, unless the request asks for more.
inline constexpr int64_t kReducedPixels = int64_t{1} << 20;

// Takes a picture row by row, in any order and any subset of pixels, and keeps it in out: at full
// size, or for a large picture reduced by an integer factor with each output pixel the mean of
// the block of input pixels it covers (never below the request). The full-size bitmap of a large
// picture grows with the rows that actually arrive, so a header that announces more than its data
// holds costs no more than the data.
class RowSink {
 public:
  RowSink(int width, int height, const DecodeRequest& request, Bitmap& out);
  RowSink(const RowSink&) = delete;
  RowSink& operator=(const RowSink&) = delete;

  int factor() const { return factor_; }
  // The row's memory in the full-size bitmap to decode into directly; null when reducing.
  uint8_t* DirectRow(int y);
  // count RGB pixels of row y, at columns x0, x0 + step, ...
  void Put(int y, const uint8_t* rgb, int x0 = 0, int step = 1, int count = -1);
  // Puts a whole row of straight (Composite) or premultiplied RGBA.
  void PutRgba(int y, const uint8_t* rgba, bool premultiplied = false);
  // Completes out; pixels no row reached are white.
  void Finish();

 private:
  void Grow(int rows);
  int width_, height_, factor_ = 1;
  int out_w_ = 0, out_h_ = 0;
  int allocated_rows_ = 0;
  Bitmap& out_;
  std::vector<uint32_t> sums_;    // reducing: three per output pixel
  std::vector<uint16_t> counts_;  // reducing: input pixels per output pixel so far
  std::vector<uint8_t> row_;      // PutRgba's conversion
  std::vector<uint8_t> filled_;   // full size: rows that arrived
};

// The reduction factor RowSink applies to a width x height picture for the request.
int SinkFactor(int width, int height, const DecodeRequest& request);

// A share of a process-wide budget for the buffers a library allocates at the full declared size
// of a picture, which no reduction avoids (a lossless WebP's pixel plane, for one). Holding it
// blocks other decodes that want more than what is left until it is released, so however many
// workers decode such pictures at once, together they stay within the budget; a picture that
// needs more than the whole budget is refused (ok() false).
class MemoryShare {
 public:
  static constexpr int64_t kBudgetBytes = int64_t{512} << 20;
  explicit MemoryShare(int64_t bytes);
  ~MemoryShare();
  MemoryShare(const MemoryShare&) = delete;
  MemoryShare& operator=(const MemoryShare&) = delete;
  bool ok() const { return ok_; }

 private:
  int64_t bytes_ = 0;
  bool ok_ = false;
};

// Pixels with alpha are shown on white, the colour the rest of the program fills empty areas with.
// Straight (unassociated) alpha: c * a + 255 * (1 - a).
void CompositeRowOnWhite(const uint8_t* rgba, uint8_t* rgb, int width);
// Premultiplied alpha: c + (255 - a).
void CompositePremultipliedRowOnWhite(const uint8_t* rgba, uint8_t* rgb, int width);

// A decoder written once over ByteSource: the base opens the file, maps a file that cannot be
// opened to AccessDenied, turns any escaping exception (out of memory for a bitmap, a library's
// C++ error) into Corrupt and keeps the rule that out is empty unless the status is Ok.
class SourceDecoder : public ImageDecoder {
 public:
  DecodeResult ReadInfo(const std::string& path) const final;
  DecodeResult Decode(const std::string& path, const DecodeRequest& request,
                      Bitmap& out) const final;
  DecodeResult DecodeBuffer(const void* data, size_t size, const DecodeRequest& request,
                            Bitmap& out) const final;

 protected:
  // path is the file's name, or null for memory input.
  virtual DecodeResult InfoFrom(ByteSource& src, const std::string* path) const = 0;
  virtual DecodeResult DecodeFrom(ByteSource& src, const std::string* path,
                                  const DecodeRequest& request, Bitmap& out) const = 0;
};

inline DecodeResult Failed(DecodeStatus status, Bitmap& out) {
  out.Clear();
  DecodeResult r;
  r.status = status;
  return r;
}

}  // namespace sorvelin::imaging
