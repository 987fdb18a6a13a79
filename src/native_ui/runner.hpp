#pragma once
// The native window: opens it, runs the frame loop until it is closed.

#include <filesystem>

#include "records/result.hpp"
#include "records/version.hpp"

struct GLFWwindow;

namespace vx::native_ui {

struct FrameInput;

inline constexpr const char* WINDOW_TITLE = PRODUCT_NAME;
inline constexpr const char* APP_ID = "com.quelvian.Vantorix";
inline constexpr int WINDOW_WIDTH = 1280;
inline constexpr int WINDOW_HEIGHT = 840;
inline constexpr int WINDOW_MIN_WIDTH = 900;
inline constexpr int WINDOW_MIN_HEIGHT = 600;

// Opens the window on the database and returns when the user closes it. A
// window, OpenGL context or event-loop failure gives the windowing library's
// own text as a Message error. When jobs are still running at the close, the
// process ends here (status 0) rather than tear down what they use.
Status<> run_window(const std::filesystem::path& db_path);

// The OpenGL contexts the window asks for, in order of preference, with the
// shader language version ImGui's OpenGL 3 renderer is given for each. With
// a 3.2 core context the renderer honours vertex offsets, so that a draw
// list beyond 65,536 vertices (a long text: ImGui's indices are 16-bit) is
// drawn whole; 3.0 is what a system without 3.2 still gets.
struct GlContext {
  int major;
  int minor;
  bool core;  // core profile, forward-compatible
  const char* glsl_version;
};
inline constexpr GlContext GL_CONTEXTS[] = {{3, 2, true, "#version 150"}, {3, 0, false, "#version 130"}};

// Creates a GLFW window (glfwInit done, other hints set by the caller) with
// the first of GL_CONTEXTS the system offers, and sets `glsl_version` to
// that context's. Null when none can be made: GLFW's error callback has the
// reason.
GLFWwindow* create_gl_window(int width, int height, const char* title, const char** glsl_version);

// Starts an ImGui frame (ImGui::NewFrame) with what the input queue gives
// this frame of the pointer and the keyboard, in place of the state GLFW has
// at this moment; the modifiers are those of the held keys. Called after
// the platform backend's own NewFrame.
void new_frame(const FrameInput& input);

// Paints the frame ImGui has just rendered over the window's backdrop colour,
// into the current framebuffer of `width` by `height` pixels.
void paint_frame(int width, int height);

}  // namespace vx::native_ui
