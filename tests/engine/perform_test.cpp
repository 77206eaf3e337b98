// The engine that acts on checked files, on real temporary folders with a private trash, and with
// a file system that fails on demand where a real disk cannot be made to.
#include "engine/perform.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/file_system.h"
#include "app/scoped_env.h"
#include "engine/fault_file_system.h"
#include "engine/perform_names.h"
#include "engine/trash.h"
#include "support/temp_dir.h"

namespace sorvelin {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

using test::ReadAll;
using test::WriteFile;

// The names below a folder, relative, sorted ("a/b.jpg"); folders end in "/".
std::set<std::string> Listing(const fs::path& folder) {
  std::set<std::string> names;
  // A folder that was never made lists as empty, so a test can compare a destination that was
  // never created with an empty set.
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    names.insert(fs::relative(entry.path(), folder).string() + (entry.is_directory() ? "/" : ""));
  return names;
}

// A tree below a temporary folder: src/ is the scan root, dest/ the destination, and the trash
// lives in data/Trash.
class Perform : public ::testing::Test {
 protected:
  std::string Src(const std::string& rel) const { return (src_ / rel).string(); }
  // With no argument Dest gives the destination folder itself, the form the options and the
  // messages use.
  std::string Dest(const std::string& rel = "") const { return (dest_ / rel).string(); }

  // A record of the file as a scan leaves it: identity known, below root 0 when it is below src.
  TDImage& Add(TDGroup& group, const std::string& path, bool checked,
               const std::string& bytes = "image bytes") {
    // An existing file is never rewritten, so a hard link made beforehand keeps the bytes of the
    // file it shares, and a path added to a second group keeps its first content.
    if (!fs::exists(path)) WriteFile(path, bytes);
    images_.push_back(TDImage::Create(path));
    TDImage& image = *images_.back();
    // The identity is taken from the disk as it is now; if stat fails, device and inode stay as
    // the record was created.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
      image.FDevice = st.st_dev;
      image.FInode = st.st_ino;
    }
    image.FCheckState = checked ? 1 : 0;
    // rfind with position 0 is a starts-with test; the trailing "/" keeps a sibling such as
    // "src2/x.jpg" from counting as below "src". Index 0 matches the single root that Options
    // sets.
    image.FRootIndex = path.rfind(src_.string() + "/", 0) == 0 ? 0 : -1;
    // The record and the group point at each other, so a performer can find the other members of
    // an image's group.
    image.FGroup = &group;
    group.Add(&image);
    return image;
  }
  // groups_ owns the new group; the reference stays valid because the group sits behind a
  // unique_ptr.
  TDGroup& NewGroup() { return AppendGroup(groups_, std::make_unique<TDGroup>()); }
  // The records as a new scan of the files now would make them.
  void Rescan() {
    // Records whose file is gone keep their old values. The time is in nanoseconds, for example 1
    // s and 5 ns give 1000000005.
    for (auto& image : images_) {
      struct stat st {};
      if (::stat(image->FullName().c_str(), &st) != 0) continue;
      image->FDevice = st.st_dev;
      image->FInode = st.st_ino;
      image->FFileSize = st.st_size;
      image->FModifyNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
  }

  // The root ends in "/", and Add also tests prefixes with a trailing "/".
  TPerformOptions Options(TPerformAction action) const {
    TPerformOptions o;
    o.Action = action;
    o.Destination = dest_.string();
    o.Roots = {src_.string() + "/"};
    return o;
  }

  // Every checked image of the groups, then Finish.
  std::vector<TPerformResult> Run(const TPerformOptions& options, IFileSystem* fs = nullptr) {
    // One performer serves the whole run, so names it hands out earlier in the run count as taken
    // for later images, and Finish sees every image before it reports.
    auto performer = MakePerformer(options, fs);
    std::vector<TPerformResult> all;
    // Only the plan's Items reach Perform; files the plan skips produce no result here, and
    // Finish's lines, such as removed folders, come last.
    for (TDImage* image : PlanPerform(groups_).Items)
      for (auto& r : performer->Perform(*image)) all.push_back(std::move(r));
    for (auto& r : performer->Finish()) all.push_back(std::move(r));
    return all;
  }
  static std::vector<std::string> Messages(const std::vector<TPerformResult>& results) {
    std::vector<std::string> lines;
    for (const auto& r : results) lines.push_back(r.Message);
    return lines;
  }

  // tmp_ is declared first because members are initialised in declaration order and the three
  // folders below are built from its path.
  test::TempDir tmp_{"perform"};
  fs::path src_ = tmp_.path() / "src";
  fs::path dest_ = tmp_.path() / "dest";
  fs::path data_ = tmp_.path() / "data";
  // XDG_DATA_HOME points at data_, so the home trash the tests inspect is data_/Trash and never
  // the user's own.
  test::ScopedEnv xdg_{"XDG_DATA_HOME", data_.c_str()};
  // Records live behind unique_ptr, so the references Add returns stay valid while the vector
  // grows.
  std::vector<std::unique_ptr<TDImage>> images_;
  TDGroupList groups_;
};

// Number 1 leaves the name as it is; number n goes before the last extension only. A name whose
// only dot leads it, such as ".hidden", counts as having no extension, so the number goes at its
// end.
TEST(PerformNames, NumberedNamesKeepTheExtension) {
  const std::pair<std::string, std::string> cases[] = {
      {"photo.jpg", "photo (3).jpg"},
      {"archive.tar.gz", "archive.tar (3).gz"},
      {"README", "README (3)"},
      {".hidden", ".hidden (3)"},
      {"photo.jpg.xmp", "photo.jpg (3).xmp"},
  };
  for (const auto& [name, third] : cases) {
    EXPECT_EQ(NumberedName(name, 1), name);
    EXPECT_EQ(NumberedName(name, 3), third);
  }
  // Slashes stay, a space becomes %20, a literal "%" becomes %25, and the two UTF-8 bytes of "ü"
  // are each percent-encoded.
  EXPECT_EQ(TrashPathEncode("/a b/ü%1.jpg"), "/a%20b/%C3%BC%251.jpg");
}

// link.jpg is another name of the unchecked keep.jpg, and dup.jpg is listed in two groups. Every
// member of the second group is checked, which the plan reports in WholeGroups.
TEST_F(Perform, PlanSkipsTheKeptFileUnderAnotherNameAndActsOnAFileOnce) {
  TDGroup& g1 = NewGroup();
  Add(g1, Src("keep.jpg"), false);
  fs::create_hard_link(Src("keep.jpg"), Src("link.jpg"));
  TDImage& link = Add(g1, Src("link.jpg"), true);
  TDImage& dup = Add(g1, Src("dup.jpg"), true, "12345");
  // The same file listed again in a group of its own, where every member is checked.
  TDGroup& g2 = NewGroup();
  Add(g2, Src("dup.jpg"), true);
  TDImage& other = Add(g2, Src("other.jpg"), true, "1234567");
  // An identity the scan did not record is read from the disk.
  link.FInode = 0;

  const TPerformPlan plan = PlanPerform(groups_);
  // dup.jpg comes once, from its first group. TotalSize 12 is its 5 bytes plus the 7 of other.jpg;
  // the second listing of dup.jpg and the skipped link add nothing.
  EXPECT_THAT(plan.Items, ElementsAre(&dup, &other));
  EXPECT_THAT(plan.Skipped, ElementsAre(&link));
  EXPECT_THAT(plan.WholeGroups, ElementsAre(2u));
  EXPECT_EQ(plan.TotalSize, 12);
}

TEST_F(Perform, TheKeptFileIsRecheckedWhenTheImageIsActedOn) {
  TDGroup& g = NewGroup();
  Add(g, Src("keep.jpg"), false);
  fs::create_hard_link(Src("keep.jpg"), Src("link.jpg"));
  TDImage& link = Add(g, Src("link.jpg"), true);
  // The scan saw another file: the disk now decides.
  link.FInode = 1;
  for (auto action : {TPerformAction::Delete, TPerformAction::Move}) {
    const auto results = MakePerformer(Options(action))->Perform(link);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].Outcome, TPerformOutcome::Skipped);
    EXPECT_EQ(results[0].Message, "Skipped " + Src("link.jpg") + ": it is the same file as " +
                                      Src("keep.jpg") + ", which is kept");
  }
  // An image without a group learns the kept files from the caller.
  TDImage lone(Src("link.jpg"));
  TPerformOptions options = Options(TPerformAction::Delete);
  struct stat st {};
  ::stat(Src("keep.jpg").c_str(), &st);
  options.KeptIds = {{st.st_dev, st.st_ino}};
  EXPECT_EQ(MakePerformer(options)->Perform(lone)[0].Outcome, TPerformOutcome::Skipped);
  EXPECT_TRUE(fs::exists(Src("link.jpg")));
}

TEST_F(Perform, TargetsKeepTheStructureBelowTheRootAndNeverLeaveTheDestination) {
  struct Case {
    std::string file;
    bool keep;
    int root;  // -1: outside every root
    std::string target;
  };
  const std::string outside = tmp_.path().string() + "/elsewhere/x.jpg";
  // With structure kept, the path below the root is kept; without it only the file name is. A file
  // outside its root, whatever index the record holds, keeps its whole absolute folder path below
  // the destination, minus the leading "/". "." and ".." are resolved first, so "a/../../src/d"
  // leaves src and comes back to src/d.
  const Case cases[] = {
      {Src("a/b/x.jpg"), true, 0, Dest("a/b/x.jpg")},
      {Src("a/b/x.jpg"), false, 0, Dest("x.jpg")},
      {Src("x.jpg"), true, 0, Dest("x.jpg")},
      // Outside every root, or below another than the record says: the whole folder path.
      {outside, true, -1, Dest(tmp_.path().string().substr(1) + "/elsewhere/x.jpg")},
      {outside, true, 0, Dest(tmp_.path().string().substr(1) + "/elsewhere/x.jpg")},
      {Src("a/../c/./x.jpg"), true, 0, Dest("c/x.jpg")},
      {Src("a/../../src/d/x.jpg"), true, 0, Dest("d/x.jpg")},
  };
  // "a" must exist so that a path through "a/.." also resolves when the disk is asked.
  fs::create_directories(src_ / "a");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The text path holds "." and ".."; the file is written at its normalised place.
    const std::string real = NormalPath(c.file);
    WriteFile(real, "x");
    TDImage image(c.file);
    image.FRootIndex = c.root;
    for (auto action : {TPerformAction::Move, TPerformAction::Copy}) {
      TPerformOptions options = Options(action);
      options.KeepFolderStructure = c.keep;
      // A dry run still computes and reports the target, which is what is compared.
      options.DryRun = true;
      const auto results = MakePerformer(options)->Perform(image);
      ASSERT_EQ(results.size(), 1u);
      EXPECT_EQ(results[0].Target, c.target);
      EXPECT_EQ(results[0].Message,
                std::string(action == TPerformAction::Move ? "Would move " : "Would copy ") +
                    c.file + " to " + c.target);
    }
    // Each case removes its file so that no later case finds a clash left by an earlier one.
    fs::remove(real);
  }
  // Without an absolute destination nothing is moved.
  WriteFile(Src("x.jpg"), "x");
  TDImage image(Src("x.jpg"));
  // An empty and a relative destination both fail with a message that quotes the destination, and
  // the destination folder is never made.
  for (const std::string& destination : {std::string(), std::string("relative")}) {
    TPerformOptions options = Options(TPerformAction::Move);
    options.Destination = destination;
    const auto results = MakePerformer(options)->Perform(image);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].Message, "Could not move " + image.FullName() +
                                      ": the destination folder \"" + destination +
                                      "\" is not an absolute folder");
  }
  EXPECT_FALSE(fs::exists(dest_));
}

TEST_F(Perform, MoveAndCopyNumberClashesAndSidecarsFollowTheImagesName) {
  // Move and Copy run on the same fresh tree; the loop body resets folders, records and groups
  // first.
  for (auto action : {TPerformAction::Move, TPerformAction::Copy}) {
    SCOPED_TRACE(static_cast<int>(action));
    fs::remove_all(src_);
    fs::remove_all(dest_);
    // groups_ holds pointers into images_, so both are emptied together.
    images_.clear();
    groups_.clear();
    TDGroup& g = NewGroup();
    Add(g, Src("keep.jpg"), false, "kept");
    Add(g, Src("a/x.jpg"), true, "image");
    WriteFile(Src("a/x.XMP"), "stem sidecar");
    WriteFile(Src("a/x.jpg.xmp"), "full sidecar");
    WriteFile(Src("a/x.txt"), "not a sidecar");
    WriteFile(Src("a/xy.xmp"), "another image's");
    // "x.jpg" is taken at the destination and "x (2).XMP" blocks number 2 for the sidecar, so 3 is
    // the first number free for the image and both sidecars.
    WriteFile(Dest("a/x.jpg"), "already there");
    WriteFile(Dest("a/x (2).XMP"), "already there too");

    TPerformOptions options = Options(action);
    options.Sidecars = true;
    // The sidecar test ignores case: "x.XMP" matches "xmp". Both the stem form "x.XMP" and the
    // full form "x.jpg.xmp" follow the image; "x.txt" has another extension and "xy.xmp" another
    // base name, so both stay.
    options.SidecarExts = {"xmp", ".exf"};
    options.PictureExts = {"jpg"};
    const auto results = Run(options);
    const char* verb = action == TPerformAction::Move ? "Moved " : "Copied ";
    // "x (2).jpg" is free, but its sidecar's name is not: the image takes the first number
    // free for all of them.
    EXPECT_THAT(Messages(results),
                ElementsAre(verb + Src("a/x.jpg") + " to " + Dest("a/x (3).jpg"),
                            verb + Src("a/x.XMP") + " to " + Dest("a/x (3).XMP"),
                            verb + Src("a/x.jpg.xmp") + " to " + Dest("a/x (3).jpg.xmp")));
    EXPECT_EQ(ReadAll(Dest("a/x (3).jpg")), "image");
    EXPECT_EQ(ReadAll(Dest("a/x (3).XMP")), "stem sidecar");
    EXPECT_EQ(ReadAll(Dest("a/x (3).jpg.xmp")), "full sidecar");
    EXPECT_EQ(ReadAll(Dest("a/x.jpg")), "already there");
    // A move takes the image and both sidecars from the source; a copy leaves all of them.
    const std::set<std::string> left =
        action == TPerformAction::Move
            ? std::set<std::string>{"a/", "a/x.txt", "a/xy.xmp", "keep.jpg"}
            : std::set<std::string>{"a/",      "a/x.XMP",  "a/x.jpg", "a/x.jpg.xmp",
                                    "a/x.txt", "a/xy.xmp", "keep.jpg"};
    EXPECT_EQ(Listing(src_), left);
  }
}

TEST_F(Perform, ACopyKeepsTheModifiedTimeAndAMoveOntoItselfIsSkipped) {
  TDGroup& g = NewGroup();
  Add(g, Src("keep.jpg"), false);
  WriteFile(Src("x.jpg"), "image bytes");
  // The source's time is set 48 hours back, so a copy that took the current time would fail the
  // exact comparison below.
  const auto when = fs::last_write_time(Src("x.jpg")) - std::chrono::hours(48);
  fs::last_write_time(Src("x.jpg"), when);
  TDImage& x = Add(g, Src("x.jpg"), true);

  TPerformOptions options = Options(TPerformAction::Copy);
  EXPECT_EQ(Run(options)[0].Outcome, TPerformOutcome::Done);
  EXPECT_EQ(fs::last_write_time(Dest("x.jpg")), when);

  options = Options(TPerformAction::Move);
  // "src/./" normalises to the source folder, so the target is the file itself and the move is
  // skipped rather than done.
  options.Destination = src_.string() + "/./";
  const auto results = MakePerformer(options)->Perform(x);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].Outcome, TPerformOutcome::Skipped);
  EXPECT_EQ(results[0].Message, "Skipped " + Src("x.jpg") + ": its destination is the file itself");
  EXPECT_EQ(Listing(src_), (std::set<std::string>{"keep.jpg", "x.jpg"}));
}

TEST_F(Perform, DeleteAndTrashTakeTheSidecarsToo) {
  TDGroup& g = NewGroup();
  Add(g, Src("keep.jpg"), false);
  Add(g, Src("50% off.jpg"), true, "image");
  // ".Xmp" matches the "xmp" sidecar extension in any case and goes to the trash right after its
  // image.
  WriteFile(Src("50% off.Xmp"), "sidecar");

  TPerformOptions options = Options(TPerformAction::Trash);
  options.Sidecars = true;
  options.SidecarExts = {"xmp"};
  auto results = Run(options);
  const std::string trash = (data_ / "Trash").string();
  EXPECT_THAT(Messages(results), ElementsAre("Moved " + Src("50% off.jpg") + " to the trash",
                                             "Moved " + Src("50% off.Xmp") + " to the trash"));
  // The file goes to files/ under its own name, and its description to info/ under that name plus
  // ".trashinfo".
  EXPECT_EQ(results[0].Target, trash + "/files/50% off.jpg");
  EXPECT_EQ(ReadAll(trash + "/files/50% off.jpg"), "image");
  EXPECT_EQ(ReadAll(trash + "/files/50% off.Xmp"), "sidecar");
  const std::string info = ReadAll(trash + "/info/50% off.jpg.trashinfo");
  // The information file has a header, the encoded original path, and a deletion time down to
  // seconds with no zone.
  EXPECT_TRUE(std::regex_match(
      info, std::regex("\\[Trash Info\\]\nPath=" + TrashPathEncode(Src("50% off.jpg")) +
                       "\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n")))
      << info;
  // The "%" of the name is written %25 and the space %20.
  EXPECT_THAT(info, HasSubstr("Path=" + tmp_.path().string() + "/src/50%25%20off.jpg\n"));

  // The same name again goes to a free name in the trash.
  WriteFile(Src("50% off.jpg"), "second");
  // The new file has a new identity and size, so the records are refreshed; without that the
  // second look would skip it as another file having taken its name.
  Rescan();
  results = Run(options);
  ASSERT_EQ(results.size(), 1u);
  // "50% off.jpg" is already in files/, so the trash uses "50% off (2).jpg", and the information
  // file takes the same numbered name.
  EXPECT_EQ(results[0].Target, trash + "/files/50% off (2).jpg");
  EXPECT_TRUE(fs::exists(trash + "/info/50% off (2).jpg.trashinfo"));

  WriteFile(Src("50% off.jpg"), "third");
  WriteFile(Src("50% off.jpg.xmp"), "sidecar");
  Rescan();
  options.Action = TPerformAction::Delete;
  EXPECT_THAT(Messages(Run(options)),
              ElementsAre("Deleted " + Src("50% off.jpg"), "Deleted " + Src("50% off.jpg.xmp")));
  EXPECT_EQ(Listing(src_), std::set<std::string>{"keep.jpg"});

  // A RAW and its JPEG share "base.xmp": deleting the JPEG leaves it to the RAW, while its own
  // "base.jpg.xmp" goes with it.
  WriteFile(Src("pair.cr2"), "raw");
  WriteFile(Src("pair.xmp"), "shared");
  WriteFile(Src("pair.jpg.xmp"), "own");
  // Only the groups are cleared; the earlier records stay in images_ but belong to no group, so
  // the plan no longer sees them.
  groups_.clear();
  TDGroup& g2 = NewGroup();
  Add(g2, Src("keep.jpg"), false);
  Add(g2, Src("pair.jpg"), true, "jpeg");
  EXPECT_THAT(Messages(Run(options)),
              ElementsAre("Deleted " + Src("pair.jpg"), "Deleted " + Src("pair.jpg.xmp")));
  EXPECT_EQ(Listing(src_), (std::set<std::string>{"keep.jpg", "pair.cr2", "pair.xmp"}));
}

// A file on a volume of its own (another device than the home trash) goes to that volume's
// trash, or is reported and stays where it is.
TEST_F(Perform, AFileOnAnotherVolumeUsesThatVolumesTrashOrStays) {
  // The per-user trash names carry the numeric user id, as the cases below expect.
  const std::string uid = std::to_string(::getuid());
  struct Case {
    std::string name;
    std::function<void(const fs::path& top)> prepare;
    std::string trash;  // relative to the volume's top; empty: no trash may be used
    int error = 0;
  };
  // Each case expects .Trash/uid only for a real folder with the sticky bit; a shared .Trash
  // without that bit, or one that is a link, falls back to .Trash-uid. A file, or a folder open to
  // the group, at .Trash-uid makes the move fail with EPERM.
  const Case cases[] = {
      {"no trash yet", [](const fs::path&) {}, ".Trash-" + uid},
      {"shared sticky trash",
       [](const fs::path& top) {
         fs::create_directory(top / ".Trash");
         fs::permissions(top / ".Trash", fs::perms::all | fs::perms::sticky_bit);
       },
       ".Trash/" + uid},
      {"shared trash without the sticky bit",
       [](const fs::path& top) {
         fs::create_directory(top / ".Trash");
         fs::permissions(top / ".Trash", fs::perms::all);
       },
       ".Trash-" + uid},
      {"shared trash that is a link",
       [](const fs::path& top) {
         fs::create_directory(top / "elsewhere");
         fs::permissions(top / "elsewhere", fs::perms::all | fs::perms::sticky_bit);
         fs::create_directory_symlink("elsewhere", top / ".Trash");
       },
       ".Trash-" + uid},
      {"own trash is a file", [&](const fs::path& top) { WriteFile(top / (".Trash-" + uid), ""); },
       "", EPERM},
      {"own trash open to others",
       [&](const fs::path& top) {
         fs::create_directory(top / (".Trash-" + uid));
         fs::permissions(top / (".Trash-" + uid), fs::perms::owner_all | fs::perms::group_all);
       },
       "", EPERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(src_);
    const fs::path top = src_ / "volume";
    const std::string file = (top / "pics/x y.jpg").string();
    WriteFile(file, "image");
    c.prepare(top);
    // The fault file system reports device 4242 for the volume's top, so top is seen as a volume
    // apart from the home trash and the file below it belongs to that volume.
    test::FaultFileSystem disk;
    disk.devices[top.string()] = 4242;
    // A fixed deletion time lets the information file be compared exactly.
    const TTrashOutcome out = MoveToTrash(disk, file, "2024-05-06T07:08:09");
    EXPECT_EQ(out.Error, c.error) << out.Cause;
    if (c.error == 0) {
      const fs::path trash = top / c.trash;
      EXPECT_EQ(out.Target, (trash / "files/x y.jpg").string());
      EXPECT_EQ(ReadAll(trash / "files/x y.jpg"), "image");
      EXPECT_EQ(ReadAll(trash / "info/x y.jpg.trashinfo"),
                "[Trash Info]\nPath=pics/x%20y.jpg\nDeletionDate=2024-05-06T07:08:09\n");
      // .Trash-uid exists with exactly the owner's permissions only when that trash was used; a
      // missing path reports unknown permissions, so the comparison is false then.
      EXPECT_EQ(fs::status(top / (".Trash-" + uid)).permissions() == fs::perms::owner_all,
                c.trash == ".Trash-" + uid);
    } else {
      // When the file stays, the cause names the .Trash-uid it could not use, and the file keeps
      // its bytes.
      EXPECT_THAT(out.Cause, HasSubstr(".Trash-" + uid));
      EXPECT_EQ(ReadAll(file), "image");
    }
  }
  // No case falls back to the home trash.
  EXPECT_FALSE(fs::exists(data_ / "Trash/files"));
}

TEST_F(Perform, TrashFailuresLeaveTheFileAndNameTheCause) {
  TDGroup& g = NewGroup();
  Add(g, Src("keep.jpg"), false);
  TDImage& x = Add(g, Src("vol/x.jpg"), true, "image");
  test::FaultFileSystem disk;
  disk.devices[Src("vol")] = 4242;
  // The scan saw the file on that volume too.
  const uint64_t real_device = x.FDevice;
  x.FDevice = 4242;
  // A read-only volume: its trash folder cannot be made.
  disk.fault = [&](const std::string& call, const std::string& path, const std::string&) {
    return call == "mkdir" && path.rfind(Src("vol"), 0) == 0 ? EROFS : 0;
  };
  auto results = Run(Options(TPerformAction::Trash), &disk);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].Outcome, TPerformOutcome::Failed);
  EXPECT_EQ(results[0].Error, EROFS);
  EXPECT_THAT(results[0].Message, HasSubstr("Could not move " + Src("vol/x.jpg") +
                                            " to the trash: its volume has no trash folder"));
  // The message carries the system's text and the number of the error.
  EXPECT_THAT(results[0].Message, HasSubstr("Read-only file system (error 30)"));

  // The rename into the trash fails: the information file is taken back.
  disk.devices.clear();
  x.FDevice = real_device;
  // Every rename fails, including the one into files/.
  disk.fault = [&](const std::string& call, const std::string&, const std::string&) {
    return call == "rename" ? EACCES : 0;
  };
  results = Run(Options(TPerformAction::Trash), &disk);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].Message,
            "Could not move " + Src("vol/x.jpg") + " to the trash: Permission denied (error 13)");
  // The information file written before the rename is taken back, leaving only the two empty trash
  // folders.
  EXPECT_EQ(Listing(data_ / "Trash"), (std::set<std::string>{"files/", "info/"}));
  EXPECT_EQ(ReadAll(Src("vol/x.jpg")), "image");
}

// Failures on the way, each leaving the source whole and nothing half-written behind.
TEST_F(Perform, FailuresLeaveTheSourceAndNoPartialFile) {
  struct Case {
    std::string name;
    TPerformAction action;
    bool cross_device;
    int64_t write_limit;
    std::string failing_call;  // the call that fails with error
    int error;
    bool target_left;  // the copy is complete at the destination (only its source stays)
  };
  // Each case fails one step. A write limit below the file's 300000 bytes makes the copy run out
  // of space; otherwise one named call fails with the given error. Only the last case completes
  // the copy before failing, so only it leaves a target.
  const Case cases[] = {
      {"disk full while copying across devices", TPerformAction::Move, true, 100000, "", ENOSPC,
       false},
      {"disk full while copying", TPerformAction::Copy, false, 3, "", ENOSPC, false},
      {"flush fails", TPerformAction::Copy, false, -1, "sync", EIO, false},
      {"no permission to delete", TPerformAction::Delete, false, -1, "unlink", EACCES, false},
      {"no permission in the destination", TPerformAction::Move, false, -1, "mkdirs", EACCES,
       false},
      {"rename refused", TPerformAction::Move, false, -1, "rename", EPERM, false},
      {"source cannot be removed after the copy", TPerformAction::Move, true, -1, "unlink", EACCES,
       true},
  };
  const std::string bytes(300000, 'p');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(src_);
    fs::remove_all(dest_);
    images_.clear();
    groups_.clear();
    TDGroup& g = NewGroup();
    Add(g, Src("keep.jpg"), false);
    Add(g, Src("x.jpg"), true, bytes);
    test::FaultFileSystem disk;
    disk.base = tmp_.path().string();
    disk.cross_device = c.cross_device;
    disk.write_limit = c.write_limit;
    // Only the named call fails, and an unlink only when it removes the source, so the cleanup of
    // a partial file at the destination still works.
    disk.fault = [&](const std::string& call, const std::string& path, const std::string&) {
      if (call != c.failing_call) return 0;
      return call == "unlink" && path != Src("x.jpg") ? 0 : c.error;
    };
    const auto results = Run(Options(c.action), &disk);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].Outcome, TPerformOutcome::Failed);
    EXPECT_EQ(results[0].Error, c.error);
    EXPECT_THAT(results[0].Message, HasSubstr(Src("x.jpg")));
    EXPECT_THAT(results[0].Message, HasSubstr(ErrorText(c.error)));
    // In every case the source keeps all its bytes.
    EXPECT_EQ(ReadAll(Src("x.jpg")), bytes);
    EXPECT_EQ(Listing(dest_),
              c.target_left ? std::set<std::string>{"x.jpg"} : std::set<std::string>{});
    if (c.target_left) {
      EXPECT_EQ(ReadAll(Dest("x.jpg")), bytes);
    }
  }
}

TEST_F(Perform, AMoveAcrossDevicesRemovesTheSourceOnlyAfterTheCopyIsInPlace) {
  TDGroup& g = NewGroup();
  Add(g, Src("keep.jpg"), false);
  // 3 << 20 is 3145728 bytes.
  const std::string bytes(3 << 20, 'q');  // several copy chunks
  Add(g, Src("x.jpg"), true, bytes);
  test::FaultFileSystem disk;
  disk.base = tmp_.path().string();
  disk.cross_device = true;
  std::vector<std::string> steps;
  // The hook never fails a call; it only records, in order, the calls that decide what survives a
  // crash, with file names only.
  disk.fault = [&](const std::string& call, const std::string& path, const std::string& to) {
    if (call == "rename" || call == "unlink" || call == "syncdir" || call == "sync")
      steps.push_back(call + " " + fs::path(path).filename().string() +
                      (to.empty() ? "" : " " + fs::path(to).filename().string()));
    return 0;
  };
  const auto results = Run(Options(TPerformAction::Move), &disk);
  EXPECT_THAT(Messages(results), ElementsAre("Moved " + Src("x.jpg") + " to " + Dest("x.jpg")));
  // The expected order has the data flushed, the part file renamed to its name and the destination
  // folder flushed before the source is unlinked, so a stop at any earlier point leaves the source
  // whole.
  EXPECT_THAT(steps, ElementsAre("rename x.jpg x.jpg", "sync ", "rename .x.jpg.sorvelin-part x.jpg",
                                 "syncdir dest", "unlink x.jpg"));
  EXPECT_EQ(ReadAll(Dest("x.jpg")), bytes);
  EXPECT_EQ(Listing(dest_), std::set<std::string>{"x.jpg"});
  EXPECT_FALSE(fs::exists(Src("x.jpg")));
}

TEST_F(Perform, AFileThatAppearsAtTheTargetDuringTheRunIsNeverReplaced) {
  for (bool cross_device : {false, true}) {
    SCOPED_TRACE(cross_device);
    fs::remove_all(src_);
    fs::remove_all(dest_);
    images_.clear();
    groups_.clear();
    TDGroup& g = NewGroup();
    Add(g, Src("keep.jpg"), false);
    Add(g, Src("x.jpg"), true, "mine");
    fs::create_directories(dest_);
    test::FaultFileSystem disk;
    disk.base = tmp_.path().string();
    disk.cross_device = cross_device;
    // The newcomer arrives just before the rename that gives the file its name.
    disk.fault = [&](const std::string& call, const std::string& from, const std::string& to) {
      // Across devices the hook waits for the rename of the part file, the one that gives the copy
      // its name; on one device the direct rename is that step.
      if (call == "rename" && to == Dest("x.jpg") &&
          (!cross_device || from.find(".sorvelin-part") != std::string::npos))
        WriteFile(to, "theirs");
      return 0;
    };
    const auto results = Run(Options(TPerformAction::Move), &disk);
    EXPECT_THAT(Messages(results),
                ElementsAre("Moved " + Src("x.jpg") + " to " + Dest("x (2).jpg")));
    // The newcomer keeps its name and bytes, and the moved file takes the next free number.
    EXPECT_EQ(ReadAll(Dest("x.jpg")), "theirs");
    EXPECT_EQ(ReadAll(Dest("x (2).jpg")), "mine");
    EXPECT_EQ(Listing(dest_), (std::set<std::string>{"x.jpg", "x (2).jpg"}));
  }
}

TEST_F(Perform, AVanishedSourceIsAFailure) {
  TDGroup& g = NewGroup();
  Add(g, Src("keep.jpg"), false);
  Add(g, Src("x.jpg"), true);
  // The file goes after the records were made, so every action meets a missing source.
  fs::remove(Src("x.jpg"));
  for (auto action : {TPerformAction::Trash, TPerformAction::Delete, TPerformAction::Move,
                      TPerformAction::Copy}) {
    const auto results = Run(Options(action));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].Error, ENOENT);
    EXPECT_THAT(results[0].Message, HasSubstr(Src("x.jpg")));
    EXPECT_THAT(results[0].Message, HasSubstr(": No such file or directory (error 2)"));
  }
  // No action made the destination folder for a file that was not there.
  EXPECT_FALSE(fs::exists(dest_));
}

TEST_F(Perform, AReadOnlyFolderKeepsItsFile) {
  // Permissions do not restrict root, so the expected EACCES could not happen.
  if (::geteuid() == 0) GTEST_SKIP() << "root is not held back by permissions";
  TDGroup& g = NewGroup();
  Add(g, Src("keep.jpg"), false);
  Add(g, Src("ro/x.jpg"), true);
  // Without write permission on ro nothing can be removed from it or renamed out of it.
  fs::permissions(Src("ro"), fs::perms::owner_read | fs::perms::owner_exec);
  for (auto action : {TPerformAction::Delete, TPerformAction::Move, TPerformAction::Trash}) {
    const auto results = Run(Options(action));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].Error, EACCES) << results[0].Message;
  }
  // Write permission is given back before the check below.
  fs::permissions(Src("ro"), fs::perms::owner_all);
  EXPECT_TRUE(fs::exists(Src("ro/x.jpg")));
}

TEST_F(Perform, EmptiedFoldersGoBottomUpButNeverARootOrWhatWasEmptyBefore) {
  TDGroup& g = NewGroup();
  Add(g, Src("keep.jpg"), false);
  Add(g, Src("e1/e2/x.jpg"), true);
  Add(g, Src("e1/e3/y.jpg"), true);
  Add(g, Src("f/z.jpg"), true);
  WriteFile(Src("f/notes.txt"), "stays");
  // was_empty was empty before the run and held no file of it; e4 holds also_empty, which was
  // empty before too, so e4 is not empty once w.jpg goes.
  fs::create_directories(Src("was_empty"));
  fs::create_directories(Src("e4/also_empty"));
  Add(g, Src("e4/w.jpg"), true);
  // A second root whose only file goes: the root stays.
  const fs::path root2 = tmp_.path() / "root2";
  // Add gives -1 because root2 is not below src; 1 matches the second root pushed into Roots for
  // each run.
  TDImage& r = Add(g, (root2 / "sub/r.jpg").string(), true);
  r.FRootIndex = 1;

  // Copy runs first and removes nothing; Delete then finds the same files still in place.
  for (auto action : {TPerformAction::Copy, TPerformAction::Delete}) {
    TPerformOptions options = Options(action);
    options.DeleteEmptyFolders = true;
    options.Roots.push_back(root2.string());
    const auto results = Run(options);
    std::vector<std::string> removed;
    for (const auto& result : results)
      if (!result.Image) removed.push_back(result.Message);
    if (action == TPerformAction::Copy) {
      EXPECT_TRUE(removed.empty());
      continue;
    }
    // Deeper folders go first, so e1 is empty by the time it is tried; root2/sub goes but root2
    // stays, being a root.
    EXPECT_THAT(removed, ElementsAre("Removed the empty folder " + Src("e1/e2/"),
                                     "Removed the empty folder " + Src("e1/e3/"),
                                     "Removed the empty folder " + Src("e1/"),
                                     "Removed the empty folder " + (root2 / "sub/").string()));
  }
  EXPECT_EQ(Listing(src_), (std::set<std::string>{"keep.jpg", "f/", "f/notes.txt", "was_empty/",
                                                  "e4/", "e4/also_empty/"}));
  EXPECT_TRUE(fs::is_directory(root2));
  EXPECT_TRUE(fs::is_empty(root2));
}

TEST_F(Perform, AFolderOutsideTheRootsIsRemovedButNotItsParent) {
  TDGroup& g = NewGroup();
  Add(g, Src("keep.jpg"), false);
  const fs::path outside = tmp_.path() / "out/deep";
  TDImage& o = Add(g, (outside / "o.jpg").string(), true);
  // The folder lies outside every root.
  ASSERT_EQ(o.FRootIndex, -1);
  TPerformOptions options = Options(TPerformAction::Delete);
  options.DeleteEmptyFolders = true;
  const auto results = Run(options);
  // The folder that held the file goes, but its parent "out", never held a file of the run, stays.
  EXPECT_EQ(results.back().Message, "Removed the empty folder " + outside.string() + "/");
  EXPECT_TRUE(fs::is_directory(tmp_.path() / "out"));
}

TEST_F(Perform, ADryRunChangesNothingAndNumbersClashesWithinTheRun) {
  TDGroup& g = NewGroup();
  Add(g, Src("keep.jpg"), false);
  Add(g, Src("a/x.jpg"), true);
  Add(g, Src("b/x.jpg"), true, "other bytes");
  // x.jpg is taken at the destination; the dry run remembers the names it would use, so the first
  // file gets "x (2).jpg" and the second "x (3).jpg".
  WriteFile(Dest("x.jpg"), "there");
  const std::set<std::string> before = Listing(tmp_.path());
  TPerformOptions options = Options(TPerformAction::Move);
  options.KeepFolderStructure = false;
  options.DryRun = true;
  options.DeleteEmptyFolders = true;
  EXPECT_THAT(Messages(Run(options)),
              ElementsAre("Would move " + Src("a/x.jpg") + " to " + Dest("x (2).jpg"),
                          "Would move " + Src("b/x.jpg") + " to " + Dest("x (3).jpg")));
  options.Action = TPerformAction::Trash;
  EXPECT_THAT(Messages(Run(options)),
              ElementsAre("Would move " + Src("a/x.jpg") + " to the trash",
                          "Would move " + Src("b/x.jpg") + " to the trash"));
  // Neither the moves nor the trash nor the empty-folder removal touched anything under the
  // temporary folder.
  EXPECT_EQ(Listing(tmp_.path()), before);
}

// A process killed in the middle of a move across devices leaves the source whole, and the next
// run into that folder clears the temporary it left.
TEST_F(Perform, AKilledMoveLeavesTheSourceWholeAndTheNextRunClearsItsTemporary) {
  TDGroup& g = NewGroup();
  Add(g, Src("keep.jpg"), false);
  // 2 << 20 is 2097152 bytes, more than the 1500000 the child may write.
  const std::string bytes(2 << 20, 'k');
  TDImage& x = Add(g, Src("x.jpg"), true, bytes);
  fs::create_directories(dest_);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child runs the move with die set, so reaching the write limit ends the process; _exit
  // keeps the child from running the test framework's exit handlers.
  if (child == 0) {
    test::FaultFileSystem disk;
    disk.base = tmp_.path().string();
    disk.cross_device = true;
    disk.write_limit = 1500000;
    disk.die = true;
    MakePerformer(Options(TPerformAction::Move), &disk)->Perform(x);
    _exit(3);  // not reached when the copy was cut short
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // Status 0 differs from the 3 a finished Perform would give, so it shows the copy was cut off.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadAll(Src("x.jpg")), bytes);
  // The cut-off copy is left as the hidden part file, holding exactly the bytes written before the
  // limit.
  EXPECT_EQ(Listing(dest_), std::set<std::string>{".x.jpg.sorvelin-part"});
  EXPECT_EQ(fs::file_size(Dest(".x.jpg.sorvelin-part")), 1500000u);

  // A second, unrelated stale part file shows that the next run clears every part file in the
  // folder, not only its own.
  WriteFile(Dest(".other.jpg.sorvelin-part"), "stale too");
  WriteFile(Src("y.jpg"), "copied");
  TDImage y(Src("y.jpg"));
  y.FRootIndex = 0;
  test::FaultFileSystem disk;
  disk.base = tmp_.path().string();
  disk.cross_device = true;
  EXPECT_EQ(MakePerformer(Options(TPerformAction::Copy), &disk)->Perform(y)[0].Outcome,
            TPerformOutcome::Done);
  // Copying y into dest removed both stale part files.
  EXPECT_EQ(Listing(dest_), std::set<std::string>{"y.jpg"});
  EXPECT_EQ(MakePerformer(Options(TPerformAction::Move), &disk)->Perform(x)[0].Outcome,
            TPerformOutcome::Done);
  EXPECT_EQ(ReadAll(Dest("x.jpg")), bytes);
  EXPECT_FALSE(fs::exists(Src("x.jpg")));
}

// What may change between the scan and the act, and what the run does about it: each case is a
// loss without the second look.
TEST_F(Perform, EveryFileIsLookedAtAgainJustBeforeItIsActedOn) {
  struct Case {
    std::string name;
    std::function<void()> after_scan;
    std::string why;  // the end of the skip line
    bool equal_files = false;
  };
  // A new inode for a name: the old file goes first, so the number is not handed back.
  const auto replace = [](const std::string& path, const std::string& bytes) {
    const std::string other = path + ".new";
    WriteFile(other, bytes);
    fs::rename(other, path);
  };
  // Each case changes one thing after the records were made, and each gives its own end to the
  // skip line.
  const Case cases[] = {
      {"kept copy removed", [&] { fs::remove(Src("keep.jpg")); },
       "no unchecked file of its group is left as the scan saw it (" + Src("keep.jpg") +
           ": No such file or directory (error 2))"},
      {"kept copy replaced by another picture",
       [&] { replace(Src("keep.jpg"), "another picture"); },
       "no unchecked file of its group is left as the scan saw it (" + Src("keep.jpg") +
           ": another file has taken its name since the scan)"},
      {"marked file replaced by another picture",
       [&] { replace(Src("dup.jpg"), "another picture"); },
       "another file has taken its name since the scan"},
      {"marked file grew", [&] { std::ofstream(Src("dup.jpg"), std::ios::app) << "+"; },
       "its size changed since the scan"},
      {"marked file rewritten in place",
       [&] {
         std::fstream(Src("dup.jpg"), std::ios::in | std::ios::out | std::ios::binary) << "X";
         // The first byte is overwritten, keeping the size, and the time is pushed 5 seconds on,
         // so only the time shows the change.
         fs::last_write_time(Src("dup.jpg"),
                             fs::last_write_time(Src("dup.jpg")) + std::chrono::seconds(5));
       },
       "it was modified since the scan"},
      {"equal files: the kept copy's bytes changed, size and time put back",
       [&] {
         // Size and time are put back, so only a comparison of the contents, switched on by
         // equal_files, can notice the change.
         const auto time = fs::last_write_time(Src("keep.jpg"));
         std::fstream(Src("keep.jpg"), std::ios::in | std::ios::out | std::ios::binary) << "X";
         fs::last_write_time(Src("keep.jpg"), time);
       },
       "no unchecked file of its group is left as the scan saw it (" + Src("keep.jpg") +
           ": its content is no longer the same)",
       true},
  };
  for (const Case& c : cases)
    for (auto action : {TPerformAction::Delete, TPerformAction::Trash, TPerformAction::Move}) {
      SCOPED_TRACE(c.name + " / " + std::to_string(static_cast<int>(action)));
      fs::remove_all(src_);
      fs::remove_all(dest_);
      images_.clear();
      groups_.clear();
      TDGroup& g = NewGroup();
      Add(g, Src("keep.jpg"), false, "same bytes");
      Add(g, Src("dup.jpg"), true, "same bytes");
      // The change comes after Add, so the records hold the state before it.
      c.after_scan();
      const std::string dup_bytes = ReadAll(Src("dup.jpg"));
      TPerformOptions options = Options(action);
      options.CompareContent = c.equal_files;
      EXPECT_THAT(Messages(Run(options)), ElementsAre("Skipped " + Src("dup.jpg") + ": " + c.why));
      EXPECT_EQ(ReadAll(Src("dup.jpg")), dup_bytes);
      // No action moved anything, so the destination folder never appears.
      EXPECT_FALSE(fs::exists(dest_));
    }
  // Unchanged, the equal copy goes.
  fs::remove_all(src_);
  images_.clear();
  groups_.clear();
  TDGroup& g = NewGroup();
  // 3 << 20 gives two equal files of 3145728 bytes each; unchanged, they pass the content
  // comparison and the copy is deleted.
  Add(g, Src("keep.jpg"), false, std::string(3 << 20, 'e'));
  Add(g, Src("dup.jpg"), true, std::string(3 << 20, 'e'));
  TPerformOptions options = Options(TPerformAction::Delete);
  options.CompareContent = true;
  EXPECT_THAT(Messages(Run(options)), ElementsAre("Deleted " + Src("dup.jpg")));
}

// Two runs over one folder with opposite rules, both planned before either acts (two scans that
// ran at once): the second finds its kept copy gone and keeps the file.
TEST_F(Perform, TwoRunsWithOppositeRulesLeaveOneCopyOfEveryPicture) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (int i = 0; i < 5; ++i)
    pairs.push_back(
        {Src("p" + std::to_string(i) + ".jpg"), Src("p" + std::to_string(i) + "-longer name.jpg")});
  // The second set of groups checks the opposite member, the short name, and keeps the long one.
  TDGroupList second;
  std::vector<std::unique_ptr<TDImage>> second_images;
  for (const auto& [short_name, long_name] : pairs) {
    TDGroup& g = NewGroup();
    Add(g, short_name, false, "bytes of " + short_name);
    Add(g, long_name, true, "bytes of " + short_name);
    auto group = std::make_unique<TDGroup>();
    for (const auto& [path, checked] : {std::pair{short_name, true}, std::pair{long_name, false}}) {
      second_images.push_back(TDImage::Create(path));
      second_images.back()->FCheckState = checked ? 1 : 0;
      second_images.back()->FGroup = group.get();
      group->Add(second_images.back().get());
    }
    AppendGroup(second, std::move(group));
  }
  for (auto action : {TPerformAction::Delete, TPerformAction::Trash}) {
    // The second plan is made before the first run acts, as if both scans had finished at once.
    const TPerformPlan plan_b = PlanPerform(second);
    Run(Options(action));
    auto performer = MakePerformer(Options(action));
    // Each file of the second plan finds its kept long-named copy gone and is skipped, so one copy
    // of every picture remains.
    for (TDImage* image : plan_b.Items)
      EXPECT_EQ(performer->Perform(*image)[0].Outcome, TPerformOutcome::Skipped);
  }
  for (const auto& [short_name, long_name] : pairs) {
    EXPECT_TRUE(fs::exists(short_name));
    EXPECT_FALSE(fs::exists(long_name));
  }
}

TEST_F(Perform, ASidecarStaysBesideAnyPictureOfTheSameBaseNameTheScannerReads) {
  struct Case {
    std::string other;  // the kept picture beside the checked photo.jpg
    std::vector<std::string> picture_exts;
    bool sidecar_stays;
  };
  // An extension listed with a leading dot or in capitals still names a picture; "txt" is not
  // listed, so nothing keeps the sidecar beside photo.txt.
  const Case cases[] = {
      {"photo.gif", {"jpg", "gif", ".PSD"}, true},
      {"photo.PSD", {"jpg", "gif", ".PSD"}, true},
      {"photo.txt", {"jpg", "gif", ".PSD"}, false},
      // Without a list, any other file of the base name that is no sidecar counts.
      {"photo.bmp", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.other);
    fs::remove_all(src_);
    images_.clear();
    groups_.clear();
    TDGroup& g = NewGroup();
    Add(g, Src(c.other), false, "the larger picture");
    Add(g, Src("photo.jpg"), true, "picture");
    WriteFile(Src("photo.xmp"), "shared");
    TPerformOptions options = Options(TPerformAction::Delete);
    options.Sidecars = true;
    options.SidecarExts = {"xmp"};
    options.PictureExts = c.picture_exts;
    // The sidecar goes only when no other picture of the base name "photo" is left beside it.
    Run(options);
    EXPECT_FALSE(fs::exists(Src("photo.jpg")));
    EXPECT_EQ(fs::exists(Src("photo.xmp")), c.sidecar_stays);
  }
}

// A root written "link/..": ".." is the link target's parent on the disk, not the folder the
// text names.
TEST_F(Perform, EmptiedFoldersAreFoundThroughLinksAndNothingUnrelatedGoes) {
  const fs::path real = tmp_.path() / "real";
  fs::create_directories(real / "target");
  // src/sub never held a file of the run and must survive.
  fs::create_directories(src_ / "sub");  // empty, and no file of the run was ever there
  fs::create_directory_symlink(real / "target", src_ / "link");
  // The system resolves ".." through the link, so the root is real, and every file added below it
  // is really written there.
  const std::string root = Src("link/..");
  TDGroup& g = NewGroup();
  Add(g, root + "/keep.jpg", false);
  Add(g, root + "/sub/dup.jpg", true);
  TPerformOptions options = Options(TPerformAction::Delete);
  options.Roots = {root};
  options.DeleteEmptyFolders = true;
  EXPECT_THAT(Messages(Run(options)),
              ElementsAre("Deleted " + root + "/sub/dup.jpg",
                          "Removed the empty folder " + (real / "sub").string() + "/"));
  EXPECT_TRUE(fs::is_directory(src_ / "sub"));
  EXPECT_TRUE(fs::exists(real / "keep.jpg"));
}

TEST_F(Perform, TheDeepestRootThatHoldsAFileShapesItsTarget) {
  const fs::path linked = tmp_.path() / "linked";
  fs::create_directories(src_);
  // "linked" points at src/inner, so a root written as the link names the same folder as
  // src/inner.
  fs::create_directory_symlink(src_ / "inner", linked);
  WriteFile(Src("inner/a/x.jpg"), "x");
  // The order of the roots does not matter, and a root reached through a link counts: each time
  // the deepest root holding the file, inner, shapes the target "a/x.jpg", whatever index the
  // record holds.
  for (const std::vector<std::string>& roots : {std::vector<std::string>{Src(""), Src("inner")},
                                                {Src("inner"), Src("")},
                                                {Src(""), linked.string()}}) {
    TDImage image(Src("inner/a/x.jpg"));
    image.FRootIndex = 0;
    TPerformOptions options = Options(TPerformAction::Copy);
    options.Roots = roots;
    options.DryRun = true;
    EXPECT_EQ(MakePerformer(options)->Perform(image)[0].Target, Dest("a/x.jpg")) << roots[0];
  }
}

TEST_F(Perform, ASecondNameOfACheckedFileGetsItsLine) {
  TDGroup& g = NewGroup();
  Add(g, Src("keep.jpg"), false, "kept");
  TDImage& a = Add(g, Src("a.jpg"), true, "linked");
  fs::create_hard_link(Src("a.jpg"), Src("b.jpg"));
  TDImage& b = Add(g, Src("b.jpg"), true);
  const TPerformPlan plan = PlanPerform(groups_);
  // b.jpg is a second name of a.jpg, so the plan acts on a.jpg once.
  EXPECT_THAT(plan.Items, ElementsAre(&a));
  // SkippedResults turns the plan's skipped files into result lines.
  EXPECT_THAT(Messages(SkippedResults(plan)),
              ElementsAre("Skipped " + b.FullName() + ": it is another name of the same file as " +
                          a.FullName() + ", which is acted on once"));
}

TEST_F(Perform, AMoveAcrossDevicesKeepsAttributesLongNamesAndStopsBeforeAHopelessCopy) {
  TDGroup& g = NewGroup();
  Add(g, Src("keep.jpg"), false);
  // The name has exactly NAME_MAX characters, so no longer name can be made from it by adding
  // characters.
  const std::string long_name = std::string(NAME_MAX - 4, 'n') + ".jpg";
  Add(g, Src(long_name), true, "long");
  Add(g, Src("x.jpg"), true, "attributed");
  // A file system without user attributes refuses setxattr; the attribute check below is then
  // skipped.
  const bool has_xattr = ::setxattr(Src("x.jpg").c_str(), "user.sorvelin.test", "v1", 2, 0) == 0;
  test::FaultFileSystem disk;
  disk.base = tmp_.path().string();
  disk.cross_device = true;
  // A source that could not be removed afterwards is not copied at all.
  disk.fault = [&](const std::string& call, const std::string& path, const std::string&) {
    return call == "canremove" && path == Src("x.jpg") ? EPERM : 0;
  };
  // The long name moves first; x.jpg then fails before any copy, so only the long name reaches the
  // destination.
  auto results = Run(Options(TPerformAction::Move), &disk);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].Message, "Moved " + Src(long_name) + " to " + Dest(long_name));
  EXPECT_EQ(results[1].Error, EPERM);
  EXPECT_THAT(results[1].Message, HasSubstr("it cannot be removed from its folder"));
  EXPECT_EQ(Listing(dest_), std::set<std::string>{long_name});

  disk.fault = nullptr;
  // The long-named file is already gone and gives its own line first, so the line for x.jpg is the
  // last one.
  results = Run(Options(TPerformAction::Move), &disk);
  EXPECT_EQ(results.back().Message, "Moved " + Src("x.jpg") + " to " + Dest("x.jpg"));
  if (!has_xattr) GTEST_SKIP() << "no user attributes on this file system";
  // The zeroed buffer ends the 2-byte value with a terminator for the string comparison.
  char value[8] = {};
  EXPECT_EQ(::getxattr(Dest("x.jpg").c_str(), "user.sorvelin.test", value, sizeof value), 2);
  EXPECT_STREQ(value, "v1");
}

TEST(PerformErrors, TheTableNamesTheCodesARunReports) {
  // A leading newline lets the first line match the same "\n<code> (" pattern as every other line
  // of the table.
  const std::string text = "\n" + PerformErrorCodesText();
  for (int code : {ENOENT, EACCES, EPERM, EEXIST, EXDEV, ENOSPC, EROFS, EIO, EDQUOT})
    EXPECT_THAT(text, HasSubstr("\n" + std::to_string(code) + " (")) << code;
}

}  // namespace
}  // namespace sorvelin
