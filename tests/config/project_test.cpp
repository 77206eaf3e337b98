/*
 * Tests the project file format. SaveAs writes the engine's groups, folders, sample files and
 * method settings as an XML document, and Open reads such a file back into a TDVezere.
 * ExpectedFile rebuilds the bytes on disk by its own route: each UTF-16 code unit is XORed with
 * one of two keys by position, a marker is put in front, and a four-byte little-endian length
 * comes first. AddGroup builds result groups the way a scan leaves them, with the engine owning
 * each image. The tests cover exact output, byte-identical round trips, damaged input refused with
 * no change to state, names that are not UTF-8, and failing saves and opens.
 */
#include "config/project.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include "app/text_utils.h"
#include "support/temp_dir.h"

namespace sorvelin {
namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The file a document becomes, computed here from the format's rules on UTF-16 code units.
std::string ExpectedFile(const std::string& document) {
  // The keys apply to UTF-16 code units, not bytes. A character outside the BMP therefore takes
  // two units and two key positions.
  std::u16string d = Utf8ToUtf16(document);
  for (size_t i = 0; i < d.size(); ++i)
    d[i] = static_cast<char16_t>(d[i] ^ ((i + 1) % 2 == 1 ? kProjectKeyOdd : kProjectKeyEven));
  const std::string text = std::string(kProjectMarker) + Utf16ToUtf8(d);
  // The length counts the bytes of the marker plus the re-encoded text, not code units. For
  // example, n = 0x105 is written as bytes 05 01 00 00, lowest first.
  const uint32_t n = static_cast<uint32_t>(text.size());
  std::string bytes = {char(n & 0xFF), char((n >> 8) & 0xFF), char((n >> 16) & 0xFF),
                       char(n >> 24)};
  return bytes + text;
}

// Defaults are 100 bytes, 640x480, unchecked, similarity 1 and all times zero. The tests use
// designated initializers to set only the fields a case needs.
struct ImageSpec {
  std::string path;
  int64_t size = 100;
  int32_t width = 640, height = 480;
  uint8_t check = 0;
  float similarity = 1.0f;
  TFileTime created = 0, modified = 0, accessed = 0;
};

void AddGroup(TDVezere& engine, const std::vector<ImageSpec>& specs) {
  auto group = std::make_unique<TDGroup>();
  for (const ImageSpec& spec : specs) {
    // The path is split at the last '/': "/p/b.jpg" gives folder "/p/" and name "b.jpg". For
    // "relative.jpg", rfind returns npos, npos + 1 wraps to 0, and so the folder is "" and the
    // name is the whole path.
    const size_t cut = spec.path.rfind('/');
    // TDirEntry takes its times in the order modified, created, accessed, which is not the order
    // of the fields in ImageSpec.
    TDirEntry entry{spec.path.substr(cut + 1), spec.size, spec.modified, spec.created,
                    spec.accessed};
    auto image = TDImage::CreateFromEntry(spec.path.substr(0, cut + 1), entry);
    image->FWidth = spec.width;
    image->FHeight = spec.height;
    image->FCheckState = spec.check;
    image->FSimilarity = spec.similarity;
    // The group and the image's back-pointer hold raw pointers. Ownership then moves to
    // engine.FImages, which is why get() is taken before the move.
    image->FGroup = group.get();
    group->Add(image.get());
    engine.FImages.push_back(std::move(image));
  }
  // An empty specs list still appends an empty group, and the round-trip test relies on this.
  AppendGroup(engine.FGroups, std::move(group));
}

class ProjectTest : public ::testing::Test {
 protected:
  test::TempDir dir_{"project"};
};

TEST_F(ProjectTest, AnEmptyResultSetIsTheBareSkeleton) {
  TDVezere engine;
  TProject project;
  // A new project starts as modified and untitled. SaveAs sets FileName but leaves Modified for
  // the caller.
  EXPECT_TRUE(project.Modified);
  EXPECT_TRUE(project.IsUntitled());
  project.CacheName = "Default";
  std::string error;
  ASSERT_TRUE(project.SaveAs(dir_.file("empty.qoban"), engine, error)) << error;
  EXPECT_EQ(project.FileName, dir_.file("empty.qoban"));
  EXPECT_TRUE(project.Modified);  // the callers clear it
  EXPECT_FALSE(project.IsUntitled());
  // Even with no results, the Folders and SearchImages elements are written, along with a Method
  // element holding default values.
  EXPECT_EQ(ReadBytes(project.FileName),
            ExpectedFile("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Project><CacheName>Default"
                         "</CacheName><Folders></Folders><SearchImages></SearchImages>"
                         "<Method FindMode=\"0\" Similarity=\"95\" Duration=\"0\" "
                         "EXIFTagIndex=\"0\" /></Project>"));

  // Any folder's untitled.kvelt is a saved project; only the bare name is not.
  project.FileName = dir_.file("untitled.kvelt");
  EXPECT_FALSE(project.IsUntitled());
}

TEST_F(ProjectTest, ValuesAndTextsAreWrittenInTheirFormats) {
  TDVezere engine;
  // The 5000000000-byte size goes beyond 32 bits and is written whole. Each 64-bit time is written
  // as two signed 32-bit halves, low half first: modified has a low half 0x80000000, written as
  // -2147483648, and a high half 0x01D2B3C4, written as 30585796. The all-ones accessed time
  // becomes -1,-1.
  AddGroup(engine, {{.path = "/p/Tom & \"Jerry\" <1>'s.jpg",
                     .size = 5000000000,
                     .check = 2,
                     .similarity = 1.0f,
                     .created = 0,
                     .modified = (TFileTime{0x01D2B3C4} << 32) | 0x80000000u,
                     .accessed = 0xFFFFFFFFFFFFFFFFull},
                    {.path = "/p/b.jpg", .width = 1, .height = 2, .similarity = 0.95f},
                    {.path = "/p/c.jpg", .check = 1, .similarity = 0.976f}});
  // Folder flags are written as signed 32-bit numbers, so 0x80000000 appears as -2147483648. The
  // two named flags together are written as 3.
  engine.FFolders = {{"/p/a&b/", kFolderExcludedFromAutoCheck | kFolderSelfScanDisabled},
                     {"/q/", 0x80000000u}};
  engine.FSampleFiles = {"/s/<x>.png"};
  engine.FMethod = {.FindMode = 3, .Similarity = 97.5f, .Duration = 2, .EXIFTagIndex = 7};
  TProject project;
  project.CacheName = "My \"cache\" & co";
  std::string error;
  ASSERT_TRUE(project.SaveAs(dir_.file("v.kvelt"), engine, error)) << error;
  // In attributes and element text, &, double quotes, < and > are escaped, while the apostrophe is
  // kept. Float similarities are widened to double and written with 15 significant digits, so
  // 0.95f appears as 0.949999988079071.
  EXPECT_EQ(
      ReadBytes(project.FileName),
      ExpectedFile(
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Project>"
          "<CacheName>My &quot;cache&quot; &amp; co</CacheName><G ID=\"1\">"
          "<I FS=\"5000000000\" W=\"640\" H=\"480\" FN=\"/p/Tom &amp; &quot;Jerry&quot; "
          "&lt;1&gt;'s.jpg\" C=\"2\" S=\"1\" CFD64=\"0,0\" FD64=\"-2147483648,30585796\" "
          "AFD64=\"-1,-1\" />"
          "<I FS=\"100\" W=\"1\" H=\"2\" FN=\"/p/b.jpg\" C=\"0\" S=\"0.949999988079071\" "
          "CFD64=\"0,0\" FD64=\"0,0\" AFD64=\"0,0\" />"
          "<I FS=\"100\" W=\"640\" H=\"480\" FN=\"/p/c.jpg\" C=\"1\" S=\"0.976000010967255\" "
          "CFD64=\"0,0\" FD64=\"0,0\" AFD64=\"0,0\" /></G>"
          "<Folders><Folder V=\"3\">/p/a&amp;b/</Folder><Folder V=\"-2147483648\">/q/</Folder>"
          "</Folders><SearchImages><SearchImage>/s/&lt;x&gt;.png</SearchImage></SearchImages>"
          "<Method FindMode=\"3\" Similarity=\"97.5\" Duration=\"2\" EXIFTagIndex=\"7\" />"
          "</Project>"));
}

TEST_F(ProjectTest, ASavedProjectReadsBackToTheSameResultSetAndTheSameBytes) {
  TDVezere engine;
  // The names hold accented letters, a tab, CR and LF, an emoji and quotes. The tests that follow
  // show all of them surviving the XML round trip.
  AddGroup(engine,
           {{.path = "/photos/été 2020/IMG 1.jpg", .check = 2, .created = 1, .modified = 2},
            {.path = "/photos/tab\tcr\rlf\nname.jpg", .similarity = 0.9123f, .accessed = ~0ull},
            {.path = "/photos/emoji 😀 & 'quotes'.png", .similarity = 0.5f}});
  AddGroup(engine, {{.path = "/other/  spaced  .jpg", .size = 0, .width = 0, .height = 0},
                    {.path = "relative.jpg", .check = 1, .similarity = -0.25f}});
  AddGroup(engine, {});
  engine.FGroups[1]->FNumber = 7;  // numbers as the list left them, not renumbered
  engine.FFolders = {{"/photos/", kFolderSelfScanDisabled}, {"   ", 0}, {"/other/", 0xFFFFFFFFu}};
  engine.FSampleFiles = {"/photos/été 2020/IMG 1.jpg", "/s/b.png"};
  engine.FMethod = {.FindMode = 4, .Similarity = 88.5f, .Duration = 3, .EXIFTagIndex = 12};

  TProject project;
  project.CacheName = "\t<cache> ";
  std::string error;
  ASSERT_TRUE(project.SaveAs(dir_.file("a.kvelt"), engine, error)) << error;

  TDVezere loaded;
  // This stale Lightroom state is set up to show that Open clears it.
  loaded.FLightroomScan = true;
  loaded.FCatalogFiles = {"/x.jpg"};
  TProject opened;
  ASSERT_TRUE(opened.Open(project.FileName, loaded, error)) << error;
  EXPECT_FALSE(opened.Modified);
  EXPECT_EQ(opened.FileName, project.FileName);
  EXPECT_EQ(opened.CacheName, project.CacheName);
  EXPECT_FALSE(loaded.FLightroomScan);
  EXPECT_TRUE(loaded.FCatalogFiles.empty());

  ASSERT_EQ(loaded.FGroups.size(), 3u);
  ASSERT_EQ(loaded.FImages.size(), 5u);
  EXPECT_EQ(loaded.FFileCount, 5);
  size_t k = 0;
  for (size_t g = 0; g < 3; ++g) {
    const TDGroup& want = *engine.FGroups[g];
    const TDGroup& got = *loaded.FGroups[g];
    EXPECT_EQ(got.FNumber, want.FNumber);
    ASSERT_EQ(got.Count(), want.Count());
    for (size_t i = 0; i < got.Count(); ++i, ++k) {
      const TDImage& a = *want[i];
      const TDImage& b = *got[i];
      SCOPED_TRACE(a.FullName());
      EXPECT_EQ(b.FullName(), a.FullName());
      EXPECT_EQ(b.FName, a.FName);
      EXPECT_EQ(b.FExt, a.FExt);
      EXPECT_EQ(b.FFileSize, a.FFileSize);
      EXPECT_EQ(b.FWidth, a.FWidth);
      EXPECT_EQ(b.FHeight, a.FHeight);
      EXPECT_EQ(b.FCheckState, a.FCheckState);
      EXPECT_EQ(b.FSimilarity, a.FSimilarity);
      EXPECT_EQ(b.FCreated, a.FCreated);
      EXPECT_EQ(b.FModified, a.FModified);
      EXPECT_EQ(b.FAccessed, a.FAccessed);
      EXPECT_EQ(b.FGroup, &got);
      EXPECT_EQ(loaded.FImages[k].get(), &b);  // the engine owns every record
    }
  }
  // Records know their root folder and whether they are a sample, as after a scan.
  EXPECT_EQ(loaded.FGroups[0]->FItems[0]->FRootIndex, 0);
  EXPECT_EQ(loaded.FGroups[0]->FItems[0]->FIsSample, 1);
  EXPECT_EQ(loaded.FGroups[0]->FItems[1]->FIsSample, 0);
  EXPECT_EQ(loaded.FGroups[1]->FItems[0]->FRootIndex, 2);
  ASSERT_EQ(loaded.FFolders.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(loaded.FFolders[i].Path, engine.FFolders[i].Path);
    EXPECT_EQ(loaded.FFolders[i].Flags, engine.FFolders[i].Flags);
  }
  EXPECT_EQ(loaded.FSampleFiles, engine.FSampleFiles);
  EXPECT_EQ(loaded.FMethod, engine.FMethod);

  ASSERT_TRUE(opened.SaveAs(dir_.file("b.kvelt"), loaded, error)) << error;
  // Saving the loaded engine gives the same bytes, so the writer's output depends only on the
  // result set and the read loses nothing.
  EXPECT_EQ(ReadBytes(dir_.file("b.kvelt")), ReadBytes(dir_.file("a.kvelt")));
}

TEST_F(ProjectTest, LargeResultSetsLetTheWindowProcessMessages) {
  TDVezere engine;
  std::vector<ImageSpec> specs(20001);
  for (size_t i = 0; i < specs.size(); ++i) specs[i].path = "/p/" + std::to_string(i) + ".jpg";
  AddGroup(engine, specs);
  TProject project;
  int calls = 0;
  project.ProcessMessages = [&] { ++calls; };
  std::string error;
  ASSERT_TRUE(project.SaveAs(dir_.file("big.kvelt"), engine, error)) << error;
  // The test fixes the number of ProcessMessages calls for 20001 images at two. Changing how often
  // SaveAs yields changes this expectation.
  EXPECT_EQ(calls, 2);
  TDVezere loaded;
  ASSERT_TRUE(TProject().Open(project.FileName, loaded, error)) << error;
  EXPECT_EQ(loaded.FImages.size(), specs.size());
}

TEST_F(ProjectTest, AFailedSaveGivesTheErrorTextAndKeepsTheOldFile) {
  TDVezere engine;
  AddGroup(engine, {{.path = "/p/a.jpg"}, {.path = "/p/b.jpg"}});
  TProject project;
  std::string error;

  const std::string missing = dir_.file("no/such/folder/p.kvelt");
  EXPECT_FALSE(project.SaveAs(missing, engine, error));
  // FileName takes the target name even when the save fails. The error is the prefix, CR LF, then
  // the system's error text.
  EXPECT_EQ(project.FileName, missing);
  EXPECT_EQ(error, "Error while saving " + missing + "\r\nNo such file or directory");

  // A folder in the file's place: the old content stays, and no temporary file is left behind.
  const std::string old_path = dir_.write("old.kvelt", "previous project");
  fs::create_directory(dir_.file("dir.kvelt"));
  EXPECT_FALSE(project.SaveAs(dir_.file("dir.kvelt"), engine, error));
  EXPECT_TRUE(error.starts_with("Error while saving " + dir_.file("dir.kvelt") + "\r\n")) << error;
  EXPECT_TRUE(fs::is_directory(dir_.file("dir.kvelt")));
  // Skipped when running as root, since root is not stopped by the folder's mode bits.
  if (::geteuid() != 0) {
    fs::permissions(dir_.path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(project.SaveAs(old_path, engine, error));
    fs::permissions(dir_.path(), fs::perms::owner_all);
    EXPECT_EQ(error, "Error while saving " + old_path + "\r\nPermission denied");
    EXPECT_EQ(ReadBytes(old_path), "previous project");
  }
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_.path())) ++entries;
  // Only old.kvelt and dir.kvelt remain, so the failed saves left no temporary file.
  EXPECT_EQ(entries, 2u);

  // Replacing an existing file keeps its permissions.
  fs::permissions(old_path, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(project.SaveAs(old_path, engine, error)) << error;
  EXPECT_NE(ReadBytes(old_path), "previous project");
  // Replacing a file keeps its permissions, including ones narrower than a newly created file
  // would get.
  EXPECT_EQ(fs::status(old_path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

// Every damaged file is refused with a reason, and the engine and the project stay as they were.
TEST_F(ProjectTest, DamagedFilesAreRefusedAndChangeNothing) {
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Project><CacheName>c</CacheName><G ID=\"1\">";
  const std::string tail = "</G><Folders></Folders><SearchImages></SearchImages></Project>";
  const auto image = [](const std::string& attributes) { return "<I " + attributes + " />"; };
  const std::string good_attributes =
      "FS=\"1\" W=\"2\" H=\"3\" FN=\"/a.jpg\" C=\"0\" S=\"1\" CFD64=\"0,0\" FD64=\"0,0\" "
      "AFD64=\"0,0\"";
  const auto with = [&](const std::string& from, const std::string& to) {
    std::string a = good_attributes;
    a.replace(a.find(from), from.size(), to);
    return ExpectedFile(head + image(a) + tail);
  };
  const std::string good = ExpectedFile(head + image(good_attributes) + tail);

  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  };
  std::string wrong_marker = good;
  // Byte 4 is the first byte after the length, the start of the marker.
  wrong_marker[4] = 'X';
  std::string long_count = good;
  // Byte 3 is the top byte of the length, so setting it to 1 adds 1 << 24 = 16777216 to the stated
  // length.
  long_count[4 - 1] = 1;  // 16 MB more than follow
  std::string bad_utf8 = good;
  // 0xFF never occurs in valid UTF-8, so the decoded text cannot be read.
  bad_utf8[bad_utf8.size() - 3] = '\xFF';
  // Each reason only needs to appear as a substring of the error text, after the common opening
  // prefix.
  const std::vector<Case> cases = {
      {"empty", "", "too short"},
      {"count only", good.substr(0, 4), "too short"},
      {"truncated", good.substr(0, good.size() - 10), "length"},
      {"trailing bytes", good + "x", "length"},
      {"count too large", long_count, "length"},
      {"wrong marker", wrong_marker, "not a project file"},
      {"not UTF-8", bad_utf8, "UTF-8"},
      {"unclosed", ExpectedFile(head + image(good_attributes)), "damaged"},
      {"mismatched tags", ExpectedFile(head + "</Folders>" + tail), "damaged"},
      {"not XML", ExpectedFile("just text"), "damaged"},
      {"other root", ExpectedFile("<Other><CacheName>c</CacheName></Other>"), "no Project"},
      {"no cache name", ExpectedFile("<Project></Project>"), "no cache name"},
      {"missing attribute", ExpectedFile(head + image("FS=\"1\"") + tail), "no attribute W"},
      {"negative size", with("FS=\"1\"", "FS=\"-1\""), "out of range"},
      {"size not a number", with("FS=\"1\"", "FS=\"1x\""), "out of range"},
      {"size beyond 64 bits", with("FS=\"1\"", "FS=\"9223372036854775808\""), "out of range"},
      {"negative width", with("W=\"2\"", "W=\"-2\""), "out of range"},
      {"height beyond 32 bits", with("H=\"3\"", "H=\"2147483648\""), "out of range"},
      {"check state 3", with("C=\"0\"", "C=\"3\""), "out of range"},
      {"similarity beyond float", with("S=\"1\"", "S=\"1e300\""), "out of range"},
      {"similarity NaN", with("S=\"1\"", "S=\"nan\""), "out of range"},
      {"similarity infinite", with("S=\"1\"", "S=\"inf\""), "out of range"},
      {"similarity -1e30", with("S=\"1\"", "S=\"-1e30\""), "out of range"},
      {"similarity above 1", with("S=\"1\"", "S=\"1.5\""), "out of range"},
      {"width 2147483647", with("W=\"2\"", "W=\"2147483647\""), "out of range"},
      {"height beyond any image", with("H=\"3\"", "H=\"16777217\""), "out of range"},
      {"cache name leading out of the cache folder",
       ExpectedFile("<Project><CacheName>../../../../tmp/evil</CacheName></Project>"),
       "not a valid name"},
      // Elements without attributes: refused by their count before a record is made of them.
      {"one image more than allowed",
       ExpectedFile(head +
                    [] {
                      std::string many;
                      // Builds kMaxProjectImages + 1 bare elements, one more than the limit. The
                      // reason text expects 2000000 to appear in the message.
                      for (size_t i = 0; i <= kMaxProjectImages; ++i) many += "<I/>";
                      return many;
                    }() +
                    tail),
       "more than 2000000 images"},
      {"similarity empty", with("S=\"1\"", "S=\"\""), "out of range"},
      {"method beyond the list",
       ExpectedFile(head + image(good_attributes) +
                    "</G><Method FindMode=\"5\" Similarity=\"95\" Duration=\"0\" "
                    "EXIFTagIndex=\"0\" /></Project>"),
       "out of range"},
      {"method threshold above 100",
       ExpectedFile(head + image(good_attributes) +
                    "</G><Method FindMode=\"0\" Similarity=\"100.5\" Duration=\"0\" "
                    "EXIFTagIndex=\"0\" /></Project>"),
       "out of range"},
      {"time half beyond 32 bits", with("FD64=\"0,0\"", "FD64=\"2147483648,0\""), "out of range"},
      {"time without comma", with("CFD64=\"0,0\"", "CFD64=\"0\""), "out of range"},
      {"group number 0", ExpectedFile(head.substr(0, head.size() - 3) + "0\">" + tail),
       "out of range"},
      {"folder flags",
       ExpectedFile(head + tail.substr(0, 4) + "<Folders><Folder V=\"x\">/</Folder>" +
                    tail.substr(4 + 9)),
       "out of range"},
  };

  TDVezere engine;
  AddGroup(engine, {{.path = "/keep/a.jpg"}, {.path = "/keep/b.jpg"}});
  engine.FFolders = {{"/keep/", 1}};
  const TDGroup* group = engine.FGroups[0].get();
  TProject project;
  project.CacheName = "kept";
  project.FileName = dir_.file("current.kvelt");
  project.Modified = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.write("bad.kvelt", c.bytes);
    std::string error;
    EXPECT_FALSE(project.Open(path, engine, error));
    EXPECT_TRUE(error.starts_with("Error while opening " + path + "\r\n")) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    ASSERT_EQ(engine.FGroups.size(), 1u);
    // Comparing the pointer shows the old group object is still in place, not a rebuilt copy that
    // merely looks the same.
    EXPECT_EQ(engine.FGroups[0].get(), group);
    EXPECT_EQ(engine.FImages.size(), 2u);
    EXPECT_EQ(engine.FFolders.size(), 1u);
    EXPECT_EQ(project.CacheName, "kept");
    EXPECT_EQ(project.FileName, dir_.file("current.kvelt"));
    EXPECT_TRUE(project.Modified);
  }

  // The sound file of the table does open.
  std::string error;
  // The undamaged file from the table opens with the same project and engine, replacing the two
  // images with one.
  EXPECT_TRUE(project.Open(dir_.write("good.kvelt", good), engine, error)) << error;
  EXPECT_EQ(engine.FImages.size(), 1u);
}

// A file name is bytes: those that are not UTF-8 survive a save and an open exactly, and a project
// with UTF-8 names only is written as before.
TEST_F(ProjectTest, NamesThatAreNotUtf8RoundTripExactly) {
  const std::string latin1 = "/photos/caf\xe9 \xff\xfe.jpg";
  const std::string surrogate_bytes = "/photos/\xed\xb2\x80 \xc3.jpg";  // a cut sequence too
  TDVezere engine;
  AddGroup(engine,
           {{.path = latin1}, {.path = surrogate_bytes}, {.path = "/photos/caf\xc3\xa9.jpg"}});
  engine.FFolders = {{"/photos/\x80/", 0}};
  engine.FSampleFiles = {latin1};
  TProject project;
  std::string error;
  ASSERT_TRUE(project.SaveAs(dir_.file("bytes.kvelt"), engine, error)) << error;
  const std::string bytes = ReadBytes(project.FileName);
  // The file's text is UTF-8 apart from the three-byte forms of the surrogates U+DC80..U+DCFF.
  EXPECT_EQ(bytes.find("\xff"), std::string::npos);

  TDVezere loaded;
  TProject opened;
  ASSERT_TRUE(opened.Open(project.FileName, loaded, error)) << error;
  ASSERT_EQ(loaded.FImages.size(), 3u);
  EXPECT_EQ(loaded.FImages[0]->FullName(), latin1);
  EXPECT_EQ(loaded.FImages[1]->FullName(), surrogate_bytes);
  EXPECT_EQ(loaded.FImages[2]->FullName(), "/photos/caf\xc3\xa9.jpg");
  EXPECT_EQ(loaded.FFolders[0].Path, "/photos/\x80/");
  EXPECT_EQ(loaded.FSampleFiles, engine.FSampleFiles);
  // A second save of the loaded engine reproduces the first file byte for byte, so non-UTF-8 names
  // are stored without loss.
  ASSERT_TRUE(opened.SaveAs(dir_.file("again.kvelt"), loaded, error)) << error;
  EXPECT_EQ(ReadBytes(opened.FileName), bytes);

  // A lone surrogate that no byte of a name gives is damage.
  std::string forged = bytes;
  const size_t at = forged.find("\xed\xb3");
  ASSERT_NE(at, std::string::npos);
  forged[at + 1] = '\xb0';  // U+DCxx becomes U+DC0x, below the range bytes map to
  // The forged code unit cannot come from any byte of a name, so Open rejects it as invalid UTF-8
  // instead of turning it back into a byte.
  EXPECT_FALSE(TProject().Open(dir_.write("forged.kvelt", forged), loaded, error));
  EXPECT_NE(error.find("not valid UTF-8"), std::string::npos) << error;
}

// What a reader refuses is never written: a dimension no image has is written as unknown, a
// similarity as the nearest value a correlation can take.
TEST_F(ProjectTest, EverySavedProjectOpensAgain) {
  TDVezere engine;
  // A width of 2147483647 and a height of -5 are saved as 0. NaN becomes 0, a value just above 1
  // becomes 1, and -infinity becomes -1, all within the range a reader accepts.
  AddGroup(engine, {{.path = "/p/a.jpg", .width = 2147483647, .height = -5, .similarity = NAN},
                    {.path = "/p/b.jpg", .similarity = 1.0000001f},
                    {.path = "/p/c.jpg", .similarity = -INFINITY}});
  TProject project;
  std::string error;
  ASSERT_TRUE(project.SaveAs(dir_.file("odd.kvelt"), engine, error)) << error;
  TDVezere loaded;
  ASSERT_TRUE(TProject().Open(project.FileName, loaded, error)) << error;
  ASSERT_EQ(loaded.FImages.size(), 3u);
  EXPECT_EQ(loaded.FImages[0]->FWidth, 0);
  EXPECT_EQ(loaded.FImages[0]->FHeight, 0);
  EXPECT_EQ(loaded.FImages[0]->FSimilarity, 0.0f);
  EXPECT_EQ(loaded.FImages[1]->FSimilarity, 1.0f);
  EXPECT_EQ(loaded.FImages[2]->FSimilarity, -1.0f);
}

// Opening never waits: a FIFO (which blocks a reader until a writer comes) is refused at once.
TEST_F(ProjectTest, AFifoIsRefusedWithoutWaiting) {
  const std::string fifo = dir_.file("pipe.kvelt");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Open runs on its own thread, so that a blocking open can be detected by the timeout instead of
  // hanging the test.
  auto opening = std::async(std::launch::async, [&] {
    TDVezere engine;
    std::string error;
    const bool opened = TProject().Open(fifo, engine, error);
    return std::pair{opened, error};
  });
  if (opening.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // Free the blocked reader so that the test can end.
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    ::close(fd);
    FAIL() << "opening a FIFO blocked";
  }
  const auto [opened, error] = opening.get();
  EXPECT_FALSE(opened);
  EXPECT_EQ(error, "Error while opening " + fifo + "\r\nIt is not a file.");
}

TEST_F(ProjectTest, HugeAndMissingFilesAreRefusedBeforeReading) {
  // A sparse file beyond the cap: refused by its size, without reading a byte.
  const std::string huge = dir_.file("huge.kvelt");
  { std::ofstream(huge, std::ios::binary).put('\0'); }
  // resize_file extends the file without writing data, so the size check is reached without a
  // large write.
  fs::resize_file(huge, kMaxProjectBytes + 5);
  TDVezere engine;
  TProject project;
  std::string error;
  EXPECT_FALSE(project.Open(huge, engine, error));
  EXPECT_EQ(error,
            "Error while opening " + huge + "\r\nThe file is too large to be a project file.");

  const std::string missing = dir_.file("gone.kvelt");
  EXPECT_FALSE(project.Open(missing, engine, error));
  EXPECT_EQ(error, "Error while opening " + missing + "\r\nNo such file or directory");
  // A folder path fails too. FileName keeps its default of untitled.kvelt after every failed open
  // on a fresh project.
  EXPECT_FALSE(project.Open(dir_.path().string(), engine, error));
  EXPECT_EQ(project.FileName, "untitled.kvelt");
}

}  // namespace
}  // namespace sorvelin
