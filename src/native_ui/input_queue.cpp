/*
 * Queues window events as they arrive and replays them into one lasting input state, a frame at a
 * time. The reporting methods only append; next_frame offers the oldest event to take, which
 * applies it or refuses it. The first refusal ends the frame, so events never overtake one
 * another. State carries over between frames except for the typed characters.
 */
#include "native_ui/input_queue.hpp"

#include <GLFW/glfw3.h>

namespace vx::native_ui {

int layout_key(int code, std::string_view name) {
  // Printable keys only: the keypad's keys have names too ("1", "+"), and
  // ImGui reads Enter and the arrows by their codes.
  const bool printable = (code >= GLFW_KEY_SPACE && code <= GLFW_KEY_GRAVE_ACCENT) || code == GLFW_KEY_WORLD_1 ||
                         code == GLFW_KEY_WORLD_2;
  // A name of several bytes, such as an accented letter in UTF-8, keeps the key's own code. On
  // AZERTY the key at GLFW_KEY_Q is named "a" and becomes GLFW_KEY_A.
  if (!printable || name.size() != 1) return code;
  const char c = name.front();
  if (c >= 'a' && c <= 'z') return GLFW_KEY_A + (c - 'a');
  if (c >= 'A' && c <= 'Z') return GLFW_KEY_A + (c - 'A');
  if (c >= '0' && c <= '9') return GLFW_KEY_0 + (c - '0');
  // The punctuation keys' codes are their characters.
  switch (c) {
    case '\'':
    case ',':
    case '-':
    case '.':
    case '/':
    case ';':
    case '=':
    case '[':
    case '\\':
    case ']':
    case '`':
      return c;
    default:
      return code;
  }
}

void InputQueue::moved(double x, double y) {
  events_.push_back(Event{Kind::Move, x, y});
  // Follows events on arrival, so it can differ from state_.inside, which changes when a frame
  // takes them.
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

void InputQueue::key(int code, bool down, std::string_view name) {
  if (code < 0 || code >= KEY_CODES) return;
  // Holds the taken code plus one, so that 0 means no press is recorded: 65 is kept as 66, and the
  // release gives 65 back.
  std::int16_t& as = pressed_as_[static_cast<std::size_t>(code)];
  int taken = 0;
  if (down) {
    taken = layout_key(code, name);
    as = static_cast<std::int16_t>(taken + 1);
  } else {
    // A release with no recorded press is named by the current layout.
    taken = as != 0 ? as - 1 : layout_key(code, name);
    as = 0;
  }
  events_.push_back(Event{Kind::Key, 0.0, 0.0, taken, down});
}

void InputQueue::typed(char32_t c) { events_.push_back(Event{Kind::Char, 0.0, 0.0, static_cast<int>(c)}); }

bool InputQueue::take_button(const Event& e, Taking& t) {
  bool& held = state_.down[static_cast<std::size_t>(e.code)];
  if (held == e.down) return true;  // no change
  // Refusing after a drag leaves the last motion a frame of its own before the button changes.
  if (t.full || t.dragged) return false;
  held = e.down;
  t.full = true;
  return true;
}

bool InputQueue::take_key(const Event& e, Taking& t) {
  const auto code = static_cast<std::size_t>(e.code);
  if (state_.keys[code] == e.down) return true;  // no change
  if (t.full || t.changed[code] || (e.down && t.no_typing)) return false;
  state_.keys[code] = e.down;
  t.changed[code] = true;
  // A release leaves the frame open, so several releases and then one press can share it.
  if (e.down) t.full = true;
  return true;
}

bool InputQueue::take(const Event& e, Taking& t) {
  switch (e.kind) {
    case Kind::Move:
      // Later motion waits, so the frame keeps the position at which its button or key changed.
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
      // A full frame is no obstacle here: the characters belong to the press that filled it.
      if (t.no_typing) return false;
      state_.typed.push_back(static_cast<char32_t>(e.code));
      return true;
  }
  return false;
}

const FrameInput& InputQueue::next_frame() {
  state_.typed.clear();
  Taking t;
  t.no_typing = after_tab_;
  const bool tab_held = state_.keys[GLFW_KEY_TAB];
  while (!events_.empty() && take(events_.front(), t)) events_.pop_front();
  // Only a new Tab press counts; holding the key delays typing for one frame, not for as long as
  // it is down.
  after_tab_ = !tab_held && state_.keys[GLFW_KEY_TAB];
  return state_;
}

}  // namespace vx::native_ui
