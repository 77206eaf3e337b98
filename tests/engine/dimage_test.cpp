/*
 * Tests how TDImage splits a path into folder, name, lower-cased extension and raw flag, and how
 * it takes size and modification time from the file unless they are given. They also check that a
 * new record starts with one signature of the sample size and empty variant slots, and that
 * variant codes, masks and key suffixes agree. The raw-extension set and the numbering of appended
 * groups are checked last.
 */
#include "engine/dimage.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>

#include "support/temp_dir.h"

namespace sorvelin {
namespace {

// The folder keeps its trailing delimiter and is empty for a bare name; the extension starts at
// the name's last dot, never a dot in the folder, so a leading-dot name is all extension.
TEST(DImageTest, NamePartsComeFromThePath) {
  struct Case {
    std::string path, folder, name, ext;
    bool raw;
  };
  const Case cases[] = {
      {"/photos/IMG_1.CR2", "/photos/", "IMG_1.CR2", ".cr2", true},
      {"/photos/photo.JPG", "/photos/", "photo.JPG", ".jpg", false},
      {"/a/b/README", "/a/b/", "README", "", false},
      {"/a/archive.tar.NEF", "/a/", "archive.tar.NEF", ".nef", true},
      {"/a.dir/noext", "/a.dir/", "noext", "", false},
      {"/x/.hidden", "/x/", ".hidden", ".hidden", false},
      {"bare.dng", "", "bare.dng", ".dng", true},
  };
  for (const Case& c : cases) {
    TDImage im(c.path);
    EXPECT_EQ(im.FFolder, c.folder) << c.path;
    EXPECT_EQ(im.FName, c.name) << c.path;
    EXPECT_EQ(im.FExt, c.ext) << c.path;
    EXPECT_EQ(im.FIsRaw, c.raw) << c.path;
    EXPECT_EQ(im.FullName(), c.path);
    EXPECT_EQ(im.FNameLength, static_cast<int16_t>(c.name.size()));
    EXPECT_EQ(im.FFolderLength, static_cast<int16_t>(c.folder.size()));
  }
}

// Lengths count characters, not bytes: "kép.jpg" is 7 and "/fotó/" is 6. A 40004-character name
// stored in int16_t wraps to 40004 - 65536 = -25532, while FName keeps all 40004 bytes.
TEST(DImageTest, LengthsCountCharactersAndWrapAtSixteenBits) {
  TDImage accented("/fotó/kép.jpg");
  EXPECT_EQ(accented.FNameLength, 7);
  EXPECT_EQ(accented.FFolderLength, 6);

  const std::string long_name(40000, 'n');
  TDImage im("/f/" + long_name + ".png");
  EXPECT_EQ(im.FNameLength, static_cast<int16_t>(40004 - 65536));
  EXPECT_EQ(im.FName.size(), 40004u);
  EXPECT_EQ(im.FExt, ".png");
}

TEST(DImageTest, SizeAndTimeOfTheFileUnlessGiven) {
  test::TempDir dir;
  const std::string path = dir.write("a.png", std::string(1234, 'x'));
  // 2020-01-01 00:00:00.0012345 UTC.
  const timespec times[2] = {{1577836800, 1234500}, {1577836800, 1234567}};
  // utimensat sets access time from times[0] and modification time from times[1]; only the latter
  // is read back.
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  // Modification time in 100-ns ticks: the whole seconds plus 1234567 ns, truncated to 12345 ticks
  // (the final 67 ns are dropped).
  constexpr TFileTime kJan2020 = 132223104000000000ULL + 12345;

  TDImage read(path);
  EXPECT_EQ(read.FFileSize, 1234);
  EXPECT_EQ(read.FModified, kJan2020);
  // Creation and access times stay zero when read from a file, even though an access time was set.
  EXPECT_EQ(read.FCreated, 0u);
  EXPECT_EQ(read.FAccessed, 0u);

  TDImage given(path, 99, 555);
  EXPECT_EQ(given.FFileSize, 99);
  EXPECT_EQ(given.FModified, 555u);

  TDImage half(path, -1, 777);  // a size of 0 or below is read from the file
  EXPECT_EQ(half.FFileSize, 1234);
  EXPECT_EQ(half.FModified, 777u);

  // An unreadable file leaves size and time at zero, but given values are still kept.
  TDImage missing(dir.file("gone.png"));
  EXPECT_EQ(missing.FFileSize, 0);
  EXPECT_EQ(missing.FModified, 0u);
  TDImage missing_given(dir.file("gone.png"), 10, 20);
  EXPECT_EQ(missing_given.FFileSize, 10);
  EXPECT_EQ(missing_given.FModified, 20u);
}

TEST(DImageTest, NewRecordIsEmptyWithOneSignatureOfTheSampleSize) {
  // A sample size of 96 yields a signature side of 24; all other variant slots start empty.
  TDImage im("/nowhere/x.jpg", 0, 0, 96);
  ASSERT_NE(im.FSignature, nullptr);
  EXPECT_EQ(im.FSignature->FSide, 24);
  EXPECT_EQ(im.FSignature->FSum, 0.0f);
  for (int code = 1; code < kVariantSlots; ++code) {
    EXPECT_EQ(im.Signature(code), nullptr) << code;
    EXPECT_FALSE(im.FGradientHash[code].Present());
  }
  // Codes 6 and 7 have no slot, while the auto-crop code maps to its own member.
  EXPECT_EQ(im.SignatureSlot(6), nullptr);
  EXPECT_EQ(im.SignatureSlot(7), nullptr);
  EXPECT_EQ(im.SignatureSlot(svAutoCrop), &im.FSignatureAC);
  EXPECT_EQ(im.FWidth, 0);
  EXPECT_EQ(im.FGroup, nullptr);
  EXPECT_EQ(im.FCheckState, 0);
  EXPECT_EQ(im.FRootIndex, -1);
  EXPECT_TRUE(im.FChunkMurmur.empty() && im.FChunkCrc.empty());
  EXPECT_EQ(TDImage("/x.png").FSignature->SampleSize(), CurrentSampleSize());
}

TEST(DImageTest, FromDirectoryEntry) {
  const TDirEntry entry{"Shot.Arw", 4242, 300, 100, 200};
  // A folder with or without its trailing slash gives one delimiter; 11 is the length of
  // "/pics/2024/".
  for (const std::string folder : {"/pics/2024", "/pics/2024/"}) {
    auto im = TDImage::CreateFromEntry(folder, entry);
    EXPECT_EQ(im->FFolder, "/pics/2024/");
    EXPECT_EQ(im->FullName(), "/pics/2024/Shot.Arw");  // the delimiter once
    EXPECT_EQ(im->FExt, ".arw");
    EXPECT_TRUE(im->FIsRaw);
    EXPECT_EQ(im->FFileSize, 4242);
    EXPECT_EQ(im->FModified, 300u);
    EXPECT_EQ(im->FCreated, 100u);
    EXPECT_EQ(im->FAccessed, 200u);
    EXPECT_EQ(im->FFolderLength, 11);
  }
}

// The raw flag is set at construction and Rename keeps it, so a raw renamed to .jpg stays raw and
// a .jpg renamed to .nef does not become raw.
TEST(DImageTest, RenameKeepsRawFlag) {
  TDImage raw("/a/IMG_1.CR2");
  raw.Rename("/b/c/IMG_1.jpg");
  EXPECT_EQ(raw.FullName(), "/b/c/IMG_1.jpg");
  EXPECT_EQ(raw.FExt, ".jpg");
  EXPECT_EQ(raw.FFolderLength, 5);
  EXPECT_TRUE(raw.FIsRaw);

  TDImage jpg("/a/x.jpg");
  jpg.Rename("/a/x.nef");
  EXPECT_EQ(jpg.FExt, ".nef");
  EXPECT_FALSE(jpg.FIsRaw);
}

TEST(DImageTest, VariantCodesMasksAndKeySuffixes) {
  struct Case {
    TSignatureVariant v;
    int code;
    uint16_t mask;
    const char* suffix;
  };
  // Each mask is 1 shifted left by the code, e.g. auto-crop code 8 gives 0x100.
  const Case cases[] = {{svNormal, 0, 0x001, ""},     {sv90, 1, 0x002, "_90"},
                        {sv180, 2, 0x004, "_180"},    {sv270, 3, 0x008, "_270"},
                        {svFlipH, 4, 0x010, "_FH"},   {svFlipV, 5, 0x020, "_FV"},
                        {svAutoCrop, 8, 0x100, "_AC"}};
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<int>(c.v), c.code);
    EXPECT_EQ(VariantMask(c.v), c.mask);
    EXPECT_STREQ(VariantKeySuffix(c.code), c.suffix);
  }
  EXPECT_EQ(VariantKeySuffix(6), nullptr);
  EXPECT_EQ(VariantKeySuffix(7), nullptr);
}

TEST(DImageTest, RawExtensionSet) {
  const auto& list = RawExtensions();
  // Forty distinct entries; lookup is exact and case-sensitive.
  EXPECT_EQ(std::set<std::string_view>(list.begin(), list.end()).size(), 40u);
  for (auto ext : list) EXPECT_TRUE(IsRawExtension(ext)) << ext;
  EXPECT_TRUE(IsRawExtension(".3fr"));
  EXPECT_FALSE(IsRawExtension(".CR2"));  // the set is exact; callers lower-case first
  EXPECT_FALSE(IsRawExtension(".jpg"));
  EXPECT_FALSE(IsRawExtension(""));
}

// FNumber stays 0 until AppendGroup, which sets it to the list's size after the push, so the first
// group is 1.
TEST(DGroupTest, NumberIsTheGroupCountAfterAppending) {
  TDImage a("/a.jpg"), b("/b.jpg"), c("/c.jpg");
  TDGroupList groups;
  auto first = std::make_unique<TDGroup>();
  first->Add(&a);
  first->Add(&b);
  EXPECT_EQ(first->FNumber, 0u);
  TDGroup& g1 = AppendGroup(groups, std::move(first));
  EXPECT_EQ(g1.FNumber, 1u);
  EXPECT_EQ(g1.Count(), 2u);
  EXPECT_EQ(g1[0], &a);
  EXPECT_EQ(g1[1], &b);
  auto second = std::make_unique<TDGroup>();
  second->Add(&c);
  EXPECT_EQ(AppendGroup(groups, std::move(second)).FNumber, 2u);
}

}  // namespace
}  // namespace sorvelin
