#pragma once
// Pointer and keyboard input as the windowing library reports it, event by
// event, and what each frame shows of it. ImGui reads one input state per
// frame: a press and its release that arrive within one wait of the frame
// loop would be seen as one held frame (taken late, or at the place the
// pointer moved on to) or not at all. The queue hands each frame at most one
// button change or key press, with the pointer position of its moment and
// the characters the key typed; what remains waits for the next frame,
// which the frame loop then draws at once.
//
// Keys are named by the windowing library's codes, which name key positions
// of a US keyboard; ImGui binds its shortcuts (ctrl+A, C, V, X, Y, Z) to
// those codes. The queue takes a printable key as the key of the character
// it types on the user's layout, so that ctrl plus the key labelled A
// selects all on AZERTY too.

#include <array>
#include <bitset>
#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

namespace vx::native_ui {

inline constexpr int POINTER_BUTTONS = 5;
// Key codes kept: 0..KEY_CODES-1, as many as ImGui's table of held keys.
inline constexpr int KEY_CODES = 512;

// The code of a key as the user's layout names it: a printable key whose
// name (the one character it types without modifiers, as the windowing
// library gives it) is a letter, a digit or a punctuation sign that has a
// code of its own takes that code; other keys (keypad, function and
// editing keys, and names that are not such a character) keep theirs.
int layout_key(int code, std::string_view name);

// What one frame sees of the pointer and the keyboard.
struct FrameInput {
  bool inside = false;  // over the window, at (x, y) in window points
  double x = 0.0;
  double y = 0.0;
  std::array<bool, POINTER_BUTTONS> down{};
  std::bitset<KEY_CODES> keys;  // held keys, by the windowing library's codes
  std::vector<char32_t> typed;  // characters typed in this frame, in order

  bool operator==(const FrameInput&) const = default;
};

class InputQueue {
 public:
  // The pointer is at (x, y) of the window.
  void moved(double x, double y);
  // The pointer left the window.
  void left();
  // A button went down or up; buttons outside 0..POINTER_BUTTONS-1 are
  // ignored.
  void button(int button, bool down);
  // A key went down or up; codes outside 0..KEY_CODES-1 are ignored.
  // `name` is the key's name on the current layout (empty when it has
  // none): a press is taken as layout_key(code, name), and a release as
  // whatever key its press was taken as, should the layout have changed in
  // between.
  void key(int code, bool down, std::string_view name = {});
  // A character was typed (it follows the press of its key).
  void typed(char32_t c);

  // Whether a position was reported since the pointer last left the window
  // (or ever): a button event without one needs the position asked for.
  bool knows_position() const { return position_known_; }
  // Events wait for a later frame.
  bool pending() const { return !events_.empty(); }

  // The state for the next frame. The waiting events are taken in order up
  // to the frame's one change: a button change, or a key press with the
  // characters that follow it. Key releases before it are taken with it.
  // The frame after a Tab press takes no key press and no character: ImGui
  // moves the focus to the next field in that frame, and drops what is
  // typed in it.
  // An event waits for a later frame when it would undo what this frame
  // already shows: a key that changed in this frame changing again, or a
  // button change after the pointer moved with a button held (the drag's
  // last motion is shown before its release).
  const FrameInput& next_frame();
  // The state the last frame saw.
  const FrameInput& state() const { return state_; }

 private:
  enum class Kind : std::uint8_t { Move, Leave, Button, Key, Char };
  struct Event {
    Kind kind;
    double x = 0.0;
    double y = 0.0;
    int code = 0;  // button, key or character
    bool down = false;
  };
  // What the frame being built has taken so far.
  struct Taking {
    bool full = false;     // its change is taken: only characters follow
    bool dragged = false;  // the pointer moved with a button held
    bool no_typing = false;  // key presses and characters wait
    std::bitset<KEY_CODES> changed;
  };
  // Applies `e` to the frame being built, or returns false: it waits.
  bool take(const Event& e, Taking& t);
  bool take_button(const Event& e, Taking& t);
  bool take_key(const Event& e, Taking& t);

  std::deque<Event> events_;
  FrameInput state_;
  bool position_known_ = false;
  bool after_tab_ = false;  // the last frame showed a Tab press
  // The code each held key's press was taken as, by the key's own code.
  std::array<std::int16_t, KEY_CODES> pressed_as_{};
};

}  // namespace vx::native_ui
