#include "ui/picture_drag.h"

#include <gtest/gtest.h>

namespace sorvelin::ui {
namespace {

using B = TPictureDrag::Button;
using C = TPictureDrag::Click;

TEST(PictureDrag, TheOpeningClickNeverDragsAndClosingSwitchesDraggingOff) {
  TPictureDrag drag;
  int dx = 0, dy = 0;
  drag.Shown();
  EXPECT_TRUE(drag.EnableTimer().Enabled());
  // The press that opened the window still moves before the timer fires: no drag.
  drag.Press(B::Left, 10, 10);
  EXPECT_FALSE(drag.Move(60, 10, dx, dy));
  drag.Release(B::Left);
  drag.EnableTimer().Fire();
  EXPECT_TRUE(drag.Enabled());
  EXPECT_FALSE(drag.EnableTimer().Enabled());  // one shot
  drag.Closed();
  EXPECT_FALSE(drag.Enabled());
  drag.Press(B::Left, 10, 10);
  EXPECT_FALSE(drag.Move(60, 10, dx, dy));
}

TEST(PictureDrag, SmallMovesAreClicksLargerOnesScrollTheOtherWay) {
  TPictureDrag drag;
  drag.Shown();
  drag.EnableTimer().Fire();
  int dx = 0, dy = 0;
  // Within the threshold: a click, the button deciding the zoom direction.
  for (auto [button, click] : {std::pair{B::Left, C::ZoomIn}, std::pair{B::Right, C::ZoomOut}}) {
    drag.Press(button, 100, 100);
    EXPECT_FALSE(drag.Move(103, 97, dx, dy));
    EXPECT_EQ(drag.Release(button), click);
  }
  // Beyond it: the view scrolls by each step of the mouse, opposite to it, and no zoom follows.
  drag.Press(B::Left, 100, 100);
  ASSERT_TRUE(drag.Move(110, 95, dx, dy));
  EXPECT_EQ(dx, -10);
  EXPECT_EQ(dy, 5);
  ASSERT_TRUE(drag.Move(111, 95, dx, dy));  // a drag continues below the threshold
  EXPECT_EQ(dx, -1);
  EXPECT_EQ(dy, 0);
  EXPECT_EQ(drag.Release(B::Left), C::None);
  // A release without a press (the other button, or after a close) does nothing.
  EXPECT_EQ(drag.Release(B::Right), C::None);
}

}  // namespace
}  // namespace sorvelin::ui
