/*
 * Reported events go into one first-in, first-out queue, and next_frame folds them into the
 * lasting state_, so what a frame sees changes at that call alone. position_known_ instead follows
 * each move or leave as it arrives.
 */
#include "native_ui/pointer_queue.hpp"

namespace vx::native_ui {

void PointerQueue::moved(double x, double y) {
  events_.push_back(Event{Kind::Move, x, y});
  position_known_ = true;
}

void PointerQueue::left() {
  events_.push_back(Event{Kind::Leave});
  position_known_ = false;
}

void PointerQueue::button(int button, bool down) {
  if (button < 0 || button >= POINTER_BUTTONS) return;
  events_.push_back(Event{Kind::Button, 0.0, 0.0, button, down});
}

const PointerState& PointerQueue::next_frame() {
  while (!events_.empty()) {
    const Event e = events_.front();
    events_.pop_front();
    switch (e.kind) {
      case Kind::Move:
        state_.inside = true;
        state_.x = e.x;
        state_.y = e.y;
        break;
      case Kind::Leave:
        state_.inside = false;
        break;
      case Kind::Button: {
        bool& held = state_.down[static_cast<std::size_t>(e.button)];
        // An event that repeats the held state is dropped and draining goes on. Down, up, down
        // queued together take three calls.
        if (held != e.down) {
          held = e.down;
          return state_;  // one change per frame, at this position
        }
        break;
      }
    }
  }
  return state_;
}

}  // namespace vx::native_ui
