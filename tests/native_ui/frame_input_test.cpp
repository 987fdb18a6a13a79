// Keys as the input queue hands them to ImGui, frame by frame, through the
// window's own start of frame, over a real ImGui context without a display:
// a text field keeps the keyboard focus, and what it types, through Alt and
// AltGr pressed alone and through the modifiers' ordinary uses.

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "native_ui/input_queue.hpp"
#include "native_ui/look.hpp"
#include "native_ui/runner.hpp"

namespace vx::native_ui {
namespace {

// One ImGui context with the window's theme (keyboard navigation on) and
// ImGui's own font, a window holding two text fields. Nothing is drawn.
class Fields {
 public:
  Fields() {
    ctx_ = ImGui::CreateContext();
    install_theme();
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->AddFontDefault();
    unsigned char* pixels = nullptr;
    int w = 0;
    int h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    io.DisplaySize = ImVec2(900, 600);
    // The key table of ImGui's GLFW backend.
    io.KeyMap[ImGuiKey_Tab] = GLFW_KEY_TAB;
    io.KeyMap[ImGuiKey_LeftArrow] = GLFW_KEY_LEFT;
    io.KeyMap[ImGuiKey_RightArrow] = GLFW_KEY_RIGHT;
    io.KeyMap[ImGuiKey_UpArrow] = GLFW_KEY_UP;
    io.KeyMap[ImGuiKey_DownArrow] = GLFW_KEY_DOWN;
    io.KeyMap[ImGuiKey_Home] = GLFW_KEY_HOME;
    io.KeyMap[ImGuiKey_End] = GLFW_KEY_END;
    io.KeyMap[ImGuiKey_Delete] = GLFW_KEY_DELETE;
    io.KeyMap[ImGuiKey_Backspace] = GLFW_KEY_BACKSPACE;
    io.KeyMap[ImGuiKey_Space] = GLFW_KEY_SPACE;
    io.KeyMap[ImGuiKey_Enter] = GLFW_KEY_ENTER;
    io.KeyMap[ImGuiKey_Escape] = GLFW_KEY_ESCAPE;
    io.KeyMap[ImGuiKey_A] = GLFW_KEY_A;
    io.KeyMap[ImGuiKey_C] = GLFW_KEY_C;
    io.KeyMap[ImGuiKey_V] = GLFW_KEY_V;
    io.KeyMap[ImGuiKey_X] = GLFW_KEY_X;
    io.KeyMap[ImGuiKey_Y] = GLFW_KEY_Y;
    io.KeyMap[ImGuiKey_Z] = GLFW_KEY_Z;
    frames(2);
  }
  ~Fields() { ImGui::DestroyContext(ctx_); }
  Fields(const Fields&) = delete;
  Fields& operator=(const Fields&) = delete;

  InputQueue queue;

  void frame() {
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    new_frame(queue.next_frame());
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("##form", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    for (int i = 0; i < 2; ++i) {
      ImGui::PushID(i);
      ImGui::InputText("##field", buffers_[i], sizeof buffers_[i]);
      const ImVec2 min = ImGui::GetItemRectMin();
      centres_[i] = ImVec2(min.x + 200, min.y + ImGui::GetItemRectSize().y * 0.5f);
      ids_[i] = ImGui::GetItemID();
      ImGui::PopID();
    }
    ImGui::End();
    ImGui::Render();
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  // Frames until the queue is empty, and two more.
  void settle() {
    for (int i = 0; i < 100 && queue.pending(); ++i) frame();
    frames(2);
  }
  // A click on field i, which gets the keyboard focus.
  void click(int i) {
    queue.moved(centres_[i].x, centres_[i].y);
    queue.button(0, true);
    queue.button(0, false);
    settle();
  }
  // A key pressed and released at once, as in one poll.
  void tap(int code, std::string_view name = {}) {
    queue.key(code, true, name);
    queue.key(code, false, name);
  }
  // Lower-case letters and digits, each key with the character it types.
  void type(std::string_view text) {
    for (char c : text) {
      const std::string name(1, c);
      const int code = c >= 'a' && c <= 'z' ? GLFW_KEY_A + (c - 'a') : GLFW_KEY_0 + (c - '0');
      queue.key(code, true, name);
      queue.typed(static_cast<unsigned char>(c));
      queue.key(code, false, name);
    }
  }
  void set(int i, const char* text) { std::snprintf(buffers_[i], sizeof buffers_[i], "%s", text); }
  std::string text(int i) const { return buffers_[i]; }
  // Field i has the keyboard focus: ImGui holds it as the active item.
  bool focused(int i) const { return ImGui::GetActiveID() == ids_[i]; }

 private:
  ImGuiContext* ctx_ = nullptr;
  char buffers_[2][128] = {};
  ImVec2 centres_[2];
  ImGuiID ids_[2] = {};
};

// Each row: field 0 holds "a1" and has the focus, the row's keys are given,
// then "z" is typed. The text of both fields afterwards, and which one has
// the focus.
TEST(FrameInputKeys, ModifiersAloneLeaveTheFocusInTheField) {
  struct Row {
    const char* name;
    std::function<void(Fields&)> keys;
    const char* first;
    const char* second;
    int focus;
  };
  const auto alone = [](int code) { return [code](Fields& f) { f.tap(code); }; };
  const Row rows[] = {
      {"left Alt alone", alone(GLFW_KEY_LEFT_ALT), "a1z", "", 0},
      // GLFW reports AltGr as the right Alt on most layouts.
      {"AltGr alone", alone(GLFW_KEY_RIGHT_ALT), "a1z", "", 0},
      {"left Alt twice", [](Fields& f) { f.tap(GLFW_KEY_LEFT_ALT); f.tap(GLFW_KEY_LEFT_ALT); }, "a1z", "", 0},
      {"left Alt held over frames",
       [](Fields& f) {
         f.queue.key(GLFW_KEY_LEFT_ALT, true);
         f.frames(5);
         f.queue.key(GLFW_KEY_LEFT_ALT, false);
       },
       "a1z", "", 0},
      // AltGr before a dead key: the key types nothing, the next one the
      // composed character.
      {"AltGr with a dead key",
       [](Fields& f) {
         f.queue.key(GLFW_KEY_RIGHT_ALT, true);
         f.queue.key(GLFW_KEY_APOSTROPHE, true);
         f.queue.key(GLFW_KEY_APOSTROPHE, false);
         f.queue.key(GLFW_KEY_RIGHT_ALT, false);
         f.settle();
         f.queue.key(GLFW_KEY_O, true, "o");
         f.queue.typed(U'\u00f4');
         f.queue.key(GLFW_KEY_O, false, "o");
       },
       "a1\u00f4z", "", 0},
      // AltGr characters: the key held with AltGr types the sign.
      {"AltGr characters",
       [](Fields& f) {
         f.queue.key(GLFW_KEY_RIGHT_ALT, true);
         for (const auto& [code, c] : {std::pair{GLFW_KEY_0, U'@'}, {GLFW_KEY_3, U'#'}, {GLFW_KEY_E, U'\u20ac'}}) {
           f.queue.key(code, true);
           f.queue.typed(c);
           f.queue.key(code, false);
         }
         f.queue.key(GLFW_KEY_RIGHT_ALT, false);
       },
       "a1@#\u20acz", "", 0},
      // Alt with another key: the arrow still moves the cursor.
      {"Alt+Left",
       [](Fields& f) {
         f.queue.key(GLFW_KEY_LEFT_ALT, true);
         f.tap(GLFW_KEY_LEFT);
         f.queue.key(GLFW_KEY_LEFT_ALT, false);
       },
       "az1", "", 0},
      {"Ctrl+A selects all", [](Fields& f) {
         f.queue.key(GLFW_KEY_LEFT_CONTROL, true);
         f.tap(GLFW_KEY_A, "a");
         f.queue.key(GLFW_KEY_LEFT_CONTROL, false);
       },
       "z", "", 0},
      {"Ctrl+Alt alone", [](Fields& f) {
         f.queue.key(GLFW_KEY_LEFT_CONTROL, true);
         f.queue.key(GLFW_KEY_LEFT_ALT, true);
         f.queue.key(GLFW_KEY_LEFT_ALT, false);
         f.queue.key(GLFW_KEY_LEFT_CONTROL, false);
       },
       "a1z", "", 0},
      // Tab moves to the next field and selects its text.
      {"Tab", [](Fields& f) { f.tap(GLFW_KEY_TAB); }, "a1", "z", 1},
      {"Alt then Tab", [](Fields& f) { f.tap(GLFW_KEY_LEFT_ALT); f.tap(GLFW_KEY_TAB); }, "a1", "z", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fields f;
    f.set(1, "ancien");
    f.click(0);
    ASSERT_TRUE(f.focused(0));
    f.type("a1");
    f.settle();
    row.keys(f);
    f.settle();
    f.type("z");
    f.settle();
    EXPECT_EQ(f.text(0), row.first);
    EXPECT_EQ(f.text(1), row.second[0] != '\0' ? row.second : "ancien");
    EXPECT_TRUE(f.focused(row.focus));
  }
}

}  // namespace
}  // namespace vx::native_ui
