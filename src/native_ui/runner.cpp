#include "native_ui/runner.hpp"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <string>
#include <utility>

#include "native_ui/draw.hpp"
#include "native_ui/look.hpp"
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

}  // namespace

void paint_frame(int width, int height) {
  glViewport(0, 0, width, height);
  glClearColor(5 / 255.0f, 6 / 255.0f, 12 / 255.0f, 1.0f);  // col::BACKDROP
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

Status<> run_window(const std::filesystem::path& db_path) {
  last_glfw_error().clear();
  glfwSetErrorCallback(on_glfw_error);
  if (glfwInit() != GLFW_TRUE) return fail(glfw_failure());

  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  glfwWindowHintString(GLFW_X11_CLASS_NAME, APP_ID);
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, APP_ID);
  GLFWwindow* window = glfwCreateWindow(WINDOW_WIDTH, WINDOW_HEIGHT, WINDOW_TITLE, nullptr, nullptr);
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
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // nothing of the window is kept between runs
  io.LogFilename = nullptr;
  install_theme();
  load_fonts();
  if (!ImGui_ImplGlfw_InitForOpenGL(window, true) || !ImGui_ImplOpenGL3_Init("#version 130")) {
    AuditError e = glfw_failure();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    return fail(std::move(e));
  }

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
      ImGui::NewFrame();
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
      if (prompt || prompt_frames > 0 || app.status.has_value()) {
        if (prompt_frames > 0) --prompt_frames;
        glfwWaitEventsTimeout(PROMPT_WAIT_SECS);
      } else {
        glfwWaitEventsTimeout(IDLE_WAIT_SECS);
      }
    }
  }  // the state goes first: jobs still running now see their messages dropped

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
