#include "ui/panel_splitter.h"

#include <gtest/gtest.h>

#include "app/registry.h"

namespace sorvelin::ui {
namespace {

TEST(PanelSplitter, GripClickAndDoubleClickCollapseAndRestore) {
  TPanelSplitter s(280);
  // The grip is 80 long, centred on a 600 long handle: 260 to 339.
  for (const auto& [pos, hit] : {std::pair{259, false}, {260, true}, {339, true}, {340, false}})
    EXPECT_EQ(TPanelSplitter::OnGrip(pos, 600), hit) << pos;
  s.Dragged(350);
  EXPECT_FALSE(s.Click(10, 600));
  EXPECT_FALSE(s.Collapsed());
  EXPECT_TRUE(s.Click(300, 600));
  EXPECT_TRUE(s.Collapsed());
  EXPECT_EQ(s.Width(), 350);  // what comes back
  s.DoubleClick(300, 600);    // its first click was the one above
  EXPECT_TRUE(s.Collapsed());
  s.DoubleClick(10, 600);
  EXPECT_FALSE(s.Collapsed());
  EXPECT_EQ(s.Width(), 350);
  // Dragged shut, it comes back at the width it had before.
  s.Dragged(0);
  EXPECT_TRUE(s.Collapsed());
  s.Toggle();
  EXPECT_EQ(s.Width(), 350);
}

TEST(PanelSplitter, StateKeptInTheStore) {
  TPanelSplitter s(280);
  s.Dragged(400);
  s.Toggle();
  s.Save("MainForm", "RightPanel");
  TPanelSplitter t(280);
  t.Load("MainForm", "RightPanel");
  EXPECT_TRUE(t.Collapsed());
  EXPECT_EQ(t.Width(), 400);
  // A damaged width keeps the default.
  WriteInt("MainForm", "RightPanelWidth", -5);
  TPanelSplitter u(280);
  u.Load("MainForm", "RightPanel");
  EXPECT_EQ(u.Width(), 280);
}

}  // namespace
}  // namespace sorvelin::ui
