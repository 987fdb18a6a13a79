// What each frame sees of the pointer and the keyboard when several events
// arrive between two frames: one button change or key press per frame, at
// the position of its moment, with the characters it typed.

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "native_ui/input_queue.hpp"

namespace vx::native_ui {
namespace {

// ImGui's notion of a click on the primary button: it was down in one frame
// and up in the next, with the pointer over the same place both times.
struct Click {
  double x;
  double y;
  bool operator==(const Click&) const = default;
};

std::vector<Click> clicks_over_frames(InputQueue& q, int frames) {
  std::vector<Click> out;
  FrameInput before = q.state();
  for (int i = 0; i < frames; ++i) {
    const FrameInput now = q.next_frame();
    if (before.down[0] && !now.down[0] && now.inside && before.x == now.x && before.y == now.y) {
      out.push_back(Click{now.x, now.y});
    }
    before = now;
  }
  return out;
}

TEST(InputQueuePointer, PressAndReleaseInOnePollGiveOneClickOverTwoFrames) {
  InputQueue q;
  q.moved(40, 100);
  q.button(0, true);
  q.button(0, false);
  q.moved(600, 30);  // the pointer leaves the button at once

  FrameInput f = q.next_frame();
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

TEST(InputQueuePointer, EveryClickOfAQuickSeriesIsSeen) {
  struct Case {
    const char* name;
    bool move_away;  // a motion after each click, inside one poll
    int clicks;
  };
  const Case cases[] = {{"in place", false, 10}, {"then away", true, 10}, {"single", true, 1}};
  for (const Case& c : cases) {
    InputQueue q;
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

TEST(InputQueuePointer, MovesBeforeAChangeAreAppliedWithIt) {
  InputQueue q;
  q.moved(1, 1);
  q.moved(2, 2);
  q.button(1, true);
  q.moved(3, 3);
  FrameInput f = q.next_frame();
  EXPECT_EQ(f.x, 2);
  EXPECT_TRUE(f.down[1]);
  // The next frame takes the rest.
  f = q.next_frame();
  EXPECT_EQ(f.x, 3);
  EXPECT_TRUE(f.down[1]);
  EXPECT_FALSE(q.pending());
}

TEST(InputQueuePointer, RepeatedStatesAndOtherButtonsEachTakeTheirFrame) {
  InputQueue q;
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
    const FrameInput f = q.next_frame();
    EXPECT_EQ(f.down[0], want[0]);
    EXPECT_EQ(f.down[1], want[1]);
  }
  EXPECT_FALSE(q.pending());
}

TEST(InputQueuePointer, LeavingHidesThePointerUntilItMovesAgain) {
  InputQueue q;
  EXPECT_FALSE(q.next_frame().inside) << "nowhere before any event";
  EXPECT_FALSE(q.knows_position());
  q.moved(10, 20);
  EXPECT_TRUE(q.knows_position());
  EXPECT_TRUE(q.next_frame().inside);
  q.left();
  EXPECT_FALSE(q.knows_position());
  EXPECT_FALSE(q.next_frame().inside);
  q.moved(30, 40);
  const FrameInput f = q.next_frame();
  EXPECT_TRUE(f.inside);
  EXPECT_EQ(f.y, 40);
}

// One event of a key table: a key going down or up, with its name on the
// layout (none by default), or a typed character.
struct Step {
  enum Kind { Down, Up, Type } kind;
  int code;  // key, or character
  const char* name = "";
};
Step down(int key, const char* name = "") { return Step{Step::Down, key, name}; }
Step up(int key, const char* name = "") { return Step{Step::Up, key, name}; }
Step type(char c) { return Step{Step::Type, c}; }

constexpr int CTRL = GLFW_KEY_LEFT_CONTROL;
constexpr int SHIFT = GLFW_KEY_LEFT_SHIFT;
constexpr int A = GLFW_KEY_A;
constexpr int B = GLFW_KEY_B;
constexpr int Q = GLFW_KEY_Q;
constexpr int X = GLFW_KEY_X;
constexpr int BS = GLFW_KEY_BACKSPACE;
constexpr int TAB = GLFW_KEY_TAB;

// A frame's keyboard in short: the held keys of the tables, then what was
// typed, e.g. "ctrl a|" or "shift x|X".
std::string keyboard(const FrameInput& f) {
  const std::pair<int, const char*> names[] = {{CTRL, "ctrl"}, {SHIFT, "shift"}, {A, "a"}, {B, "b"},
                                               {Q, "q"},       {X, "x"},         {BS, "bs"}, {TAB, "tab"}};
  std::string out;
  for (const auto& [code, name] : names) {
    if (!f.keys[static_cast<std::size_t>(code)]) continue;
    if (!out.empty()) out += ' ';
    out += name;
  }
  out += '|';
  for (char32_t c : f.typed) out += static_cast<char>(c);
  return out;
}

// Every event of a key table arrives within one poll; each frame then shows
// one key press at most, with what it typed, and a key that changed in a
// frame changes again only in a later one: ImGui sees every press as a
// press, every release as a release, with the modifiers of the press.
TEST(InputQueueKeys, EachFrameShowsOnePressWithItsCharacters) {
  struct Case {
    const char* name;
    std::vector<Step> held;  // taken in earlier frames
    std::vector<Step> poll;
    std::vector<std::string> frames;
  };
  const Case cases[] = {
      {"press and release", {}, {down(A), type('a'), up(A)}, {"a|a", "|"}},
      {"ctrl+a, ctrl released first", {}, {down(CTRL), down(A), up(CTRL), up(A)}, {"ctrl|", "ctrl a|", "|"}},
      {"ctrl+a, a released first", {}, {down(CTRL), down(A), up(A), up(CTRL)}, {"ctrl|", "ctrl a|", "|"}},
      {"release then press of a held key", {down(A)}, {up(A), down(A), type('a'), up(A)}, {"|", "a|a", "|"}},
      {"three backspaces", {}, {down(BS), up(BS), down(BS), up(BS), down(BS), up(BS)},
       {"bs|", "|", "bs|", "|", "bs|", "|"}},
      {"overlapping letters", {}, {down(A), type('a'), down(B), type('b'), up(A), up(B)}, {"a|a", "a b|b", "|"}},
      {"capital letter", {}, {down(SHIFT), down(X), type('X'), up(X), up(SHIFT)}, {"shift|", "shift x|X", "|"}},
      {"releases go with the next press", {down(CTRL), down(A)}, {up(A), up(CTRL), down(B), type('b'), up(B)},
       {"b|b", "|"}},
      {"characters without a press", {}, {type('x'), type('y')}, {"|xy"}},
      {"repeated states change nothing", {}, {up(A), down(A), down(A), type('a'), up(A), up(A)}, {"a|a", "|"}},
      // ImGui moves the focus in the frame after a Tab press and drops what
      // that frame types: the next key waits one frame more.
      {"tab then a key", {}, {down(TAB), up(TAB), down(A), type('a'), up(A)}, {"tab|", "|", "a|a", "|"}},
      {"tab held, then a key", {}, {down(TAB), down(A), type('a'), up(A), up(TAB)}, {"tab|", "tab|", "a tab|a", "|"}},
      {"shift+tab then characters", {down(SHIFT)}, {down(TAB), up(TAB), type('x'), up(SHIFT)},
       {"shift tab|", "shift|", "|x"}},
      {"tab in an earlier poll", {down(TAB), up(TAB)}, {down(A), type('a'), up(A)}, {"a|a", "|"}},
      // AZERTY: the key at the US position of Q types "a".
      {"ctrl + the layout's a", {}, {down(CTRL), down(Q, "a"), up(Q, "a"), up(CTRL)}, {"ctrl|", "ctrl a|", "|"}},
      {"layout changed while held", {}, {down(Q, "a"), type('a'), up(Q, "q")}, {"a|a", "|"}},
      {"layout changed while released", {down(Q, "a"), up(Q, "a")}, {down(Q, "q"), type('q'), up(Q, "q")},
       {"q|q", "|"}},
  };
  const auto apply = [](InputQueue& q, const std::vector<Step>& steps) {
    for (const Step& s : steps) {
      if (s.kind == Step::Type) {
        q.typed(static_cast<char32_t>(s.code));
      } else {
        q.key(s.code, s.kind == Step::Down, s.name);
      }
    }
  };
  for (const Case& c : cases) {
    InputQueue q;
    apply(q, c.held);
    while (q.pending()) q.next_frame();
    apply(q, c.poll);
    std::vector<std::string> seen;
    while (q.pending() && seen.size() < 20) seen.push_back(keyboard(q.next_frame()));
    EXPECT_EQ(seen, c.frames) << c.name;
    EXPECT_EQ(keyboard(q.next_frame()), "|") << c.name << ": nothing left, nothing typed again";
  }
}

// Printable keys are taken as the key of what they type on the layout;
// the others keep their codes.
TEST(InputQueueKeys, PrintableKeysFollowTheLayout) {
  struct Case {
    int code;
    const char* name;  // nullptr: the key has no name
    int taken;
  };
  const Case cases[] = {
      {GLFW_KEY_Q, "a", GLFW_KEY_A},           // AZERTY
      {GLFW_KEY_A, "q", GLFW_KEY_Q},
      {GLFW_KEY_W, "z", GLFW_KEY_Z},
      {GLFW_KEY_SEMICOLON, "m", GLFW_KEY_M},
      {GLFW_KEY_M, ",", GLFW_KEY_COMMA},
      {GLFW_KEY_COMMA, ";", GLFW_KEY_SEMICOLON},
      {GLFW_KEY_Y, "z", GLFW_KEY_Z},           // QWERTZ
      {GLFW_KEY_WORLD_2, "<", GLFW_KEY_WORLD_2},  // no code for "<"
      {GLFW_KEY_1, "&", GLFW_KEY_1},
      {GLFW_KEY_2, "\u00e9", GLFW_KEY_2},       // more than one byte
      {GLFW_KEY_F, "\u0430", GLFW_KEY_F},       // Cyrillic: the US position stays
      {GLFW_KEY_C, "C", GLFW_KEY_C},
      {GLFW_KEY_O, "0", GLFW_KEY_0},
      {GLFW_KEY_A, nullptr, GLFW_KEY_A},
      {GLFW_KEY_A, "", GLFW_KEY_A},
      {GLFW_KEY_A, "ab", GLFW_KEY_A},
      {GLFW_KEY_KP_1, "1", GLFW_KEY_KP_1},     // the keypad keeps its keys
      {GLFW_KEY_KP_ADD, "+", GLFW_KEY_KP_ADD},
      {GLFW_KEY_ENTER, "a", GLFW_KEY_ENTER},
      {GLFW_KEY_TAB, "a", GLFW_KEY_TAB},
  };
  for (const Case& c : cases) {
    const std::string_view name = c.name != nullptr ? c.name : "";
    EXPECT_EQ(layout_key(c.code, name), c.taken) << c.code << " named \"" << name << "\"";
  }
}

TEST(InputQueueKeys, KeysOutsideTheTableAreIgnored) {
  InputQueue q;
  q.key(-1, true);  // a key the windowing library has no code for
  q.key(KEY_CODES, true);
  EXPECT_FALSE(q.pending());
}

// Keys and the pointer share the order of their events and the one change
// of a frame: a quick click then a quick key press, the key after the click.
TEST(InputQueueKeys, ClickThenKeyKeepTheirOrder) {
  InputQueue q;
  q.moved(10, 10);
  q.button(0, true);
  q.button(0, false);
  q.key(BS, true);
  q.key(BS, false);
  const std::vector<std::pair<bool, bool>> frames{{true, false}, {false, false}, {false, true}, {false, false}};
  for (const auto& [button, key] : frames) {
    const FrameInput& f = q.next_frame();
    EXPECT_EQ(f.down[0], button);
    EXPECT_EQ(f.keys[BS], key);
  }
  EXPECT_FALSE(q.pending());
}

// A drag whose press, motion and release arrive in one poll: the release
// waits for a frame after the last motion, so that ImGui applies that
// motion while the button is still held. A press after motion with no
// button held does not wait.
TEST(InputQueuePointer, QuickDragShowsItsLastMotionBeforeTheRelease) {
  struct Frame {
    bool held;
    double y;
  };
  struct Case {
    const char* name;
    std::vector<std::pair<char, double>> poll;  // 'm' move to y, 'd' press, 'u' release
    std::vector<Frame> frames;
  };
  const Case cases[] = {
      {"press, moves, release", {{'m', 77}, {'d', 0}, {'m', 120}, {'m', 300}, {'u', 0}},
       {{true, 77}, {true, 300}, {false, 300}}},
      {"moves, press, release", {{'m', 77}, {'m', 80}, {'d', 0}, {'u', 0}}, {{true, 80}, {false, 80}}},
      {"two quick drags", {{'m', 10}, {'d', 0}, {'m', 20}, {'u', 0}, {'m', 30}, {'d', 0}, {'m', 40}, {'u', 0}},
       {{true, 10}, {true, 20}, {false, 20}, {true, 30}, {true, 40}, {false, 40}}},
  };
  for (const Case& c : cases) {
    InputQueue q;
    for (const auto& [what, y] : c.poll) {
      if (what == 'm') q.moved(50, y);
      else q.button(0, what == 'd');
    }
    std::size_t i = 0;
    for (; q.pending() && i < 20; ++i) {
      const FrameInput& f = q.next_frame();
      ASSERT_LT(i, c.frames.size()) << c.name;
      EXPECT_EQ(f.down[0], c.frames[i].held) << c.name << ", frame " << i;
      EXPECT_EQ(f.y, c.frames[i].y) << c.name << ", frame " << i;
    }
    EXPECT_EQ(i, c.frames.size()) << c.name;
  }
}

}  // namespace
}  // namespace vx::native_ui
