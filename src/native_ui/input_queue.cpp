#include "native_ui/input_queue.hpp"

namespace vx::native_ui {

void InputQueue::moved(double x, double y) {
  events_.push_back(Event{Kind::Move, x, y});
  position_known_ = true;
}

void InputQueue::left() {
  events_.push_back(Event{Kind::Leave});
  position_known_ = false;
}

void InputQueue::button(int button, bool down) {
  if (button < 0 || button >= POINTER_BUTTONS) return;
  events_.push_back(Event{Kind::Button, 0.0, 0.0, button, down});
}

void InputQueue::key(int code, bool down) {
  if (code < 0 || code >= KEY_CODES) return;
  events_.push_back(Event{Kind::Key, 0.0, 0.0, code, down});
}

void InputQueue::typed(char32_t c) { events_.push_back(Event{Kind::Char, 0.0, 0.0, static_cast<int>(c)}); }

bool InputQueue::take_button(const Event& e, Taking& t) {
  bool& held = state_.down[static_cast<std::size_t>(e.code)];
  if (held == e.down) return true;  // no change
  if (t.full || t.dragged) return false;
  held = e.down;
  t.full = true;
  return true;
}

bool InputQueue::take_key(const Event& e, Taking& t) {
  const auto code = static_cast<std::size_t>(e.code);
  if (state_.keys[code] == e.down) return true;  // no change
  if (t.full || t.changed[code]) return false;
  state_.keys[code] = e.down;
  t.changed[code] = true;
  if (e.down) t.full = true;
  return true;
}

bool InputQueue::take(const Event& e, Taking& t) {
  switch (e.kind) {
    case Kind::Move:
      if (t.full) return false;
      state_.inside = true;
      state_.x = e.x;
      state_.y = e.y;
      for (bool held : state_.down) t.dragged = t.dragged || held;
      return true;
    case Kind::Leave:
      if (t.full) return false;
      state_.inside = false;
      return true;
    case Kind::Button:
      return take_button(e, t);
    case Kind::Key:
      return take_key(e, t);
    case Kind::Char:
      state_.typed.push_back(static_cast<char32_t>(e.code));
      return true;
  }
  return false;
}

const FrameInput& InputQueue::next_frame() {
  state_.typed.clear();
  Taking t;
  while (!events_.empty() && take(events_.front(), t)) events_.pop_front();
  return state_;
}

}  // namespace vx::native_ui
