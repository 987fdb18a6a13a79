// What each frame sees of the pointer when several events arrive between
// two frames: one button change per frame, at the position of its moment.

#include <gtest/gtest.h>

#include <vector>

#include "native_ui/pointer_queue.hpp"

namespace vx::native_ui {
namespace {

// ImGui's notion of a click on the primary button: it was down in one frame
// and up in the next, with the pointer over the same place both times.
struct Click {
  double x;
  double y;
  bool operator==(const Click&) const = default;
};

std::vector<Click> clicks_over_frames(PointerQueue& q, int frames) {
  std::vector<Click> out;
  PointerState before = q.state();
  for (int i = 0; i < frames; ++i) {
    const PointerState now = q.next_frame();
    if (before.down[0] && !now.down[0] && now.inside && before.x == now.x && before.y == now.y) {
      out.push_back(Click{now.x, now.y});
    }
    before = now;
  }
  return out;
}

TEST(PointerQueue, PressAndReleaseInOnePollGiveOneClickOverTwoFrames) {
  PointerQueue q;
  q.moved(40, 100);
  q.button(0, true);
  q.button(0, false);
  q.moved(600, 30);  // the pointer leaves the button at once

  PointerState f = q.next_frame();
  EXPECT_TRUE(f.down[0]);
  EXPECT_EQ(f.x, 40);
  EXPECT_EQ(f.y, 100);
  EXPECT_TRUE(q.pending()) << "the release waits for the next frame";

  f = q.next_frame();
  EXPECT_FALSE(f.down[0]);
  EXPECT_EQ(f.x, 40) << "released where it was pressed";
  EXPECT_TRUE(q.pending());

  f = q.next_frame();
  EXPECT_EQ(f.x, 600);
  EXPECT_FALSE(q.pending());
  EXPECT_EQ(q.next_frame(), f) << "nothing new: the frame sees the same";
}

TEST(PointerQueue, EveryClickOfAQuickSeriesIsSeen) {
  struct Case {
    const char* name;
    bool move_away;  // a motion after each click, inside one poll
    int clicks;
  };
  const Case cases[] = {{"in place", false, 10}, {"then away", true, 10}, {"single", true, 1}};
  for (const Case& c : cases) {
    PointerQueue q;
    std::vector<Click> expected;
    for (int i = 0; i < c.clicks; ++i) {
      const double x = 20.0 + i;
      q.moved(x, 90);
      q.button(0, true);
      q.button(0, false);
      if (c.move_away) q.moved(700, 500);
      expected.push_back(Click{x, 90});
    }
    EXPECT_EQ(clicks_over_frames(q, 2 * c.clicks + 2), expected) << c.name;
    EXPECT_FALSE(q.pending()) << c.name;
  }
}

TEST(PointerQueue, MovesBeforeAChangeAreAppliedWithIt) {
  PointerQueue q;
  q.moved(1, 1);
  q.moved(2, 2);
  q.button(1, true);
  q.moved(3, 3);
  PointerState f = q.next_frame();
  EXPECT_EQ(f.x, 2);
  EXPECT_TRUE(f.down[1]);
  // The next frame takes the rest.
  f = q.next_frame();
  EXPECT_EQ(f.x, 3);
  EXPECT_TRUE(f.down[1]);
  EXPECT_FALSE(q.pending());
}

TEST(PointerQueue, RepeatedStatesAndOtherButtonsEachTakeTheirFrame) {
  PointerQueue q;
  q.moved(5, 5);
  q.button(0, false);  // already up: no change, no frame of its own
  q.button(0, true);
  q.button(0, true);   // repeated: no change
  q.button(1, true);
  q.button(0, false);
  q.button(7, true);   // beyond the buttons kept: ignored
  q.button(-1, true);

  const std::vector<std::array<bool, 2>> frames{{true, false}, {true, true}, {false, true}};
  for (const auto& want : frames) {
    const PointerState f = q.next_frame();
    EXPECT_EQ(f.down[0], want[0]);
    EXPECT_EQ(f.down[1], want[1]);
  }
  EXPECT_FALSE(q.pending());
}

TEST(PointerQueue, LeavingHidesThePointerUntilItMovesAgain) {
  PointerQueue q;
  EXPECT_FALSE(q.next_frame().inside) << "nowhere before any event";
  EXPECT_FALSE(q.knows_position());
  q.moved(10, 20);
  EXPECT_TRUE(q.knows_position());
  EXPECT_TRUE(q.next_frame().inside);
  q.left();
  EXPECT_FALSE(q.knows_position());
  EXPECT_FALSE(q.next_frame().inside);
  q.moved(30, 40);
  const PointerState f = q.next_frame();
  EXPECT_TRUE(f.inside);
  EXPECT_EQ(f.y, 40);
}

}  // namespace
}  // namespace vx::native_ui
