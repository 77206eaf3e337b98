/*
 * Tests the Lightroom catalog reader and the scan setup against small SQLite catalogs that are
 * built in a temporary folder for each test. The fixture's MakeCatalog writes root, folder and
 * file rows that share one id per entry, then adds image records that point at file ids. Database
 * holds one open connection, so a test can keep a catalog locked while the reader tries it. The
 * tests check the listed paths, the error texts for locked, unreadable, missing and one-file
 * catalogs, that reading leaves the catalog and its folder unchanged, and the name check run
 * before a scan.
 */
#include "config/lightroom.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace sorvelin {
namespace {

namespace fs = std::filesystem;

// Owns one sqlite3 connection from construction to destruction. A failing open or statement is
// recorded as a non-fatal test failure, so the test goes on and shows the effects that follow.
class Database {
 public:
  explicit Database(const std::string& path) {
    EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
  }
  ~Database() { sqlite3_close(db_); }
  void Exec(const std::string& sql) {
    char* message = nullptr;
    // sqlite3_exec runs every semicolon-separated statement in the text, which is why a whole
    // schema or a BEGIN plus INSERT batch can be passed in one call; SQLite allocates message only
    // on error.
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << (message ? message : "") << " in " << sql;
    sqlite3_free(message);
  }

 private:
  sqlite3* db_ = nullptr;
};

// The default schema for MakeCatalog. The unreadable-layout cases in the locked-text test build
// variants of it: one drops Adobe_images entirely and one drops its touchCount column.
constexpr const char* kLayout =
    "CREATE TABLE AgLibraryRootFolder (id_local INTEGER PRIMARY KEY, absolutePath);"
    "CREATE TABLE AgLibraryFolder (id_local INTEGER PRIMARY KEY, rootFolder, pathFromRoot);"
    "CREATE TABLE AgLibraryFile (id_local INTEGER PRIMARY KEY, folder, baseName, extension);"
    "CREATE TABLE Adobe_images (id_local INTEGER PRIMARY KEY, rootFile, touchCount);";

// Returns the file's raw bytes, so content can be compared before and after a read.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class LightroomTest : public ::testing::Test {
 protected:
  // A catalog of the given files, each "root|folder|base|ext" with NULL for a missing part; every
  // file gets image records as listed in images (file ids, 1-based).
  std::string MakeCatalog(const std::string& name, const std::vector<std::string>& rows,
                          const std::vector<int>& images, const char* layout = kLayout) {
    const std::string path = dir_.file(name);
    Database db(path);
    db.Exec(layout);
    // Row n gets id n in all three tables, so file n sits in folder n under root n; the image
    // records refer to these 1-based ids.
    int id = 0;
    for (const std::string& row : rows) {
      ++id;
      std::vector<std::string> parts;
      size_t start = 0;
      // Splits on '|': "/p/|f/|a|jpg" gives four parts. Every row must carry exactly three bars,
      // because parts[3] is read below.
      for (size_t bar; (bar = row.find('|', start)) != std::string::npos; start = bar + 1)
        parts.push_back(row.substr(start, bar - start));
      parts.push_back(row.substr(start));
      // The text NULL passes through unquoted, so SQL stores a real NULL. Any other text is
      // single-quoted with each quote doubled, e.g. Ünïcödé's becomes 'Ünïcödé''s'.
      auto value = [](const std::string& v) {
        if (v == "NULL") return v;
        std::string quoted = "'";
        for (char c : v) quoted += c == '\'' ? std::string("''") : std::string(1, c);
        return quoted + "'";
      };
      const std::string n = std::to_string(id);
      db.Exec("INSERT INTO AgLibraryRootFolder VALUES (" + n + ", " + value(parts[0]) + ");");
      db.Exec("INSERT INTO AgLibraryFolder VALUES (" + n + ", " + n + ", " + value(parts[1]) +
              ");");
      db.Exec("INSERT INTO AgLibraryFile VALUES (" + n + ", " + n + ", " + value(parts[2]) + ", " +
              value(parts[3]) + ");");
    }
    // images may repeat a file id or leave one out; the listing test uses both, for duplicate
    // records and for orphan files.
    for (int file : images)
      db.Exec("INSERT INTO Adobe_images (rootFile, touchCount) VALUES (" + std::to_string(file) +
              ", 0);");
    return path;
  }

  test::TempDir dir_{"lrcat"};
};

TEST_F(LightroomTest, ListsEachCatalogFileOnceWithItsPathAsStored) {
  // The expected list is sorted and holds each path once. Files 4 and 5 both give "", file 6
  // repeats file 1's path, the second image record of file 1 adds nothing, and file 3 has no image
  // record, so it is absent.
  const std::string catalog = MakeCatalog(
      "Catalog.lrcat",
      {
          "/photos/|2020/|b|JPG",           // 1: two image records
          "/photos/|2020/|a|jpg",           // 2
          "/photos/|2021/|orphan|jpg",      // 3: no image record, not listed
          "/photos/|2020/|NULL|jpg",        // 4: NULL base name: an empty path
          "/photos/|2020/|nul ext|NULL",    // 5: NULL extension: another empty path
          "/photos/|2020/|b|JPG",           // 6: the same path as file 1 through another row
          "/mixed/|sub\\dir/|c d|nef",      // 7: "\" is a name character here, kept as it is
          "/photos/|2022/|Ünïcödé's|heic",  // 8
      },
      {1, 1, 2, 4, 5, 6, 7, 8});
  // The leftover entry and the stale error show that a successful read replaces both outputs
  // instead of appending to them.
  TCatalogFileList list = {"/left/over.jpg"};
  std::string error = "stale";
  ASSERT_TRUE(ReadCatalogFiles(catalog, list, error));
  EXPECT_EQ(error, "");
  const std::vector<std::string> expected = {"", "/mixed/sub\\dir/c d.nef", "/photos/2020/a.jpg",
                                             "/photos/2020/b.JPG", "/photos/2022/Ünïcödé's.heic"};
  EXPECT_EQ(std::vector<std::string>(list.begin(), list.end()), expected);
}

TEST_F(LightroomTest, CatalogsThatCannotBeReadGiveTheLockedTextAndAnEmptyList) {
  const std::string valid = MakeCatalog("ok.lrcat", {"/p/|f/|a|jpg", "/p/|f/|b|jpg"}, {1, 2});
  const std::string no_images = MakeCatalog(
      "old.lrcat", {"/p/|f/|a|jpg"}, {},
      "CREATE TABLE AgLibraryRootFolder (id_local INTEGER PRIMARY KEY, absolutePath);"
      "CREATE TABLE AgLibraryFolder (id_local INTEGER PRIMARY KEY, rootFolder, pathFromRoot);"
      "CREATE TABLE AgLibraryFile (id_local INTEGER PRIMARY KEY, folder, baseName, extension);");
  const std::string no_column = MakeCatalog(
      "layout.lrcat", {"/p/|f/|a|jpg"}, {},
      "CREATE TABLE AgLibraryRootFolder (id_local INTEGER PRIMARY KEY, absolutePath);"
      "CREATE TABLE AgLibraryFolder (id_local INTEGER PRIMARY KEY, rootFolder, pathFromRoot);"
      "CREATE TABLE AgLibraryFile (id_local INTEGER PRIMARY KEY, folder, baseName, extension);"
      "CREATE TABLE Adobe_images (id_local INTEGER PRIMARY KEY, rootFile);");
  const std::string text = dir_.write("text.lrcat", "this is not a database, just some text\n");
  const std::string empty = dir_.write("empty.lrcat", "");

  // The exclusive transaction with a pending insert keeps the sound catalog locked, so all five
  // catalogs fail in the same way and give the one locked text.
  Database holder(valid);
  holder.Exec("BEGIN EXCLUSIVE; INSERT INTO Adobe_images (rootFile) VALUES (1);");
  for (const std::string& catalog : {valid, no_images, no_column, text, empty}) {
    SCOPED_TRACE(catalog);
    TCatalogFileList list = {"/left/over.jpg"};
    std::string error;
    EXPECT_FALSE(ReadCatalogFiles(catalog, list, error));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(error,
              "Error opening database.\r\nThe database is in use - locked. Stop Lightroom and "
              "retry.");
  }
  // The lock is released before the missing-file cases, and before the temporary folder is
  // removed.
  holder.Exec("ROLLBACK;");

  // No file of that name: false without a text (the dialog checked for it a moment ago).
  for (const std::string& missing : {dir_.file("gone.lrcat"), dir_.path().string()}) {
    TCatalogFileList list = {"/left/over.jpg"};
    std::string error = "stale";
    EXPECT_FALSE(ReadCatalogFiles(missing, list, error));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(error, "");
  }
}

TEST_F(LightroomTest, TheCatalogIsNeverWritten) {
  const std::string catalog = MakeCatalog("ro.lrcat", {"/p/|f/|a|jpg", "/p/|f/|b|jpg"}, {1, 2});
  const std::string before = ReadBytes(catalog);
  const auto time_before = fs::last_write_time(catalog);
  // A catalog in a folder nobody may write to still reads: no journal or lock file is needed.
  fs::permissions(dir_.path(), fs::perms::owner_read | fs::perms::owner_exec);
  fs::permissions(catalog, fs::perms::owner_read);
  TCatalogFileList list;
  std::string error;
  const bool read = ReadCatalogFiles(catalog, list, error);
  // Write access is restored before the ASSERT, so a failed read still leaves the temporary folder
  // removable.
  fs::permissions(dir_.path(), fs::perms::owner_all);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(list.size(), 2u);
  EXPECT_EQ(ReadBytes(catalog), before);
  EXPECT_EQ(fs::last_write_time(catalog), time_before);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_.path()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"ro.lrcat"});
}

TEST_F(LightroomTest, PreparingTheScanNeedsTwoPathsAndSetsTheLightroomOrigin) {
  TDVezere engine;
  std::string error;

  const std::string one = MakeCatalog("one.lrcat", {"/p/|f/|a|jpg"}, {1});
  // With one file, the list is still stored in the engine, but the Lightroom flag stays off and no
  // scan is prepared.
  EXPECT_FALSE(PrepareLightroomScan(one, engine, error));
  EXPECT_EQ(error, "The catalog contains less than 2 files.");
  EXPECT_EQ(engine.FCatalogFiles.size(), 1u);  // kept, but no scan
  EXPECT_FALSE(engine.FLightroomScan);

  // A NULL path counts towards the two.
  const std::string two = MakeCatalog("two.lrcat", {"/p/|f/|a|jpg", "/p/|f/|NULL|jpg"}, {1, 2});
  error.clear();
  EXPECT_TRUE(PrepareLightroomScan(two, engine, error));
  EXPECT_EQ(error, "");
  EXPECT_EQ(engine.FCatalogFiles, (TCatalogFileList{"", "/p/f/a.jpg"}));
  EXPECT_TRUE(engine.FLightroomScan);

  // The same engine still holds the earlier two-entry list, so this step shows that a failed read
  // clears it.
  const std::string broken = dir_.write("broken.lrcat", "no database");
  EXPECT_FALSE(PrepareLightroomScan(broken, engine, error));
  EXPECT_EQ(error, kCatalogErrorText);
  EXPECT_TRUE(engine.FCatalogFiles.empty());

  // For a missing catalog, the prepare step supplies its own message, where ReadCatalogFiles alone
  // leaves the error empty.
  engine.FCatalogFiles = {"/a.jpg", "/b.jpg"};
  EXPECT_FALSE(PrepareLightroomScan(dir_.file("gone.lrcat"), engine, error));
  EXPECT_EQ(error, "Lightroom catalog file doesn't exist.");
  EXPECT_TRUE(engine.FCatalogFiles.empty());
}

TEST_F(LightroomTest, TheScanButtonChecksTheTypedName) {
  const std::string catalog = dir_.write("c.lrcat", "x");
  // A name made only of blanks counts as empty. Any other name is not trimmed, as the
  // trailing-space case shows.
  EXPECT_EQ(CheckCatalogFileName(""), "Please select Lightroom catalog file name.");
  EXPECT_EQ(CheckCatalogFileName(" \t "), "Please select Lightroom catalog file name.");
  EXPECT_EQ(CheckCatalogFileName(dir_.file("gone.lrcat")), "Lightroom catalog file doesn't exist.");
  // Tested as typed, blanks included.
  EXPECT_EQ(CheckCatalogFileName(catalog + " "), "Lightroom catalog file doesn't exist.");
  EXPECT_EQ(CheckCatalogFileName(catalog), "");
}

}  // namespace
}  // namespace sorvelin
