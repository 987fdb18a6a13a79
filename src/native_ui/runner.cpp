#include "native_ui/runner.hpp"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <string>
#include <string_view>
#include <utility>

#include "native_ui/draw.hpp"
#include "native_ui/look.hpp"
#include "native_ui/input_queue.hpp"
#include "native_ui/state.hpp"
#include "native_ui/worker.hpp"
#include "records/error.hpp"

namespace vx::native_ui {

namespace {

// GLFW reports its errors through a callback; the last text is the one the
// user sees when the window cannot be set up.
std::string& last_glfw_error() {
  static std::string* text = new std::string();  // never destroyed: read at any time
  return *text;
}

void on_glfw_error(int /*code*/, const char* description) {
  last_glfw_error() = description != nullptr ? description : "";
}

AuditError glfw_failure() {
  std::string text = last_glfw_error();
  if (text.empty()) text = "impossible d'ouvrir la fen\u00eatre";
  return AuditError::message(std::move(text));
}

// Seconds of waiting for input between frames when nothing asks for more.
constexpr double IDLE_WAIT_SECS = 0.25;
// When the next frame is wanted at once: about one display refresh, so that
// a display without vertical sync (a virtual one) is not drawn in a busy loop.
constexpr double PROMPT_WAIT_SECS = 1.0 / 60.0;

// The pointer and the keyboard as GLFW reports them, event by event, for the
// frame loop; and whether any input came since the last frame. GLFW's
// callbacks carry no state of their own: there is one window, so one record.
struct InputHooks {
  InputQueue queue;
  bool input_seen = false;
  GLFWcursorposfun prev_pos = nullptr;
  GLFWcursorenterfun prev_enter = nullptr;
  GLFWmousebuttonfun prev_button = nullptr;
  GLFWscrollfun prev_scroll = nullptr;
  GLFWkeyfun prev_key = nullptr;
  GLFWcharfun prev_char = nullptr;
};
InputHooks* g_input = nullptr;

void on_cursor_pos(GLFWwindow* window, double x, double y) {
  if (g_input->prev_pos != nullptr) g_input->prev_pos(window, x, y);
  g_input->queue.moved(x, y);
  g_input->input_seen = true;
}

void on_cursor_enter(GLFWwindow* window, int entered) {
  if (g_input->prev_enter != nullptr) g_input->prev_enter(window, entered);
  // Entering comes with a position event of its own.
  if (entered == GLFW_FALSE) g_input->queue.left();
  g_input->input_seen = true;
}

void on_mouse_button(GLFWwindow* window, int button, int action, int mods) {
  if (g_input->prev_button != nullptr) g_input->prev_button(window, button, action, mods);
  if (!g_input->queue.knows_position()) {
    // No motion reported yet (the pointer was already there): where it is now.
    double x = 0.0;
    double y = 0.0;
    glfwGetCursorPos(window, &x, &y);
    g_input->queue.moved(x, y);
  }
  g_input->queue.button(button, action == GLFW_PRESS);
  g_input->input_seen = true;
}

void on_scroll(GLFWwindow* window, double dx, double dy) {
  if (g_input->prev_scroll != nullptr) g_input->prev_scroll(window, dx, dy);
  g_input->input_seen = true;
}

// Keys and characters go only through the queue: ImGui's own callbacks would
// set the held keys at once, so that a press and its release in one poll
// cancel out. Repeats are ImGui's to make, from the held key. The key's name
// on the current layout goes with it, for the shortcuts.
void on_key(GLFWwindow* /*window*/, int key, int scancode, int action, int /*mods*/) {
  if (action != GLFW_REPEAT) {
    const char* name = key != GLFW_KEY_UNKNOWN ? glfwGetKeyName(key, scancode) : nullptr;
    g_input->queue.key(key, action == GLFW_PRESS, name != nullptr ? std::string_view(name) : std::string_view());
  }
  g_input->input_seen = true;
}

void on_char(GLFWwindow* /*window*/, unsigned int c) {
  g_input->queue.typed(static_cast<char32_t>(c));
  g_input->input_seen = true;
}

// Chained after ImGui's own callbacks for the pointer, which keep handling
// the wheel; in place of them for the keyboard.
void install_input_hooks(GLFWwindow* window, InputHooks& hooks) {
  g_input = &hooks;
  hooks.prev_pos = glfwSetCursorPosCallback(window, on_cursor_pos);
  hooks.prev_enter = glfwSetCursorEnterCallback(window, on_cursor_enter);
  hooks.prev_button = glfwSetMouseButtonCallback(window, on_mouse_button);
  hooks.prev_scroll = glfwSetScrollCallback(window, on_scroll);
  hooks.prev_key = glfwSetKeyCallback(window, on_key);
  hooks.prev_char = glfwSetCharCallback(window, on_char);
}

void remove_input_hooks(GLFWwindow* window, const InputHooks& hooks) {
  glfwSetCursorPosCallback(window, hooks.prev_pos);
  glfwSetCursorEnterCallback(window, hooks.prev_enter);
  glfwSetMouseButtonCallback(window, hooks.prev_button);
  glfwSetScrollCallback(window, hooks.prev_scroll);
  glfwSetKeyCallback(window, hooks.prev_key);
  glfwSetCharCallback(window, hooks.prev_char);
  g_input = nullptr;
}

}  // namespace

static_assert(sizeof(ImGuiIO::KeysDown) / sizeof(ImGuiIO::KeysDown[0]) == KEY_CODES);

void new_frame(const FrameInput& f) {
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = f.inside ? ImVec2(static_cast<float>(f.x), static_cast<float>(f.y)) : ImVec2(-FLT_MAX, -FLT_MAX);
  for (int i = 0; i < POINTER_BUTTONS; ++i) io.MouseDown[i] = f.down[static_cast<std::size_t>(i)];
  for (std::size_t k = 0; k < KEY_CODES; ++k) io.KeysDown[k] = f.keys[k];
  const auto held = [&](int left, int right) {
    return f.keys[static_cast<std::size_t>(left)] || f.keys[static_cast<std::size_t>(right)];
  };
  io.KeyCtrl = held(GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL);
  io.KeyShift = held(GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT);
  io.KeyAlt = held(GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT);
  io.KeySuper = held(GLFW_KEY_LEFT_SUPER, GLFW_KEY_RIGHT_SUPER);
  for (char32_t c : f.typed) io.AddInputCharacter(static_cast<unsigned int>(c));
  ImGui::NewFrame();
  // ImGui takes Alt pressed and released alone as a move to the menu bar:
  // it arms that move in the frame Alt goes down and, when Alt comes up
  // without another key or character, takes the keyboard focus from the
  // text field to a menu. The window has no menu, and AltGr (which GLFW
  // reports as the right Alt) is pressed alone before each dead key and
  // tapped by mistake: the move is disarmed in every frame, after ImGui has
  // read the keys. Alt keeps its meaning as a modifier.
  ImGui::GetCurrentContext()->NavWindowingToggleLayer = false;
}

GLFWwindow* create_gl_window(int width, int height, const char* title, const char** glsl_version) {
  for (const GlContext& c : GL_CONTEXTS) {
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, c.major);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, c.minor);
    glfwWindowHint(GLFW_OPENGL_PROFILE, c.core ? GLFW_OPENGL_CORE_PROFILE : GLFW_OPENGL_ANY_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, c.core ? GLFW_TRUE : GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(width, height, title, nullptr, nullptr);
    if (window != nullptr) {
      if (glsl_version != nullptr) *glsl_version = c.glsl_version;
      return window;
    }
  }
  return nullptr;
}

void paint_frame(int width, int height) {
  glViewport(0, 0, width, height);
  const ImVec4 backdrop = ImGui::ColorConvertU32ToFloat4(col::BACKDROP);
  glClearColor(backdrop.x, backdrop.y, backdrop.z, backdrop.w);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

Status<> run_window(const std::filesystem::path& db_path) {
  last_glfw_error().clear();
  glfwSetErrorCallback(on_glfw_error);
  if (glfwInit() != GLFW_TRUE) return fail(glfw_failure());

  glfwWindowHintString(GLFW_X11_CLASS_NAME, APP_ID);
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, APP_ID);
  const char* glsl_version = nullptr;
  GLFWwindow* window = create_gl_window(WINDOW_WIDTH, WINDOW_HEIGHT, WINDOW_TITLE, &glsl_version);
  if (window == nullptr) {
    AuditError e = glfw_failure();
    glfwTerminate();
    return fail(std::move(e));
  }
  glfwSetWindowSizeLimits(window, WINDOW_MIN_WIDTH, WINDOW_MIN_HEIGHT, GLFW_DONT_CARE, GLFW_DONT_CARE);
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  install_theme();  // with no settings file: nothing of the window is kept between runs
  load_fonts();
  if (!ImGui_ImplGlfw_InitForOpenGL(window, true) || !ImGui_ImplOpenGL3_Init(glsl_version)) {
    AuditError e = glfw_failure();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    return fail(std::move(e));
  }

  InputHooks input;
  install_input_hooks(window, input);
  {
    NativeApp app = create_app_state(db_path);
    std::uint64_t seen_notice = app.notice_serial;
    int prompt_frames = 0;
    double previous = glfwGetTime();
    bool first = true;
    glfwPollEvents();
    while (glfwWindowShouldClose(window) == GLFW_FALSE) {
      const double now = glfwGetTime();
      const float interval = first ? 0.0f : static_cast<float>(now - previous);
      previous = now;
      first = false;

      ImGui_ImplOpenGL3_NewFrame();
      ImGui_ImplGlfw_NewFrame();
      // Input since the last frame, or a button change kept for this one.
      const bool had_input = input.input_seen || input.queue.pending();
      input.input_seen = false;
      new_frame(input.queue.next_frame());
      update(app, interval);
      const bool prompt = draw_window(app);
      ImGui::Render();

      int width = 0;
      int height = 0;
      glfwGetFramebufferSize(window, &width, &height);
      paint_frame(width, height);
      glfwSwapBuffers(window);

      // A new notice opens an auto-sized overlay that ImGui keeps hidden for
      // its first frame, and the spinner animates: both want prompt frames.
      if (app.notice_serial != seen_notice) {
        seen_notice = app.notice_serial;
        prompt_frames = 2;
      }
      if (input.queue.pending()) {
        // A button change or key press waits for its own frame: that frame
        // comes now.
        glfwPollEvents();
      } else if (prompt || prompt_frames > 0 || had_input || app.status.has_value()) {
        // After input, one more frame at once shows what it changed.
        if (prompt_frames > 0) --prompt_frames;
        glfwWaitEventsTimeout(PROMPT_WAIT_SECS);
      } else {
        glfwWaitEventsTimeout(IDLE_WAIT_SECS);
      }
    }
  }  // the state goes first: jobs still running now see their messages dropped
  remove_input_hooks(window, input);

  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  glfwDestroyWindow(window);
  glfwTerminate();

  // Closing the window ends the process, jobs still running included.
  end_process_if_jobs_running(0);
  return {};
}

}  // namespace vx::native_ui
