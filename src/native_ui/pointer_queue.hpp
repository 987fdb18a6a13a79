#pragma once
// Pointer input as the windowing library reports it, event by event, and
// what each frame shows of it. ImGui reads one pointer state per frame: a
// press and its release that arrive within one wait of the frame loop would
// be seen as one held frame (taken late, or at the place the pointer moved
// on to) or not at all. The queue hands each frame at most one button
// change, with the pointer position of its moment; what remains waits for
// the next frame, which the frame loop then draws at once.

#include <array>
#include <cstdint>
#include <deque>

namespace vx::native_ui {

inline constexpr int POINTER_BUTTONS = 5;

// What one frame sees of the pointer.
struct PointerState {
  bool inside = false;  // over the window, at (x, y) in window points
  double x = 0.0;
  double y = 0.0;
  std::array<bool, POINTER_BUTTONS> down{};

  bool operator==(const PointerState&) const = default;
};

class PointerQueue {
 public:
  // The pointer is at (x, y) of the window.
  void moved(double x, double y);
  // The pointer left the window.
  void left();
  // A button went down or up; buttons outside 0..POINTER_BUTTONS-1 are
  // ignored.
  void button(int button, bool down);

  // Whether a position was reported since the pointer last left the window
  // (or ever): a button event without one needs the position asked for.
  bool knows_position() const { return position_known_; }
  // Events wait for a later frame.
  bool pending() const { return !events_.empty(); }

  // The state for the next frame: the waiting events in order, up to and
  // including the first that changes a button; later events wait.
  const PointerState& next_frame();
  // The state the last frame saw.
  const PointerState& state() const { return state_; }

 private:
  enum class Kind : std::uint8_t { Move, Leave, Button };
  struct Event {
    Kind kind;
    double x = 0.0;
    double y = 0.0;
    int button = 0;
    bool down = false;
  };
  std::deque<Event> events_;
  PointerState state_;
  bool position_known_ = false;
};

}  // namespace vx::native_ui
