// A scan of a Lightroom catalog's files, end to end: the catalog read, the scan run on exactly
// the files it lists.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "config/lightroom.h"
#include "engine/dvezere.h"
#include "engine/find_file.h"
#include "engine/scan_thread.h"
#include "support/scan_helpers.h"
#include "support/temp_dir.h"

namespace sorvelin {
namespace {

using test::Convert;
using test::GroupNames;

// A catalog in the layout the import reads, naming the given files (each "folder/", "name",
// "ext").
void MakeCatalog(const std::string& path, const std::vector<std::array<std::string, 3>>& files) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  std::string sql =
      "CREATE TABLE AgLibraryRootFolder (id_local INTEGER PRIMARY KEY, absolutePath);"
      "CREATE TABLE AgLibraryFolder (id_local INTEGER PRIMARY KEY, rootFolder, pathFromRoot);"
      "CREATE TABLE AgLibraryFile (id_local INTEGER PRIMARY KEY, folder, baseName, extension);"
      "CREATE TABLE Adobe_images (id_local INTEGER PRIMARY KEY, rootFile, touchCount);";
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    sql += "INSERT INTO AgLibraryRootFolder VALUES (" + n + ", '" + files[i][0] + "');" +
           "INSERT INTO AgLibraryFolder VALUES (" + n + ", " + n + ", '');" +
           "INSERT INTO AgLibraryFile VALUES (" + n + ", " + n + ", '" + files[i][1] + "', '" +
           files[i][2] + "');" + "INSERT INTO Adobe_images (rootFile, touchCount) VALUES (" + n +
           ", 0);";
  }
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
      << (message ? message : "");
  sqlite3_free(message);
  sqlite3_close(db);
}

TEST(CatalogScan, WithoutFoldersTakesExactlyTheCatalogFiles) {
  test::TempDir dir("catalog-scan");
  const auto& d = dir.path();
  const std::string root = d.string() + "/";
  ASSERT_TRUE(Convert("-size 300x200 -seed 61 plasma:fractal -blur 0x2 " + root + "a.png"));
  ASSERT_TRUE(Convert(root + "a.png -resize 50% -quality 85 " + root + "a_small.jpg"));
  ASSERT_TRUE(Convert("-size 300x200 -seed 62 plasma:fractal -blur 0x2 " + root + "b.png"));
  // In the catalog's folder but not in the catalog: never scanned.
  std::filesystem::copy_file(d / "b.png", d / "b_copy.png");
  const std::string catalog = root + "photos.lrcat";
  MakeCatalog(
      catalog,
      {{root, "a", "png"}, {root, "a_small", "jpg"}, {root, "b", "png"}, {root, "gone", "jpg"}});
  std::string error;
  TDVezere engine;
  ASSERT_TRUE(PrepareLightroomScan(catalog, engine, error)) << error;

  TScanOptions options;
  options.Compare = TCompareOptions::FromSimilarity(90);
  TFindFile finder;
  finder.SetFilters(test::PictureMasks());
  TDVezereThread thread(engine, options, finder);
  thread.Execute();

  EXPECT_EQ(GroupNames(engine), (std::set<std::set<std::string>>{{"a.png", "a_small.jpg"}}));
  EXPECT_EQ(engine.FFilesConsidered.load(), 3);  // the missing file is passed over
}

}  // namespace
}  // namespace sorvelin
