#include "config/project.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <pugixml.hpp>
#include <stdexcept>
#include <unordered_set>

#include "app/log.h"
#include "app/paths.h"
#include "app/text_utils.h"
#include "engine/batch_result.h"

namespace sorvelin {

namespace {

constexpr size_t kMarkerLength = sizeof(kProjectMarker) - 1;
static_assert(kMarkerLength == 5);

// The key of the code unit at a 1-based position of the document.
constexpr char16_t KeyAt(size_t position) {
  return position % 2 == 1 ? kProjectKeyOdd : kProjectKeyEven;
}

void AppendEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '"':
        out += "&quot;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
}

// General format, at most 15 significant digits, "." whatever the locale: 1 -> "1",
// 0.95f -> "0.949999988079071".
void AppendSimilarity(std::string& out, float value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), static_cast<double>(value),
                                    std::chars_format::general, 15);
  out.append(buffer, result.ptr);
}

// The low and the high 32-bit halves, each as a signed number.
void AppendFileTime(std::string& out, TFileTime time) {
  out += std::to_string(static_cast<int32_t>(static_cast<uint32_t>(time & 0xFFFFFFFFu)));
  out += ',';
  out += std::to_string(static_cast<int32_t>(static_cast<uint32_t>(time >> 32)));
}

void AppendAttribute(std::string& out, const char* name, std::string_view value) {
  out += name;
  out += "=\"";
  out += value;
  out += "\" ";
}

// A dimension the reader accepts: what a header claimed beyond any real image is unknown.
int32_t WrittenSide(int32_t side) {
  return side >= 0 && side <= kMaxProjectImageSide ? side : 0;
}

// A similarity the reader accepts: correlations lie in [-1, 1].
float WrittenSimilarity(float value) {
  return std::isnan(value) ? 0.0f : std::clamp(value, -1.0f, 1.0f);
}

void AppendImage(std::string& out, const TDImage& image) {
  out += "<I ";
  AppendAttribute(out, "FS", std::to_string(image.FFileSize));
  AppendAttribute(out, "W", std::to_string(WrittenSide(image.FWidth)));
  AppendAttribute(out, "H", std::to_string(WrittenSide(image.FHeight)));
  std::string text;
  AppendEscaped(text, image.FullName());
  AppendAttribute(out, "FN", text);
  AppendAttribute(out, "C", std::to_string(unsigned{image.FCheckState}));
  text.clear();
  AppendSimilarity(text, WrittenSimilarity(image.FSimilarity));
  AppendAttribute(out, "S", text);
  text.clear();
  AppendFileTime(text, image.FCreated);
  AppendAttribute(out, "CFD64", text);
  text.clear();
  AppendFileTime(text, image.FModified);
  AppendAttribute(out, "FD64", text);
  text.clear();
  AppendFileTime(text, image.FAccessed);
  AppendAttribute(out, "AFD64", text);
  out += "/>";
}

// One well-formed UTF-8 sequence at text[i]: its length and code point, or 0 for anything else
// (a stray byte, an overlong form, a surrogate, a value above U+10FFFF, a cut sequence).
size_t DecodeStrict(std::string_view text, size_t i, char32_t& cp) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  size_t len;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (text.size() - i < len) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// The three-byte form of a low surrogate (U+DC00..U+DFFF) at text[i], which only a byte of a path
// that is not UTF-8 turns into: its code unit, or 0.
char16_t LowSurrogateAt(std::string_view text, size_t i) {
  if (text.size() - i < 3) return 0;
  const auto b1 = static_cast<unsigned char>(text[i + 1]);
  const auto b2 = static_cast<unsigned char>(text[i + 2]);
  if (static_cast<unsigned char>(text[i]) != 0xED || (b1 & 0xF0) != 0xB0 || (b2 & 0xC0) != 0x80)
    return 0;
  return static_cast<char16_t>(0xD000 | ((b1 & 0x3F) << 6) | (b2 & 0x3F));
}

// Appends the code point with its UTF-16 code units XOR-ed by position (which advances): the
// scrambling, and its own undoing. The key leaves the high byte of a code unit alone, so a code
// point that is no surrogate stays one, and the two halves of a pair stay a pair.
void AppendKeyed(std::string& out, char32_t cp, size_t& position) {
  if (cp < 0x10000) {
    AppendUtf8(out, cp ^ KeyAt(position++));
    return;
  }
  const char32_t v = cp - 0x10000;
  const char32_t high = (0xD800 | (v >> 10)) ^ KeyAt(position++);
  const char32_t low = (0xDC00 | (v & 0x3FF)) ^ KeyAt(position++);
  AppendUtf8(out, 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00));
}

// Scrambles the document straight from its bytes to the file's text, one code unit at a time.
void Scramble(std::string_view document, std::string& out) {
  size_t position = 1;
  for (size_t i = 0; i < document.size();) {
    char32_t cp;
    size_t len = DecodeStrict(document, i, cp);
    if (len == 0) {
      // A byte of a file name that is not UTF-8: kept as its lone surrogate.
      cp = 0xDC00 | static_cast<unsigned char>(document[i]);
      len = 1;
    }
    i += len;
    AppendKeyed(out, cp, position);
  }
}

// ---- reading ----

// Undoes the scrambling straight from UTF-8 to UTF-8, without a UTF-16 copy of a large file.
bool Unscramble(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  size_t position = 1;
  for (size_t i = 0; i < text.size();) {
    char32_t cp;
    const size_t len = DecodeStrict(text, i, cp);
    if (len == 0) {
      // A byte of a path that is not UTF-8; no other lone surrogate is ever written.
      const char16_t unit = LowSurrogateAt(text, i) ^ KeyAt(position++);
      if (unit < 0xDC80 || unit > 0xDCFF) return false;
      out += static_cast<char>(unit & 0xFF);
      i += 3;
      continue;
    }
    i += len;
    AppendKeyed(out, cp, position);
  }
  return true;
}

template <class T>
bool ParseInteger(const char* text, T& value) {
  const char* end = text + std::strlen(text);
  if (text == end) return false;
  const auto result = std::from_chars(text, end, value);
  return result.ec == std::errc() && result.ptr == end;
}

bool ParseFileTime(const char* text, TFileTime& time) {
  const char* comma = std::strchr(text, ',');
  if (!comma) return false;
  const std::string low_text(text, comma);
  int32_t low, high;
  if (!ParseInteger(low_text.c_str(), low) || !ParseInteger(comma + 1, high)) return false;
  time = (TFileTime{static_cast<uint32_t>(high)} << 32) | static_cast<uint32_t>(low);
  return true;
}

// A similarity is a correlation: NaN, infinities and values beyond [-1, 1] come from no writer.
bool ParseSimilarity(const char* text, float& value) {
  const char* end = text + std::strlen(text);
  double d;
  const auto result = std::from_chars(text, end, d);
  if (text == end || result.ec != std::errc() || result.ptr != end) return false;
  if (!(d >= -1.0 && d <= 1.0)) return false;
  value = static_cast<float>(d);
  return true;
}

// The cache files are the cache folder + the name + a suffix: a name with a path delimiter would
// lead out of the folder, and no cache of the program has one.
bool ValidCacheName(std::string_view name) {
  return name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// How many elements named I the document can hold at most: every start tag of one begins with
// "<I" and a blank, "/" or ">" ("<" stands for nothing else in the text a writer makes). Counted
// before any record is built, so that an oversized file costs no more than reading it.
size_t CountImageElements(std::string_view document) {
  size_t count = 0;
  for (size_t at = document.find("<I"); at != std::string_view::npos;
       at = document.find("<I", at + 2)) {
    if (at + 2 >= document.size()) break;
    const char next = document[at + 2];
    if (next == ' ' || next == '\t' || next == '\r' || next == '\n' || next == '/' || next == '>')
      ++count;
  }
  return count;
}

class DocumentReader {
 public:
  explicit DocumentReader(std::string& reason) : reason_(reason) {}

  bool Read(const pugi::xml_node root, TProjectContent& content) {
    const pugi::xml_node cache = root.child("CacheName");
    if (!cache) return Fail("it has no cache name.");
    content.CacheName = cache.child_value();
    if (!ValidCacheName(content.CacheName))
      return Fail("its cache name \"" + content.CacheName + "\" is not a valid name.");
    // Elements this version does not know are passed over: a later version may add some.
    for (const pugi::xml_node node : root.children()) {
      if (node.type() != pugi::node_element) continue;
      const std::string_view name = node.name();
      if (name == "G") {
        if (!ReadGroup(node, content)) return false;
      } else if (name == "Folders") {
        for (const pugi::xml_node folder : node.children("Folder")) {
          int32_t flags = 0;
          if (!Number(folder, "V", flags, std::numeric_limits<int32_t>::min())) return false;
          content.Folders.push_back({folder.child_value(), static_cast<uint32_t>(flags)});
        }
      } else if (name == "SearchImages") {
        for (const pugi::xml_node sample : node.children("SearchImage"))
          content.SampleFiles.push_back(sample.child_value());
      } else if (name == "Method") {
        if (!ReadMethod(node, content.Method)) return false;
      }
    }
    return true;
  }

 private:
  bool Fail(const std::string& what) {
    reason_ = "The project file is damaged: " + what;
    return false;
  }

  const char* Attribute(const pugi::xml_node node, const char* name) {
    const pugi::xml_attribute attribute = node.attribute(name);
    if (!attribute) {
      Fail(std::string("an element ") + node.name() + " has no attribute " + name + ".");
      return nullptr;
    }
    return attribute.value();
  }

  bool OutOfRange(const pugi::xml_node node, const char* name, const char* text) {
    return Fail(std::string("the value \"") + text + "\" of " + node.name() + "." + name +
                " is out of range.");
  }

  template <class T>
  bool Number(const pugi::xml_node node, const char* name, T& value, T min = 0,
              T max = std::numeric_limits<T>::max()) {
    const char* text = Attribute(node, name);
    if (!text) return false;
    if (!ParseInteger(text, value) || value < min || value > max)
      return OutOfRange(node, name, text);
    return true;
  }

  bool ReadMethod(const pugi::xml_node node, TResultMethod& method) {
    if (!Number(node, "FindMode", method.FindMode, uint8_t{0}, uint8_t{4}) ||
        !Number(node, "Duration", method.Duration) ||
        !Number(node, "EXIFTagIndex", method.EXIFTagIndex))
      return false;
    const char* text = Attribute(node, "Similarity");
    if (!text) return false;
    double similarity = 0;
    const char* end = text + std::strlen(text);
    const auto result = std::from_chars(text, end, similarity);
    if (text == end || result.ec != std::errc() || result.ptr != end ||
        !(similarity >= 0 && similarity <= 100))
      return OutOfRange(node, "Similarity", text);
    method.Similarity = static_cast<float>(similarity);
    return true;
  }

  bool ReadGroup(const pugi::xml_node node, TProjectContent& content) {
    auto group = std::make_unique<TDGroup>();
    if (!Number(node, "ID", group->FNumber, uint32_t{1})) return false;
    for (const pugi::xml_node element : node.children("I")) {
      if (content.Images.size() >= kMaxProjectImages)
        return Fail("it holds more than " + std::to_string(kMaxProjectImages) + " images.");
      TDirEntry entry;
      int32_t width = 0, height = 0;
      uint8_t check = 0;
      float similarity = 0;
      if (!Number(element, "FS", entry.Size) ||
          !Number(element, "W", width, 0, kMaxProjectImageSide) ||
          !Number(element, "H", height, 0, kMaxProjectImageSide) ||
          !Number(element, "C", check, uint8_t{0}, uint8_t{2}))
        return false;
      const char* path = Attribute(element, "FN");
      const char* s = Attribute(element, "S");
      if (!path || !s) return false;
      if (!ParseSimilarity(s, similarity)) return OutOfRange(element, "S", s);
      for (auto [name, time] : {std::pair{"CFD64", &entry.Creation},
                                {"FD64", &entry.LastWrite},
                                {"AFD64", &entry.LastAccess}}) {
        const char* text = Attribute(element, name);
        if (!text) return false;
        if (!ParseFileTime(text, *time)) return OutOfRange(element, name, text);
      }
      // Split as the record splits a full path; the entry form takes the values as they stand
      // instead of asking the file system for missing ones.
      const std::string full = path;
      const size_t cut = full.rfind('/');
      const std::string folder = cut == std::string::npos ? std::string() : full.substr(0, cut + 1);
      entry.Name = cut == std::string::npos ? full : full.substr(cut + 1);
      auto image = TDImage::CreateFromEntry(folder, entry);
      image->FWidth = width;
      image->FHeight = height;
      image->FCheckState = check;
      image->FSimilarity = similarity;
      image->FGroup = group.get();
      group->Add(image.get());
      content.Images.push_back(std::move(image));
    }
    content.Groups.push_back(std::move(group));
    return true;
  }

  std::string& reason_;
};

std::string SystemMessage(int error) {
  return std::strerror(error);
}

// Writes the bytes beside the target and renames them over it, so that a failure part-way (a full
// disk) leaves the previous project intact rather than a truncated one.
bool WriteReplacing(const std::string& file_name, const std::string& bytes, std::string& reason) {
  const int failure = ReplaceFileWith(file_name, bytes);
  if (failure != 0) reason = SystemMessage(failure);
  return failure == 0;
}

}  // namespace

std::string BuildProjectDocument(const std::string& cache_name, const TDVezere& engine,
                                 const std::function<void()>& process_messages) {
  std::string d = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Project><CacheName>";
  AppendEscaped(d, cache_name);
  d += "</CacheName>";
  size_t written = 0;
  for (const auto& group : engine.FGroups) {
    d += "<G ID=\"";
    d += std::to_string(group->FNumber);
    d += "\">";
    for (const TDImage* image : *group) {
      AppendImage(d, *image);
      if (++written % 10000 == 0 && process_messages) process_messages();
    }
    d += "</G>";
  }
  d += "<Folders>";
  for (const TFolderEntry& folder : engine.FFolders) {
    d += "<Folder V=\"";
    d += std::to_string(static_cast<int32_t>(folder.Flags));
    d += "\">";
    AppendEscaped(d, folder.Path);
    d += "</Folder>";
  }
  d += "</Folders><SearchImages>";
  for (const std::string& path : engine.FSampleFiles) {
    d += "<SearchImage>";
    AppendEscaped(d, path);
    d += "</SearchImage>";
  }
  d += "</SearchImages><Method ";
  const TResultMethod& method = engine.FMethod;
  AppendAttribute(d, "FindMode", std::to_string(unsigned{method.FindMode}));
  std::string similarity;
  AppendSimilarity(similarity, std::isnan(method.Similarity)
                                   ? 0.0f
                                   : std::clamp(method.Similarity, 0.0f, 100.0f));
  AppendAttribute(d, "Similarity", similarity);
  AppendAttribute(d, "Duration", std::to_string(std::max(method.Duration, 0)));
  AppendAttribute(d, "EXIFTagIndex", std::to_string(std::max(method.EXIFTagIndex, 0)));
  d += "/></Project>";
  return d;
}

std::string EncodeProjectFile(std::string_view document) {
  // The count goes first; its place is kept and filled in once the text's length is known.
  std::string bytes(4, '\0');
  bytes.reserve(4 + kMarkerLength + document.size() + document.size() / 8);
  bytes += kProjectMarker;
  Scramble(document, bytes);
  const size_t length = bytes.size() - 4;
  if (length > std::numeric_limits<uint32_t>::max())
    throw std::length_error("the project is larger than 4 GB");
  const auto n = static_cast<uint32_t>(length);
  for (int k = 0; k < 4; ++k)
    bytes[static_cast<size_t>(k)] = static_cast<char>((n >> (8 * k)) & 0xFF);
  return bytes;
}

bool DecodeProjectFile(std::string_view bytes, std::string& document, std::string& reason) {
  if (bytes.size() < 4 + kMarkerLength) {
    reason = "The file is too short to be a project file.";
    return false;
  }
  uint32_t n = 0;
  for (int k = 3; k >= 0; --k) n = (n << 8) | static_cast<unsigned char>(bytes[k]);
  if (n != bytes.size() - 4) {
    reason = "The project file is damaged: its length field says " + std::to_string(n) +
             " bytes, but " + std::to_string(bytes.size() - 4) + " follow.";
    return false;
  }
  if (bytes.substr(4, kMarkerLength) != kProjectMarker) {
    reason = "The file is not a project file.";
    return false;
  }
  if (n > kMaxProjectBytes) {
    reason = "The project file is too large.";
    return false;
  }
  std::string text;
  if (!Unscramble(bytes.substr(4 + kMarkerLength), text)) {
    reason = "The project file is damaged: its text is not valid UTF-8.";
    return false;
  }
  document = std::move(text);
  return true;
}

bool ParseProjectDocument(std::string document, TProjectContent& content, std::string& reason) {
  // Texts come back exactly as written: no line-end or white-space conversion, and a text of
  // blanks only is kept.
  if (CountImageElements(document) > kMaxProjectImages) {
    reason = "The project file is damaged: it holds more than " +
             std::to_string(kMaxProjectImages) + " images.";
    return false;
  }
  const unsigned flags = pugi::parse_minimal | pugi::parse_escapes | pugi::parse_ws_pcdata_single;
  pugi::xml_document xml;
  const pugi::xml_parse_result result =
      xml.load_buffer_inplace(document.data(), document.size(), flags, pugi::encoding_utf8);
  if (!result) {
    reason = std::string("The project file is damaged: ") + result.description() +
             " at character " + std::to_string(result.offset) + ".";
    return false;
  }
  const pugi::xml_node root = xml.document_element();
  if (std::string_view(root.name()) != "Project") {
    reason = "The project file is damaged: it has no Project element.";
    return false;
  }
  TProjectContent read;
  if (!DocumentReader(reason).Read(root, read)) return false;
  content = std::move(read);
  return true;
}

bool ReadProjectFile(const std::string& file_name, TProjectContent& content, std::string& error) {
  std::string reason;
  const auto fail = [&] {
    error = "Error while opening " + file_name + "\r\n" + reason;
    LogLine(error);
    return false;
  };
  // Only a regular file is opened: opening a FIFO for reading waits for a writer, and opening a
  // device may act on it. The kind is checked again on the open file, which cannot change.
  struct stat kind;
  if (::stat(file_name.c_str(), &kind) != 0) {
    reason = SystemMessage(errno);
    return fail();
  }
  if (!S_ISREG(kind.st_mode)) {
    reason = "It is not a file.";
    return fail();
  }
  const int fd = ::open(file_name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    reason = SystemMessage(errno);
    return fail();
  }
  std::string bytes;
  struct stat st;
  int read_error = 0;
  if (::fstat(fd, &st) != 0) {
    read_error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    reason = "It is not a file.";
  } else if (static_cast<uint64_t>(st.st_size) > 4 + kMaxProjectBytes) {
    reason = "The file is too large to be a project file.";
  } else {
    // One byte more than the size says, to notice a file that grows while it is read.
    bytes.resize(static_cast<size_t>(st.st_size) + 1);
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) read_error = errno;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    bytes.resize(done);
  }
  ::close(fd);
  if (read_error != 0) reason = SystemMessage(read_error);
  if (!reason.empty()) return fail();

  std::string document;
  if (!DecodeProjectFile(bytes, document, reason)) return fail();
  bytes = std::string();
  try {
    if (!ParseProjectDocument(std::move(document), content, reason)) return fail();
  } catch (const std::bad_alloc&) {
    reason = "There is not enough memory to read it.";
    return fail();
  }
  return true;
}

void ApplyProjectContent(TProjectContent content, TDVezere& engine) {
  engine.Clear();
  engine.FFolders = std::move(content.Folders);
  engine.FSampleFiles = std::move(content.SampleFiles);
  std::unordered_set<std::string> samples;
  for (const std::string& path : engine.FSampleFiles) samples.insert(PathKey(path));
  for (const auto& image : content.Images) {
    const std::string path = image->FullName();
    image->FRootIndex = engine.RootIndexOf(path);
    image->FIsSample = samples.count(PathKey(path)) ? 1 : 0;
  }
  engine.FImages = std::move(content.Images);
  engine.FGroups = std::move(content.Groups);
  engine.FFileCount = static_cast<int32_t>(engine.FImages.size());
  engine.FMethod = content.Method;
}

bool TProject::Save(const TDVezere& engine, std::string& error) const {
  std::string reason;
  try {
    size_t images = 0;
    for (const auto& group : engine.FGroups) images += group->Count();
    if (images > kMaxProjectImages) {
      reason = "The result set has more than " + std::to_string(kMaxProjectImages) +
               " images, more than a project can hold.";
    } else {
      std::string bytes =
          EncodeProjectFile(BuildProjectDocument(CacheName, engine, ProcessMessages));
      if (bytes.size() - 4 > kMaxProjectBytes)
        reason = "The result set is too large for a project file.";
      else if (WriteReplacing(FileName, bytes, reason))
        return true;
    }
  } catch (const std::exception& e) {
    // Reported like a write error: the window must not lose the result set to an exception.
    reason = e.what();
  }
  if (reason.empty()) return true;
  error = "Error while saving " + FileName + "\r\n" + reason;
  LogLine(error);
  return false;
}

bool TProject::SaveAs(const std::string& file_name, const TDVezere& engine, std::string& error) {
  FileName = file_name;
  return Save(engine, error);
}

bool TProject::Open(const std::string& file_name, TDVezere& engine, std::string& error) {
  TProjectContent content;
  if (!ReadProjectFile(file_name, content, error)) return false;
  CacheName = content.CacheName;
  ApplyProjectContent(std::move(content), engine);
  FileName = file_name;
  Modified = false;
  return true;
}

}  // namespace sorvelin
