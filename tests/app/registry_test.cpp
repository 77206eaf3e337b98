/*
 * Checks the settings store kept in an SQLite file: typed reads and writes addressed by section
 * and value name, sections as keys below a root, string lists, batches as one transaction, and how
 * the store is located, created, recovered from a damaged file and shared by threads and
 * processes. Each fixture test points SORVELIN_CONFIG_HOME at a fresh folder that does not exist
 * yet, so tests can also check when the file gets created. The DOS date tests cover the packed
 * date conversion and the one-time move from a legacy packed value to a newer date value.
 */
#include "app/registry.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/datetime.h"
#include "support/temp_dir.h"

namespace sorvelin {
namespace {

namespace fs = std::filesystem;

// Each test gets its own empty store folder (not yet created).
class RegistryTest : public testing::Test {
 protected:
  // The old value is saved so TearDown can put it back; an unset variable comes back as an empty
  // one.
  void SetUp() override {
    const char* old = std::getenv("SORVELIN_CONFIG_HOME");
    saved_ = old ? old : "";
    folder_ = (dir_.path() / "store").string();
    setenv("SORVELIN_CONFIG_HOME", folder_.c_str(), 1);
  }
  void TearDown() override { setenv("SORVELIN_CONFIG_HOME", saved_.c_str(), 1); }

  // The store file inside the configured folder, used for checks on the raw file.
  std::string StorePath() const { return folder_ + "/registry.sqlite"; }

  test::TempDir dir_{"registry"};
  std::string folder_;
  std::string saved_;
};

// Reads the whole file as bytes so a damaged store can be compared exactly after it is moved.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What a second, independent connection to the file sees.
bool RawHasValue(const std::string& path, const std::string& name) {
  sqlite3* db = nullptr;
  bool found = false;
  // A read-only handle of its own sees only committed data; any failure to open or prepare reports
  // not found.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* q = nullptr;
    // The lookup is by value name alone, whatever the section.
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM reg_value WHERE name = ?1", -1, &q, nullptr) ==
        SQLITE_OK) {
      sqlite3_bind_text(q, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      found = sqlite3_step(q) == SQLITE_ROW;
    }
    // sqlite3_finalize and sqlite3_close accept null, so these run whether or not the open and
    // prepare succeeded.
    sqlite3_finalize(q);
  }
  sqlite3_close(db);
  return found;
}

TEST_F(RegistryTest, EachReaderAcceptsOnlyItsOwnType) {
  WriteInt("Settings", "dword", -5);
  WriteBool("Settings", "zero", false);
  WriteString("Settings", "text", "grün|x");
  WriteString("Settings", "latin1", "/photos/caf\xE9/");  // a folder whose name is not UTF-8
  WriteExpandString("Settings", "expand", "$HOME/x");
  WriteFloat("Settings", "float", 12.5);
  WriteBinary("Settings", "bin4", {1, 2, 3, 4});
  WriteBinary("Settings", "empty", {});

  struct Case {
    const char* name;
    RegValueType type;
    int32_t as_int;  // 77 = the default came back
    const char* as_text;
    double as_float;  // -1 = the default came back
  };
  // Each reader returns its default unless the stored type suits it: ReadInt needs a Dword,
  // ReadString takes String and ExpandString, and the float and date readers need an 8-byte
  // Binary.
  const Case cases[] = {
      {"dword", RegValueType::Dword, -5, "def", -1},
      {"zero", RegValueType::Dword, 0, "def", -1},
      {"text", RegValueType::String, 77, "grün|x", -1},
      {"latin1", RegValueType::String, 77, "/photos/caf\xE9/", -1},  // kept byte for byte
      {"expand", RegValueType::ExpandString, 77, "$HOME/x", -1},     // not expanded
      {"float", RegValueType::Binary, 77, "def", 12.5},
      {"bin4", RegValueType::Binary, 77, "def", -1},  // only 8 bytes make a float
      {"empty", RegValueType::Binary, 77, "def", -1},
      {"missing", RegValueType::None, 77, "def", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ValueType("Settings", c.name), c.type);
    EXPECT_EQ(ReadInt("Settings", c.name, 77), c.as_int);
    EXPECT_EQ(ReadString("Settings", c.name, "def"), c.as_text);
    EXPECT_EQ(ReadFloat("Settings", c.name, -1), c.as_float);
    // Dates share the float's storage, so this read gives the same results as ReadFloat.
    EXPECT_EQ(ReadDateTime("Settings", c.name, -1), c.as_float);
    EXPECT_EQ(ReadBinary("Settings", c.name).has_value(), c.type == RegValueType::Binary);
  }
  // A Dword reads as true when non-zero; for a String the default comes back, here true.
  EXPECT_TRUE(ReadBool("Settings", "dword", false));  // any non-zero DWORD
  EXPECT_FALSE(ReadBool("Settings", "zero", true));
  EXPECT_TRUE(ReadBool("Settings", "text", true));
  EXPECT_EQ(*ReadBinary("Settings", "bin4"), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_TRUE(ReadBinary("Settings", "empty")->empty());
  // The registry's layout of a double: little-endian IEEE-754.
  EXPECT_EQ(*ReadBinary("Settings", "float"), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0x29, 0x40}));
}

TEST_F(RegistryTest, NamesIgnoreCaseAndValuesChangeType) {
  WriteInt("Settings", "FindMode", 3);
  // Section and value names match in any case, and backslashes around a section name are dropped.
  EXPECT_EQ(ReadInt("SETTINGS", "findmode", 0), 3);
  EXPECT_EQ(ReadInt("\\Settings\\", "FindMode", 0), 3);
  // Writing the same name in another case replaces the Dword with a String, so the int read falls
  // back to 9.
  WriteString("settings", "FINDMODE", "x");
  EXPECT_EQ(ValueType("Settings", "FindMode"), RegValueType::String);
  EXPECT_EQ(ReadInt("Settings", "FindMode", 9), 9);
  // A value above INT32_MAX is stored as its 32-bit pattern and reads back as INT32_MIN.
  WriteInt("Settings", "Big", static_cast<int32_t>(0x80000000u));
  EXPECT_EQ(ReadInt("Settings", "Big", 0), INT32_MIN);
}

TEST_F(RegistryTest, SectionsAreKeysBelowTheRoot) {
  EXPECT_FALSE(SectionExists("Settings"));
  // A value in a nested section makes its parent and the root exist, but no unrelated section.
  WriteString("Grid\\Columns", "0", "a");
  EXPECT_TRUE(SectionExists("Grid\\Columns"));
  EXPECT_TRUE(SectionExists("Grid"));
  EXPECT_TRUE(SectionExists(""));  // the root itself
  EXPECT_FALSE(SectionExists("Settings"));
  WriteString("", "MRU1", "/tmp/a.kvelt");
  EXPECT_EQ(ReadString("", "MRU1", ""), "/tmp/a.kvelt");
  EXPECT_EQ(ReadString("Grid\\Columns", "MRU1", "none"), "none");

  WriteString("List", "0", "a");
  WriteString("List", "1", "b");
  WriteString("List", "3", "d");
  // The list is read from "0" upward and stops at the first missing number, so "3" after the gap
  // is left out.
  EXPECT_EQ(ReadStringList("List"), (std::vector<std::string>{"a", "b"}));
  // Writing a list replaces the whole section, so the stale "3" is gone as well.
  WriteStringList("List", {"x"});
  EXPECT_EQ(ReadStringList("List"), (std::vector<std::string>{"x"}));
  EXPECT_EQ(ValueType("List", "3"), RegValueType::None);

  // Clearing removes the values but keeps the section.
  ClearSection("List");
  EXPECT_TRUE(SectionExists("List"));
  EXPECT_EQ(ValueType("List", "0"), RegValueType::None);
  DeleteValue("", "MRU1");
  EXPECT_EQ(ReadString("", "MRU1", "gone"), "gone");
}

TEST_F(RegistryTest, ReadingAndDeletingNeverCreateTheStore) {
  // The folder comes back with a trailing slash, and none of the calls until the first write may
  // create it.
  EXPECT_EQ(RegistryFolder(), folder_ + "/");
  EXPECT_EQ(ReadInt("Settings", "x", 4), 4);
  EXPECT_FALSE(SectionExists("Settings"));
  DeleteValue("Settings", "x");
  ClearSection("Settings");
  {
    RegistryBatch batch;
    EXPECT_EQ(ReadString("Settings", "y", "d"), "d");
  }
  EXPECT_FALSE(fs::exists(folder_));
  WriteBool("Settings", "x", true);
  EXPECT_TRUE(fs::exists(StorePath()));
}

TEST_F(RegistryTest, DefaultFolderFollowsXdgConfigHome) {
  const std::string xdg = (dir_.path() / "xdg").string();
  const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
  const std::string saved_xdg = old_xdg ? old_xdg : "";
  unsetenv("SORVELIN_CONFIG_HOME");
  setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
  // Without the override the file lives two folders below XDG_CONFIG_HOME; TearDown sets
  // SORVELIN_CONFIG_HOME again afterwards.
  EXPECT_EQ(RegistryFilePath(), xdg + "/Torvanel/Sorvelin/registry.sqlite");
  WriteInt("Settings", "a", 1);
  EXPECT_TRUE(fs::exists(xdg + "/Torvanel/Sorvelin/registry.sqlite"));
  setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
}

TEST_F(RegistryTest, BatchIsOneTransaction) {
  WriteInt("Settings", "before", 1);
  {
    RegistryBatch batch;
    WriteInt("Settings", "a", 1);
    {
      // A nested batch joins the outer one: its write stays hidden until the outermost batch ends.
      RegistryBatch inner;
      WriteString("Other", "b", "x");
    }
    // The writes are visible inside the batch but not to another connection yet.
    EXPECT_EQ(ReadInt("Settings", "a", 0), 1);
    // A second connection still sees only what was committed before the batch began.
    EXPECT_FALSE(RawHasValue(StorePath(), "a"));
    EXPECT_FALSE(RawHasValue(StorePath(), "b"));
    EXPECT_TRUE(RawHasValue(StorePath(), "before"));
  }
  EXPECT_TRUE(RawHasValue(StorePath(), "a"));
  EXPECT_TRUE(RawHasValue(StorePath(), "b"));
}

TEST_F(RegistryTest, GarbageFileReadsAsEmptyAndIsMovedAsideOnWrite) {
  fs::create_directories(folder_);
  // A fixed byte pattern that is no valid database, so the file can be compared byte for byte
  // after it is moved.
  std::string garbage(4096, '\0');
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>(i * 7919 % 251);
  { std::ofstream(StorePath(), std::ios::binary) << garbage; }

  EXPECT_EQ(ReadInt("Settings", "a", 42), 42);
  EXPECT_EQ(ReadString("Settings", "a", "d"), "d");
  EXPECT_FALSE(SectionExists("Settings"));
  DeleteValue("Settings", "a");
  ClearSection("Settings");
  EXPECT_EQ(ReadAll(StorePath()), garbage);  // readers leave it alone

  // The first write renames the damaged file to a name starting "registry.sqlite.damaged-" and
  // starts a fresh store, so exactly one moved copy is expected.
  WriteInt("Settings", "a", 7);
  EXPECT_EQ(ReadInt("Settings", "a", 42), 7);
  int moved = 0;
  for (const auto& e : fs::directory_iterator(folder_)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("registry.sqlite.damaged-", 0) == 0) {
      ++moved;
      EXPECT_EQ(ReadAll(e.path().string()), garbage);
    }
  }
  EXPECT_EQ(moved, 1);
}

TEST_F(RegistryTest, EmptyFileIsAFreshStore) {
  fs::create_directories(folder_);
  { std::ofstream(StorePath(), std::ios::binary); }
  EXPECT_EQ(ReadInt("Settings", "a", 3), 3);
  WriteInt("Settings", "a", 4);
  EXPECT_EQ(ReadInt("Settings", "a", 3), 4);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

TEST_F(RegistryTest, StoreThatCannotBeCreatedSkipsWritesSilently) {
  // A folder below a plain file can never be made, not even by root.
  const std::string blocked = dir_.write("plain", "x") + "/store";
  setenv("SORVELIN_CONFIG_HOME", blocked.c_str(), 1);
  WriteInt("Settings", "a", 2);
  {
    RegistryBatch batch;
    WriteInt("Settings", "b", 2);
    // Inside a batch the write is skipped too, so it cannot be read back.
    EXPECT_EQ(ReadInt("Settings", "b", 0), 0);
  }
  EXPECT_EQ(ReadInt("Settings", "a", 0), 0);
  EXPECT_FALSE(SectionExists("Settings"));
}

TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing) {
  WriteInt("Settings", "start", 1);
  constexpr int kEach = 20;
  // The child writes single values while the parent writes pairs in batches at the same time;
  // every value of both must survive.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (int i = 0; i < kEach; ++i) WriteInt("Child", std::to_string(i), i);
    // _exit ends the child without running the test framework's exit code or any destructors in
    // the copied process.
    _exit(0);
  }
  for (int i = 0; i < kEach; ++i) {
    RegistryBatch batch;
    WriteInt("Parent", std::to_string(i), i);
    WriteInt("Parent", "x" + std::to_string(i), i);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  for (int i = 0; i < kEach; ++i) {
    EXPECT_EQ(ReadInt("Child", std::to_string(i), -1), i);
    EXPECT_EQ(ReadInt("Parent", "x" + std::to_string(i), -1), i);
  }
}

TEST_F(RegistryTest, ThreadsShareTheStoreSafely) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Thread 0 reads back inside its batch, so each "again" value shows a batch sees its own write
    // while the other threads write and read outside batches.
    threads.emplace_back([t] {
      for (int i = 0; i < 10; ++i) {
        if (t == 0) {
          RegistryBatch batch;
          WriteInt("T0", std::to_string(i), i);
          WriteInt("T0", "again" + std::to_string(i), ReadInt("T0", std::to_string(i), -1));
        } else {
          WriteInt("T" + std::to_string(t), std::to_string(i), i);
          ReadInt("T0", std::to_string(i), -1);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 10; ++i)
      EXPECT_EQ(ReadInt("T" + std::to_string(t), std::to_string(i), -1), i) << t << " " << i;
  for (int i = 0; i < 10; ++i) EXPECT_EQ(ReadInt("T0", "again" + std::to_string(i), -2), i);
}

TEST(DosDateTime, ConvertsPackedDateAndTime) {
  // 2010-06-15 13:45:30: date word (30 << 9) | (6 << 5) | 15, time word (13 << 11) | (45 << 5)
  // | 15.
  const uint32_t packed = ((30u << 9 | 6u << 5 | 15u) << 16) | (13u << 11 | 45u << 5 | 15u);
  double got = 0, want = 0;
  ASSERT_TRUE(DosDateTimeToDateTime(packed, got));
  ASSERT_TRUE(TryEncodeDateTime(2010, 6, 15, 13, 45, 30, 0, want));
  EXPECT_DOUBLE_EQ(got, want);
  EXPECT_FALSE(DosDateTimeToDateTime((30u << 9 | 13u << 5 | 1u) << 16, got));         // month 13
  // A time word of 30 puts 30 in the seconds field, which means 60 seconds and is out of range.
  EXPECT_FALSE(DosDateTimeToDateTime(((30u << 9 | 1u << 5 | 1u) << 16) | 30u, got));  // 60 s
}

TEST_F(RegistryTest, LegacyDateWinsOnceAndIsDeleted) {
  const uint32_t packed = ((30u << 9 | 6u << 5 | 15u) << 16) | (13u << 11 | 45u << 5 | 15u);
  double legacy = 0;
  ASSERT_TRUE(DosDateTimeToDateTime(packed, legacy));

  WriteDateTime("Settings", "D64", 40000.5);
  WriteInt("Settings", "D", static_cast<int32_t>(packed));
  // The valid legacy value wins over D64 and is then deleted, so the next read returns D64 as it
  // was.
  EXPECT_DOUBLE_EQ(ReadDateTimeMigrating("Settings", "D64", "D", 1.0), legacy);
  EXPECT_EQ(ValueType("Settings", "D"), RegValueType::None);
  EXPECT_DOUBLE_EQ(ReadDateTimeMigrating("Settings", "D64", "D", 1.0), 40000.5);

  // An undecodable legacy value is ignored but still deleted.
  WriteInt("Settings", "D", static_cast<int32_t>((30u << 9 | 13u << 5 | 1u) << 16));  // invalid
  EXPECT_DOUBLE_EQ(ReadDateTimeMigrating("Settings", "D64", "D", 1.0), 40000.5);
  EXPECT_EQ(ValueType("Settings", "D"), RegValueType::None);
  // With neither value present the default comes back.
  EXPECT_DOUBLE_EQ(ReadDateTimeMigrating("Settings", "Missing64", "Missing", 1.0), 1.0);
}

}  // namespace
}  // namespace sorvelin
