#include "config/lightroom.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "app/log.h"

namespace sorvelin {

namespace {

// Closes the connection and finalises the statement on every path.
struct CatalogConnection {
  sqlite3* db = nullptr;
  sqlite3_stmt* statement = nullptr;
  ~CatalogConnection() {
    sqlite3_finalize(statement);
    sqlite3_close_v2(db);
  }
};

bool IsFile(const std::string& path) {
  std::error_code ec;
  // A folder, a pipe or a device is no catalog; opening a pipe would block.
  return std::filesystem::is_regular_file(path, ec);
}

// The failing call's own message goes to the log only; the user sees the fixed text.
bool CatalogFailure(sqlite3* db, const char* step, std::string& error) {
  LogLine(std::string("Lightroom catalog: ") + step + ": " +
          (db ? sqlite3_errmsg(db) : "no memory"));
  error = kCatalogErrorText;
  return false;
}

}  // namespace

bool ReadCatalogFiles(const std::string& catalog, TCatalogFileList& list, std::string& error) {
  error.clear();
  list.clear();
  if (!IsFile(catalog)) return false;

  CatalogConnection c;
  // Read-only: Lightroom's catalog is never written, not even a journal; no busy time-out, so a
  // catalog Lightroom holds locked fails at once instead of blocking the window.
  if (sqlite3_open_v2(catalog.c_str(), &c.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    return CatalogFailure(c.db, "open", error);
  if (sqlite3_prepare_v2(c.db, kCatalogQuery, -1, &c.statement, nullptr) != SQLITE_OK)
    return CatalogFailure(c.db, "query", error);
  int column = -1;
  for (int i = 0; i < sqlite3_column_count(c.statement); ++i)
    if (std::strcmp(sqlite3_column_name(c.statement, i), "fullName") == 0) column = i;
  if (column < 0) return CatalogFailure(c.db, "query", error);

  // The whole result first: an error part-way leaves the list empty rather than half filled.
  TCatalogFileList read;
  for (;;) {
    const int rc = sqlite3_step(c.statement);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return CatalogFailure(c.db, "step", error);
    const auto* text = sqlite3_column_text(c.statement, column);
    std::string path;
    if (text)
      path.assign(reinterpret_cast<const char*>(text),
                  static_cast<size_t>(sqlite3_column_bytes(c.statement, column)));
#ifdef _WIN32
    // The catalog stores "/" on every platform; Windows paths use "\".
    std::replace(path.begin(), path.end(), '/', '\\');
#endif
    read.insert(std::move(path));
  }
  list = std::move(read);
  return true;
}

std::string CheckCatalogFileName(const std::string& text) {
  const auto blank = [](char ch) { return static_cast<unsigned char>(ch) <= ' '; };
  if (std::all_of(text.begin(), text.end(), blank)) return kCatalogNoNameText;
  if (!IsFile(text)) return kCatalogMissingText;
  return {};
}

bool PrepareLightroomScan(const std::string& catalog, TDVezere& engine, std::string& error) {
  if (!ReadCatalogFiles(catalog, engine.FCatalogFiles, error)) {
    engine.FCatalogFiles.clear();
    // The dialog has just seen the file; it has gone since.
    if (error.empty()) error = kCatalogMissingText;
    return false;
  }
  if (engine.FCatalogFiles.size() < 2) {
    error = kCatalogTooFewFilesText;
    return false;
  }
  engine.FLightroomScan = true;
  return true;
}

}  // namespace sorvelin
