/*
 * Implements the plumbing the format decoders share. ByteSource reads either a regular file it
 * opened through stdio or caller memory with its own position. RowSink collects decoded rows
 * straight into the output bitmap, or into per-block sums that Finish averages. Scratch bounds
 * memory per thread and MemoryShare bounds it across the process, through a mutex and a condition
 * variable. SourceDecoder wraps a subclass's InfoFrom and DecodeFrom with file opening, exception
 * catching and the rule that out is empty on failure.
 */
#include "engine/imaging/decoder_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace sorvelin::imaging {

ByteSource::~ByteSource() {
  if (file_) fclose(file_);
}

DecodeStatus ByteSource::OpenFile(const std::string& path) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer forever.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return DecodeStatus::AccessDenied;
  struct stat st {};
  // The type is checked on the open descriptor rather than the path, so the file tested is the one
  // that will be read.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return DecodeStatus::AccessDenied;
  }
  // Blocking mode is restored once the file is known to be regular, so stdio sees ordinary reads;
  // a failing F_GETFL leaves the flags as they are.
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // On success the FILE owns fd, and the destructor's fclose closes both; only a failed fdopen
  // needs close by hand.
  file_ = fdopen(fd, "rb");
  if (!file_) {
    close(fd);
    return DecodeStatus::AccessDenied;
  }
  // The size is taken at open time; ReadPrefix copes with a file that shrinks later.
  size_ = st.st_size;
  return DecodeStatus::Ok;
}

void ByteSource::SetMemory(const void* data, size_t size) {
  memory_ = static_cast<const uint8_t*>(data);
  // A null data pointer gives an empty source whatever size says, so Read returns 0 at once.
  size_ = data ? static_cast<int64_t>(size) : 0;
  pos_ = 0;
}

size_t ByteSource::Read(void* dst, size_t n) {
  if (file_) return fread(dst, 1, n, file_);
  if (n == 0 || pos_ >= size_) return 0;
  // Clamps to the bytes left: asking for 10 at pos_ 95 of 100 copies 5 and leaves pos_ at 100.
  size_t take = std::min<int64_t>(static_cast<int64_t>(n), size_ - pos_);
  memcpy(dst, memory_ + pos_, take);
  pos_ += static_cast<int64_t>(take);
  return take;
}

bool ByteSource::Seek(int64_t pos) {
  if (pos < 0) return false;
  if (file_) return fseeko(file_, pos, SEEK_SET) == 0;
  // Memory input may seek to exactly size_ but not past it; file input leaves the range to fseeko.
  if (pos > size_) return false;
  pos_ = pos;
  return true;
}

int64_t ByteSource::Tell() const {
  return file_ ? ftello(file_) : pos_;
}

bool ByteSource::ReadPrefix(std::vector<uint8_t>& buf, int64_t max_bytes) {
  // A negative max_bytes takes the whole size recorded at open; otherwise the smaller of the two.
  int64_t want = max_bytes < 0 ? size_ : std::min(size_, max_bytes);
  if (!Seek(0)) return false;
  buf.resize(static_cast<size_t>(want));
  size_t got = want > 0 ? Read(buf.data(), buf.size()) : 0;
  // A file that shrank since it was opened yields what is left; a read error fails.
  if (file_ && got < buf.size() && ferror(file_)) return false;
  buf.resize(got);
  return true;
}

bool FitsPixelBound(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0) return false;
  if (width > kMaxDecodePixels || height > kMaxDecodePixels) return false;
  // Each side is already at most 2^28, so the product is at most 2^56 and cannot overflow int64.
  return width * height <= kMaxDecodePixels;
}

int CoveringReduction(int width, int height, int min_width, int min_height, int max_shift) {
  // 0 asks for the full size in that direction.
  int need_w = min_width > 0 ? std::min(min_width, width) : width;
  int need_h = min_height > 0 ? std::min(min_height, height) : height;
  int shift = 0;
  // Halves again while the rounded-up size still covers the need; the cap of 30 keeps the shift
  // inside an int. Example: 4000 x 3000 asked for 500 x 400 with max_shift 3 gives 2 (1000 x 750),
  // because shift 3 gives 500 x 375, which is too short.
  while (shift < max_shift && shift < 30) {
    int next = shift + 1;
    int64_t w = (int64_t{width} + (int64_t{1} << next) - 1) >> next;
    int64_t h = (int64_t{height} + (int64_t{1} << next) - 1) >> next;
    if (w < need_w || h < need_h) break;
    shift = next;
  }
  return shift;
}

std::string LowerExtension(const std::string& path) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder name ("a.b/c"), so such a path has no
  // extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

namespace {
// Above this a scratch buffer is returned to the system after use.
constexpr size_t kKeepScratchBytes = size_t{64} << 20;

std::vector<uint8_t>& ScratchSlot(Scratch::Slot slot) {
  // Each thread has its own slots, so workers never share a buffer. Two guards for the same slot
  // on one thread refer to the same vector.
  thread_local std::array<std::vector<uint8_t>, Scratch::kSlotCount> slots;
  return slots[slot];
}
}  // namespace

Scratch::Scratch(Slot slot) : buf_(ScratchSlot(slot)) {}

Scratch::~Scratch() {
  // Swapping with an empty vector releases the capacity; buffers up to 64 MiB stay for the next
  // image.
  if (buf_.capacity() > kKeepScratchBytes) std::vector<uint8_t>().swap(buf_);
}

void CompositeRowOnWhite(const uint8_t* rgba, uint8_t* rgb, int width) {
  for (int x = 0; x < width; ++x, rgba += 4, rgb += 3) {
    // Division by 255 rounded to nearest: c = 200 and a = 128 give (25600 + 32385 + 127) / 255 =
    // 227.
    unsigned a = rgba[3], w = 255u * (255u - a);
    rgb[0] = static_cast<uint8_t>((rgba[0] * a + w + 127) / 255);
    rgb[1] = static_cast<uint8_t>((rgba[1] * a + w + 127) / 255);
    rgb[2] = static_cast<uint8_t>((rgba[2] * a + w + 127) / 255);
  }
}

void CompositePremultipliedRowOnWhite(const uint8_t* rgba, uint8_t* rgb, int width) {
  for (int x = 0; x < width; ++x, rgba += 4, rgb += 3) {
    // A channel above its alpha would exceed 255 after adding the background, so min clamps it.
    unsigned back = 255u - rgba[3];
    rgb[0] = static_cast<uint8_t>(std::min(255u, rgba[0] + back));
    rgb[1] = static_cast<uint8_t>(std::min(255u, rgba[1] + back));
    rgb[2] = static_cast<uint8_t>(std::min(255u, rgba[2] + back));
  }
}

namespace {
std::mutex share_lock;
std::condition_variable share_released;
// The total held by all live MemoryShares; it is read and changed only under share_lock.
int64_t shared_bytes = 0;
}  // namespace

MemoryShare::MemoryShare(int64_t bytes) {
  // Nothing to reserve, so the share succeeds without touching the shared total.
  if (bytes <= 0) {
    ok_ = true;
    return;
  }
  // A request above the whole budget could never fit, so it is refused at once instead of waiting.
  // ok_ stays false and bytes_ stays 0, so the destructor releases nothing.
  if (bytes > kBudgetBytes) return;
  std::unique_lock<std::mutex> lock(share_lock);
  // Waits until the request fits in what is left: with 400 MiB held, a 200 MiB request blocks
  // until at least 88 MiB is released.
  share_released.wait(lock, [&] { return shared_bytes + bytes <= kBudgetBytes; });
  shared_bytes += bytes;
  bytes_ = bytes;
  ok_ = true;
}

MemoryShare::~MemoryShare() {
  if (bytes_ <= 0) return;
  {
    std::lock_guard<std::mutex> lock(share_lock);
    shared_bytes -= bytes_;
  }
  // Wakes every waiter, since any of them whose request now fits may go on.
  share_released.notify_all();
}

// Example: 8000 x 6000 (48M pixels) asked for 500 x 500 gives cover = min(16, 12) = 12. f = 7 is
// the first factor with 1143 x 858 ≤ 2^20, so the factor is 7.
int SinkFactor(int width, int height, const DecodeRequest& request) {
  if (width <= 0 || height <= 0 || int64_t{width} * height <= kReduceAbovePixels) return 1;
  // A 0 minimum asks for the full size in that direction, and the factor is the same for both.
  if (request.min_width <= 0 || request.min_height <= 0) return 1;
  // The largest factor that still covers the request ...
  const int cover = std::min(width / request.min_width, height / request.min_height);
  // ... and the smallest one that brings the picture within kReducedPixels.
  int f = 1;
  while (int64_t{(width + f - 1) / f} * ((height + f - 1) / f) > kReducedPixels) ++f;
  // Counts are 16-bit: a block holds at most 255 x 255 pixels.
  return std::clamp(std::min(f, cover), 1, 255);
}

RowSink::RowSink(int width, int height, const DecodeRequest& request, Bitmap& out)
    : width_(width), height_(height), out_(out) {
  factor_ = SinkFactor(width, height, request);
  // Rounding up gives partly covered edge blocks their own output pixel: 8000 columns at factor 7
  // give 1143.
  out_w_ = (width + factor_ - 1) / factor_;
  out_h_ = (height + factor_ - 1) / factor_;
  if (factor_ > 1) {
    const size_t n = static_cast<size_t>(out_w_) * out_h_;
    // uint32 sums hold a full block: 255 x 255 pixels of value 255 total 16,581,375.
    sums_.assign(n * 3, 0);
    counts_.assign(n, 0);
    out_.Clear();
  } else if (int64_t{width} * height <= kReduceAbovePixels) {
    Grow(height);
  } else {
    filled_.assign(static_cast<size_t>(height), 0);
    out_.Clear();
  }
}

void RowSink::Grow(int rows) {
  // The width never changes, so earlier rows keep their offsets, and Bitmap::Resize only grows its
  // buffer, so their bytes survive.
  rows = std::min(rows, height_);
  if (rows <= allocated_rows_) return;
  out_.Resize(width_, rows);
  allocated_rows_ = rows;
}

uint8_t* RowSink::DirectRow(int y) {
  if (factor_ > 1 || y < 0 || y >= height_) return nullptr;
  // Doubling, from at least 64 rows, keeps a top-down decode to about log2(height) reallocations.
  if (y >= allocated_rows_) Grow(std::max({y + 1, allocated_rows_ * 2, 64}));
  // filled_ is empty for a small picture, which was allocated whole in the constructor.
  if (!filled_.empty()) filled_[y] = 1;
  return out_.row(y);
}

void RowSink::Put(int y, const uint8_t* rgb, int x0, int step, int count) {
  if (y < 0 || y >= height_ || x0 < 0 || step < 1) return;
  if (count < 0) count = width_;
  // Limits count to the columns that exist from x0 by step: width 10, x0 3 and step 2 allow (10 -
  // 3 + 1) / 2 = 4 pixels (3, 5, 7, 9).
  count = std::min<int64_t>(count, (int64_t{width_} - x0 + step - 1) / step);
  if (factor_ == 1) {
    uint8_t* dst = DirectRow(y);
    if (!dst) return;
    if (step == 1) {
      std::memcpy(dst + size_t{3} * x0, rgb, size_t{3} * count);
      return;
    }
    for (int i = 0, x = x0; i < count; ++i, x += step, rgb += 3)
      std::memcpy(dst + size_t{3} * x, rgb, 3);
    return;
  }
  // Input pixel (x, y) adds to output pixel (x / factor_, y / factor_).
  const size_t base = static_cast<size_t>(y / factor_) * out_w_;
  for (int i = 0, x = x0; i < count; ++i, x += step, rgb += 3) {
    const size_t at = base + static_cast<size_t>(x / factor_);
    uint32_t* sum = &sums_[at * 3];
    sum[0] += rgb[0], sum[1] += rgb[1], sum[2] += rgb[2];
    ++counts_[at];
  }
}

void RowSink::PutRgba(int y, const uint8_t* rgba, bool premultiplied) {
  // At full size the conversion writes straight into the bitmap row. When reducing, or when y is
  // out of range, it goes through row_ and Put, which drops a bad y.
  uint8_t* direct = factor_ == 1 ? DirectRow(y) : nullptr;
  uint8_t* rgb = direct;
  if (!rgb) {
    row_.resize(size_t{3} * width_);
    rgb = row_.data();
  }
  if (premultiplied)
    CompositePremultipliedRowOnWhite(rgba, rgb, width_);
  else
    CompositeRowOnWhite(rgba, rgb, width_);
  if (!direct) Put(y, rgb);
}

void RowSink::Finish() {
  if (factor_ == 1) {
    // Allocates every row, so a picture whose data stopped early still has its full size.
    Grow(height_);
    // Rows of a large picture that never arrived are white, like any area no pixel covers.
    for (size_t y = 0; y < filled_.size(); ++y)
      if (!filled_[y]) std::memset(out_.row(static_cast<int>(y)), 255, out_.stride());
    return;
  }
  out_.Resize(out_w_, out_h_);
  for (int y = 0; y < out_h_; ++y) {
    uint8_t* p = out_.row(y);
    const size_t base = static_cast<size_t>(y) * out_w_;
    for (int x = 0; x < out_w_; ++x, p += 3) {
      const uint32_t n = counts_[base + x];
      const uint32_t* sum = &sums_[(base + x) * 3];
      if (n == 0) {
        p[0] = p[1] = p[2] = 255;
      } else {
        // Rounded mean: a sum of 1000 over 3 pixels gives (1000 + 1) / 3 = 333.
        p[0] = static_cast<uint8_t>((sum[0] + n / 2) / n);
        p[1] = static_cast<uint8_t>((sum[1] + n / 2) / n);
        p[2] = static_cast<uint8_t>((sum[2] + n / 2) / n);
      }
    }
  }
}

namespace {
DecodeResult Checked(DecodeResult r, Bitmap& out) {
  // Ok without pixels becomes Corrupt, and any failure clears out, so callers see pixels only with
  // Ok.
  if (r.status == DecodeStatus::Ok && out.empty()) r.status = DecodeStatus::Corrupt;
  if (r.status != DecodeStatus::Ok) out.Clear();
  return r;
}
}  // namespace

DecodeResult SourceDecoder::ReadInfo(const std::string& path) const {
  ByteSource src;
  DecodeResult r;
  r.status = src.OpenFile(path);
  if (r.status != DecodeStatus::Ok) return r;
  // Any exception from the subclass becomes a default DecodeResult, whose status is Corrupt.
  try {
    r = InfoFrom(src, &path);
  } catch (...) {
    r = DecodeResult{};
  }
  // Ok with a non-positive dimension does not describe a usable image.
  if (r.status == DecodeStatus::Ok && (r.full_width <= 0 || r.full_height <= 0))
    r.status = DecodeStatus::Corrupt;
  return r;
}

DecodeResult SourceDecoder::Decode(const std::string& path, const DecodeRequest& request,
                                   Bitmap& out) const {
  ByteSource src;
  DecodeStatus status = src.OpenFile(path);
  if (status != DecodeStatus::Ok) return Failed(status, out);
  // A decode reads the file through; the decoders ask for a few KiB at a time, so one system
  // call per 64 KiB instead of per request. (Reading a header alone keeps the small buffer.)
  setvbuf(src.file(), nullptr, _IOFBF, 1 << 16);
  try {
    return Checked(DecodeFrom(src, &path, request, out), out);
  } catch (...) {
    return Failed(DecodeStatus::Corrupt, out);
  }
}

DecodeResult SourceDecoder::DecodeBuffer(const void* data, size_t size,
                                         const DecodeRequest& request, Bitmap& out) const {
  ByteSource src;
  // No file is involved; the subclass gets a null path and reads only the caller's bytes.
  src.SetMemory(data, size);
  try {
    return Checked(DecodeFrom(src, nullptr, request, out), out);
  } catch (...) {
    return Failed(DecodeStatus::Corrupt, out);
  }
}

}  // namespace sorvelin::imaging
