// The settings store over one SQLite file. Two tables: the keys that exist (so that an emptied
// section still exists, as a registry key does) and the values, each with its registry type.
//
// Connections are short-lived: every call opens the file, does its work and closes it, so the
// folder is looked up anew each time and no handle outlives a replaced or moved file. A batch
// keeps one connection (and one write transaction) for its whole life.
#include <sqlite3.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <mutex>

#include "app/app_info.h"
#include "app/datetime.h"
#include "app/log.h"
#include "app/registry.h"

namespace sorvelin {

namespace {

namespace fs = std::filesystem;

// Long enough to outlast another process's settings save, short enough not to hang a reader.
constexpr int kBusyTimeoutMs = 5000;
constexpr const char* kStoreFileName = "registry.sqlite";

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS reg_key("
    "  path TEXT NOT NULL COLLATE NOCASE PRIMARY KEY) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS reg_value("
    "  key TEXT NOT NULL COLLATE NOCASE,"
    "  name TEXT NOT NULL COLLATE NOCASE,"
    "  type INTEGER NOT NULL,"
    "  data BLOB,"
    "  PRIMARY KEY(key, name)) WITHOUT ROWID;";

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string WithTrailingSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

void Report(const std::string& text) {
  LogLine(text);
  std::fprintf(stderr, "sorvelin: %s\n", text.c_str());
}

// The full key path below the hive, without leading or trailing separators, such as
// "Software\Torvanel\Sorvelin\Settings". Keeping the root in the path lets another root live in
// the same file.
std::string KeyPath(const std::string& section) {
  std::string joined = RegistryRoot + "\\" + section;
  std::string out;
  std::string part;
  auto flush = [&] {
    if (part.empty()) return;
    if (!out.empty()) out += '\\';
    out += part;
    part.clear();
  };
  for (char c : joined) {
    if (c == '\\')
      flush();
    else
      part += c;
  }
  flush();
  return out;
}

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
      sqlite3_finalize(stmt_);
      stmt_ = nullptr;
    }
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }
  void Text(int i, const std::string& s) {
    sqlite3_bind_text(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
  }
  void Int(int i, int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
  void Blob(int i, const void* data, size_t size) {
    // A zero-length blob must stay a blob (a null pointer would bind NULL).
    if (size == 0)
      sqlite3_bind_zeroblob(stmt_, i, 0);
    else
      sqlite3_bind_blob(stmt_, i, data, static_cast<int>(size), SQLITE_TRANSIENT);
  }
  int Step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

bool Exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

void Close(sqlite3* db) {
  if (db) sqlite3_close_v2(db);
}

sqlite3* OpenFile(const std::string& path, int flags) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    Close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  return db;
}

// Readers never create the store. They open it writable when they may, so that a journal left by
// a writer that died is rolled back rather than making the store unreadable until the next write.
sqlite3* OpenForRead() {
  const std::string path = RegistryFilePath();
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  if (sqlite3* db = OpenFile(path, SQLITE_OPEN_READWRITE)) return db;
  return OpenFile(path, SQLITE_OPEN_READONLY);
}

enum class Health { Ok, Damaged, Unavailable };

Health CheckHealth(sqlite3* db) {
  Statement check(db, "PRAGMA quick_check(1)");
  if (!check.ok()) {
    const int code = sqlite3_errcode(db) & 0xff;
    return code == SQLITE_NOTADB || code == SQLITE_CORRUPT ? Health::Damaged : Health::Unavailable;
  }
  const int rc = check.Step();
  if (rc == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
    return text && std::strcmp(text, "ok") == 0 ? Health::Ok : Health::Damaged;
  }
  const int code = rc & 0xff;
  return code == SQLITE_NOTADB || code == SQLITE_CORRUPT ? Health::Damaged : Health::Unavailable;
}

// Moves a damaged store (and any journal beside it) to "<name>.damaged-<local time>", so the
// user's old values stay on disk for inspection and a fresh store can take its place.
bool MoveAside(const std::string& path) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  std::string target = path + ".damaged-" + stamp;
  std::error_code ec;
  for (int n = 2; fs::exists(target, ec); ++n)
    target = path + ".damaged-" + stamp + "-" + std::to_string(n);
  if (std::rename(path.c_str(), target.c_str()) != 0) {
    Report("the settings store " + path + " is damaged and could not be moved aside; " +
           "settings are not saved");
    return false;
  }
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    if (fs::exists(path + suffix, ec))
      std::rename((path + suffix).c_str(), (target + suffix).c_str());
  }
  Report("the settings store " + path + " was damaged; it was moved to " + target +
         " and a new store was started");
  return true;
}

// Opens (creating when needed) the store and begins a write transaction on it.
sqlite3* OpenForWrite() {
  const std::string folder = RegistryFolder();
  if (folder.empty()) return nullptr;
  std::error_code ec;
  fs::create_directories(folder, ec);
  const std::string path = RegistryFilePath();
  for (int attempt = 0; attempt < 2; ++attempt) {
    sqlite3* db = OpenFile(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!db) return nullptr;
    const Health health = CheckHealth(db);
    if (health == Health::Ok) {
      if (Exec(db, "BEGIN IMMEDIATE")) {
        if (Exec(db, kSchema)) return db;
        Exec(db, "ROLLBACK");
      }
      Close(db);
      return nullptr;
    }
    Close(db);
    if (health == Health::Unavailable || attempt > 0 || !MoveAside(path)) return nullptr;
  }
  return nullptr;
}

// One per process. The mutex is recursive because a batch holds it for its whole life while the
// calls made inside the batch take it again.
struct StoreState {
  std::recursive_mutex mutex;
  int batch_depth = 0;
  sqlite3* batch_db = nullptr;
  bool batch_writing = false;  // batch_db has a write transaction open
  bool batch_failed = false;   // a write of the batch failed: the batch is rolled back
};

StoreState& State() {
  static StoreState* state = new StoreState;  // never destroyed: usable during static exit
  return *state;
}

bool FinishWrite(sqlite3* db, bool ok) {
  if (ok && Exec(db, "COMMIT")) return true;
  Exec(db, "ROLLBACK");
  return false;
}

// Runs fn(db) for a read; returns false when the store cannot be read.
template <typename Fn>
bool WithReader(Fn&& fn) {
  try {
    StoreState& s = State();
    std::lock_guard lock(s.mutex);
    if (s.batch_depth > 0) {
      if (!s.batch_db) s.batch_db = OpenForRead();
      return s.batch_db && fn(s.batch_db);
    }
    sqlite3* db = OpenForRead();
    if (!db) return false;
    const bool ok = fn(db);
    Close(db);
    return ok;
  } catch (...) {
    return false;
  }
}

// Runs fn(db) inside a write transaction: the batch's, or one of its own.
template <typename Fn>
void WithWriter(Fn&& fn) {
  try {
    StoreState& s = State();
    std::lock_guard lock(s.mutex);
    if (s.batch_depth > 0) {
      if (s.batch_failed) return;
      if (!s.batch_writing) {
        Close(s.batch_db);
        s.batch_db = OpenForWrite();
        s.batch_writing = s.batch_db != nullptr;
        if (!s.batch_writing) {
          s.batch_failed = true;
          return;
        }
      }
      if (!fn(s.batch_db)) s.batch_failed = true;
      return;
    }
    sqlite3* db = OpenForWrite();
    if (!db) return;
    if (!FinishWrite(db, fn(db))) LogLine("settings store: a write was not saved");
    Close(db);
  } catch (...) {
  }
}

struct RawValue {
  RegValueType type = RegValueType::None;
  int64_t number = 0;
  std::string bytes;  // text or binary data
};

bool ReadRaw(const std::string& section, const std::string& name, RawValue& out) {
  const std::string key = KeyPath(section);
  return WithReader([&](sqlite3* db) {
    Statement q(db, "SELECT type, data FROM reg_value WHERE key = ?1 AND name = ?2");
    if (!q.ok()) return false;
    q.Text(1, key);
    q.Text(2, name);
    if (q.Step() != SQLITE_ROW) return false;
    const int64_t type = sqlite3_column_int64(q.get(), 0);
    const int storage = sqlite3_column_type(q.get(), 1);
    // A row whose data does not have the storage its type needs is treated as absent.
    switch (static_cast<RegValueType>(type)) {
      case RegValueType::Dword:
        if (storage != SQLITE_INTEGER) return false;
        out.number = sqlite3_column_int64(q.get(), 1);
        break;
      case RegValueType::String:
      case RegValueType::ExpandString:
      case RegValueType::Binary: {
        if (storage != SQLITE_TEXT && storage != SQLITE_BLOB) return false;
        const void* data = sqlite3_column_blob(q.get(), 1);
        const int size = sqlite3_column_bytes(q.get(), 1);
        out.bytes.assign(static_cast<const char*>(data), data ? static_cast<size_t>(size) : 0);
        break;
      }
      default:
        return false;
    }
    out.type = static_cast<RegValueType>(type);
    return true;
  });
}

void WriteRaw(const std::string& section, const std::string& name, RegValueType type,
              int64_t number, const void* data, size_t size) {
  const std::string key = KeyPath(section);
  WithWriter([&](sqlite3* db) {
    // The key and every parent key exist after a write, as they would in the registry.
    Statement k(db, "INSERT OR IGNORE INTO reg_key(path) VALUES (?1)");
    if (!k.ok()) return false;
    for (size_t pos = 0;;) {
      pos = key.find('\\', pos);
      k.Text(1, pos == std::string::npos ? key : key.substr(0, pos));
      if (k.Step() != SQLITE_DONE) return false;
      sqlite3_reset(k.get());
      if (pos == std::string::npos) break;
      ++pos;
    }
    Statement w(db,
                "INSERT INTO reg_value(key, name, type, data) VALUES (?1, ?2, ?3, ?4) "
                "ON CONFLICT(key, name) DO UPDATE SET type = excluded.type, data = excluded.data");
    if (!w.ok()) return false;
    w.Text(1, key);
    w.Text(2, name);
    w.Int(3, static_cast<int64_t>(type));
    if (type == RegValueType::Dword)
      w.Int(4, number);
    else if (type == RegValueType::Binary)
      w.Blob(4, data, size);
    else
      w.Text(4, std::string(static_cast<const char*>(data), size));
    return w.Step() == SQLITE_DONE;
  });
}

std::vector<uint8_t> EncodeDouble(double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  std::vector<uint8_t> out(8);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(bits >> (8 * i));
  return out;
}

bool ReadDouble(const std::string& section, const std::string& name, double& out) {
  RawValue raw;
  if (!ReadRaw(section, name, raw) || raw.type != RegValueType::Binary || raw.bytes.size() != 8)
    return false;
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i)
    bits |= static_cast<uint64_t>(static_cast<uint8_t>(raw.bytes[i])) << (8 * i);
  std::memcpy(&out, &bits, sizeof out);
  return true;
}

}  // namespace

std::string RegistryFolder() {
  std::string own = Env("SORVELIN_CONFIG_HOME");
  if (!own.empty()) return WithTrailingSlash(own);
  std::string config = Env("XDG_CONFIG_HOME");
  if (config.empty() || config.front() != '/') {
    const std::string home = Env("HOME");
    if (home.empty()) return {};
    config = WithTrailingSlash(home) + ".config";
  }
  return WithTrailingSlash(config) + "Torvanel/Sorvelin/";
}

std::string RegistryFilePath() {
  const std::string folder = RegistryFolder();
  return folder.empty() ? folder : folder + kStoreFileName;
}

bool ReadBool(const std::string& section, const std::string& name, bool def) {
  RawValue raw;
  if (!ReadRaw(section, name, raw) || raw.type != RegValueType::Dword) return def;
  return raw.number != 0;
}

int32_t ReadInt(const std::string& section, const std::string& name, int32_t def) {
  RawValue raw;
  if (!ReadRaw(section, name, raw) || raw.type != RegValueType::Dword) return def;
  return static_cast<int32_t>(static_cast<uint32_t>(raw.number));
}

double ReadFloat(const std::string& section, const std::string& name, double def) {
  double v = 0;
  return ReadDouble(section, name, v) ? v : def;
}

std::string ReadString(const std::string& section, const std::string& name,
                       const std::string& def) {
  RawValue raw;
  if (!ReadRaw(section, name, raw) ||
      (raw.type != RegValueType::String && raw.type != RegValueType::ExpandString))
    return def;
  // Text written by other tools may carry the registry's terminating NUL.
  const auto nul = raw.bytes.find('\0');
  if (nul != std::string::npos) raw.bytes.resize(nul);
  return raw.bytes;
}

double ReadDateTime(const std::string& section, const std::string& name, double def) {
  return ReadFloat(section, name, def);
}

std::optional<std::vector<uint8_t>> ReadBinary(const std::string& section,
                                               const std::string& name) {
  RawValue raw;
  if (!ReadRaw(section, name, raw) || raw.type != RegValueType::Binary) return std::nullopt;
  return std::vector<uint8_t>(raw.bytes.begin(), raw.bytes.end());
}

RegValueType ValueType(const std::string& section, const std::string& name) {
  RawValue raw;
  return ReadRaw(section, name, raw) ? raw.type : RegValueType::None;
}

bool SectionExists(const std::string& section) {
  const std::string key = KeyPath(section);
  return WithReader([&](sqlite3* db) {
    Statement q(db, "SELECT 1 FROM reg_key WHERE path = ?1");
    if (!q.ok()) return false;
    q.Text(1, key);
    return q.Step() == SQLITE_ROW;
  });
}

void DeleteValue(const std::string& section, const std::string& name) {
  // Checked first so that deleting what is not there neither creates nor locks the store.
  if (ValueType(section, name) == RegValueType::None) return;
  const std::string key = KeyPath(section);
  WithWriter([&](sqlite3* db) {
    Statement d(db, "DELETE FROM reg_value WHERE key = ?1 AND name = ?2");
    if (!d.ok()) return false;
    d.Text(1, key);
    d.Text(2, name);
    return d.Step() == SQLITE_DONE;
  });
}

void ClearSection(const std::string& section) {
  if (!SectionExists(section)) return;
  const std::string key = KeyPath(section);
  WithWriter([&](sqlite3* db) {
    Statement d(db, "DELETE FROM reg_value WHERE key = ?1");
    if (!d.ok()) return false;
    d.Text(1, key);
    return d.Step() == SQLITE_DONE;
  });
}

void WriteBool(const std::string& section, const std::string& name, bool value) {
  WriteRaw(section, name, RegValueType::Dword, value ? 1 : 0, nullptr, 0);
}

void WriteInt(const std::string& section, const std::string& name, int32_t value) {
  // Kept as the DWORD's unsigned bit pattern, as the registry holds it.
  WriteRaw(section, name, RegValueType::Dword, static_cast<uint32_t>(value), nullptr, 0);
}

void WriteFloat(const std::string& section, const std::string& name, double value) {
  const auto bytes = EncodeDouble(value);
  WriteRaw(section, name, RegValueType::Binary, 0, bytes.data(), bytes.size());
}

void WriteString(const std::string& section, const std::string& name, const std::string& value) {
  WriteRaw(section, name, RegValueType::String, 0, value.data(), value.size());
}

void WriteExpandString(const std::string& section, const std::string& name,
                       const std::string& value) {
  WriteRaw(section, name, RegValueType::ExpandString, 0, value.data(), value.size());
}

void WriteDateTime(const std::string& section, const std::string& name, double value) {
  WriteFloat(section, name, value);
}

void WriteBinary(const std::string& section, const std::string& name,
                 const std::vector<uint8_t>& value) {
  WriteRaw(section, name, RegValueType::Binary, 0, value.data(), value.size());
}

std::vector<std::string> ReadStringList(const std::string& section) {
  std::vector<std::string> out;
  for (int i = 0;; ++i) {
    std::string value = ReadString(section, std::to_string(i), std::string());
    if (value.empty()) break;
    out.push_back(std::move(value));
  }
  return out;
}

void WriteStringList(const std::string& section, const std::vector<std::string>& entries) {
  RegistryBatch batch;
  ClearSection(section);
  for (size_t i = 0; i < entries.size(); ++i) WriteString(section, std::to_string(i), entries[i]);
}

bool DosDateTimeToDateTime(uint32_t packed, double& out) {
  const uint32_t date = packed >> 16;
  const uint32_t time = packed & 0xffff;
  return TryEncodeDateTime(static_cast<int>(1980 + (date >> 9)), static_cast<int>((date >> 5) & 15),
                           static_cast<int>(date & 31), static_cast<int>(time >> 11),
                           static_cast<int>((time >> 5) & 63), static_cast<int>((time & 31) * 2), 0,
                           out);
}

double ReadDateTimeMigrating(const std::string& section, const std::string& name,
                             const std::string& legacy_name, double def) {
  double value = ReadDateTime(section, name, def);
  const int32_t legacy = ReadInt(section, legacy_name, 0);
  double converted = 0;
  if (legacy != 0 && DosDateTimeToDateTime(static_cast<uint32_t>(legacy), converted))
    value = converted;
  DeleteValue(section, legacy_name);
  return value;
}

RegistryBatch::RegistryBatch() {
  StoreState& s = State();
  s.mutex.lock();
  ++s.batch_depth;
}

RegistryBatch::~RegistryBatch() {
  StoreState& s = State();
  if (--s.batch_depth == 0) {
    if (s.batch_db) {
      if (s.batch_writing && !FinishWrite(s.batch_db, !s.batch_failed))
        LogLine("settings store: a batch of writes was not saved");
      Close(s.batch_db);
    }
    s.batch_db = nullptr;
    s.batch_writing = false;
    s.batch_failed = false;
  }
  s.mutex.unlock();
}

}  // namespace sorvelin
