// "Perform" from the window's controller down to a real disk: a small tree in temporary folders
// and a private trash. What went leaves the list, what did not stays with its cause, and no file
// is lost on the way.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "config/settings.h"
#include "controller_fixture.h"
#include "ui/perform_command.h"
#include "ui/perform_form.h"
#include "ui/results_grid.h"

namespace sorvelin::ui::test {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PerformDiskTest : public ControllerTest {
 protected:
  PerformDiskTest() {
    setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
    Make();
    TSettings& s = controller_->Settings();
    s.PreserveGroupOrder = true;
    s.RemoveSingleFileGroups = false;
    s.ShowDelWholeGroupWarningMsg = false;
    s.ShowMoveWarningMsg = false;
    s.EnableSidecars = true;
    s.SetSidecarExts("xmp");
    s.KeepFolderStructure = true;
    s.MoveToFolder = dest_.path().string() + "/";
    grid_ = std::make_unique<TResultsGrid>(*controller_);
    controller_->SetResultsView(grid_.get());

    // root/a/x.jpg kept, root/b/x.jpg (with its sidecar) checked; root/a/y.jpg kept and
    // root/c/y-link.jpg, a hard link to it, checked; outside/s.jpg (a sample outside the root)
    // checked against root/a/s.jpg.
    const fs::path root = root_.path();
    for (const char* folder : {"a", "b", "c"}) fs::create_directories(root / folder);
    Write(root / "a/x.jpg", "x-kept");
    Write(root / "b/x.jpg", "x-copy");
    Write(root / "b/x.xmp", "x-side");
    Write(root / "a/y.jpg", "y-only");
    fs::create_hard_link(root / "a/y.jpg", root / "c/y-link.jpg");
    Write(root / "a/s.jpg", "s-kept");
    Write(outside_.path() / "s.jpg", "s-sample");
    TDVezere& e = controller_->Engine();
    e.FFolders.push_back({root.string() + "/", 0});
    Group({{root / "a/x.jpg", false}, {root / "b/x.jpg", true}});
    Group({{root / "a/y.jpg", false}, {root / "c/y-link.jpg", true}});
    Group({{root / "a/s.jpg", false}, {outside_.path() / "s.jpg", true}});
    grid_->DoAutoSelect2(TRebuildSender::None);
  }
  ~PerformDiskTest() override {
    controller_->SetResultsView(nullptr);
    unsetenv("XDG_DATA_HOME");
  }

  static void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  void Group(const std::vector<std::pair<fs::path, bool>>& members) {
    TDVezere& e = controller_->Engine();
    auto group = std::make_unique<TDGroup>();
    for (const auto& [path, checked] : members) {
      auto image = TDImage::Create(path.string(), 0, 0, 8);
      image->FCheckState = checked ? 2 : 0;
      image->FGroup = group.get();
      group->Add(image.get());
      e.FImages.push_back(std::move(image));
    }
    AppendGroup(e.FGroups, std::move(group));
  }
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    for (int row = 0; row < grid_->RowCount(); ++row)
      rows.push_back(fs::relative(grid_->Image(row)->FullName(), root_.path().parent_path()));
    return rows;
  }
  // Runs Perform with every question answered Yes; the progress dialog's messages.
  std::vector<std::string> RunPerform(int action) {
    controller_->Settings().PerformAction = static_cast<uint8_t>(action);
    dialogs.QueueConfirmText(true);
    std::vector<std::string> messages;
    dialogs.QueuePerformScript([&](TPerformForm& form) {
      form.WaitForEnd();
      messages = form.Messages();
    });
    controller_->Perform();
    return messages;
  }
  std::string Root(const std::string& name) const {
    return fs::path(root_.path().filename()) / name;
  }

  sorvelin::test::TempDir data_{"data"};
  sorvelin::test::TempDir root_{"root"};
  sorvelin::test::TempDir outside_{"outside"};
  sorvelin::test::TempDir dest_{"dest"};
  std::unique_ptr<TResultsGrid> grid_;
};

TEST_F(PerformDiskTest, MoveKeepsTheTreeNumbersClashesAndNeverCostsTheOnlyCopy) {
  // Something already lies where the copy would go.
  fs::create_directories(dest_.path() / "b");
  Write(dest_.path() / "b/x.jpg", "already here");
  const std::vector<std::string> messages = RunPerform(2);

  ASSERT_EQ(messages.size(), 1u);  // the link, skipped with its reason
  EXPECT_NE(messages[0].find("y-link.jpg"), std::string::npos) << messages[0];
  EXPECT_EQ(Read(dest_.path() / "b/x.jpg"), "already here");
  EXPECT_EQ(Read(dest_.path() / "b/x (2).jpg"), "x-copy");
  EXPECT_EQ(Read(dest_.path() / "b/x (2).xmp"), "x-side");
  EXPECT_FALSE(fs::exists(root_.path() / "b/x.jpg"));
  EXPECT_FALSE(fs::exists(root_.path() / "b/x.xmp"));
  // Outside every root: the whole folder path below the destination.
  EXPECT_EQ(Read(dest_.path() / fs::relative(outside_.path(), "/") / "s.jpg"), "s-sample");
  // The linked file is still there under both names.
  EXPECT_EQ(Read(root_.path() / "a/y.jpg"), "y-only");
  EXPECT_EQ(Read(root_.path() / "c/y-link.jpg"), "y-only");
  // What went left the list; the skipped link stays.
  EXPECT_EQ(Rows(), (std::vector<std::string>{Root("a/x.jpg"), Root("a/y.jpg"),
                                              Root("c/y-link.jpg"), Root("a/s.jpg")}));
  EXPECT_TRUE(controller_->Project().Modified);
}

TEST_F(PerformDiskTest, TrashGoesToThePrivateTrashAndAFailureKeepsFileAndRow) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  // b cannot be changed: its file cannot leave it.
  fs::permissions(root_.path() / "b", fs::perms::owner_read | fs::perms::owner_exec);
  const std::vector<std::string> messages = RunPerform(0);
  fs::permissions(root_.path() / "b", fs::perms::owner_all);

  EXPECT_EQ(Read(root_.path() / "b/x.jpg"), "x-copy");
  EXPECT_EQ(Read(data_.path() / "Trash/files/s.jpg"), "s-sample");
  EXPECT_TRUE(fs::exists(data_.path() / "Trash/info/s.jpg.trashinfo"));
  // The skipped link first, then the file that could not go.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(messages[0].find("y-link.jpg"), std::string::npos) << messages[0];
  EXPECT_NE(messages[1].find("b/x.jpg"), std::string::npos) << messages[1];
  EXPECT_EQ(Rows(), (std::vector<std::string>{Root("a/x.jpg"), Root("b/x.jpg"), Root("a/y.jpg"),
                                              Root("c/y-link.jpg"), Root("a/s.jpg")}));
}

TEST_F(PerformDiskTest, CopyLeavesEveryRowAndEverySource) {
  EXPECT_EQ(RunPerform(3).size(), 1u);
  EXPECT_EQ(Read(dest_.path() / "b/x.jpg"), "x-copy");
  EXPECT_EQ(Read(dest_.path() / "b/x.xmp"), "x-side");
  EXPECT_EQ(Read(root_.path() / "b/x.jpg"), "x-copy");
  EXPECT_EQ(grid_->RowCount(), 6);
}

}  // namespace
}  // namespace sorvelin::ui::test
