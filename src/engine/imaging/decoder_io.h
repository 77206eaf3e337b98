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
  // The whole input as one block: the caller's memory, or the file read into buf.
  bool Contiguous(std::vector<uint8_t>& buf, const uint8_t** data, size_t* size);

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
