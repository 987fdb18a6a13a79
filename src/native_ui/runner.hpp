#pragma once
// The native window: opens it, runs the frame loop until it is closed.

#include <filesystem>

#include "records/result.hpp"

namespace vx::native_ui {

inline constexpr const char* WINDOW_TITLE = "Quelvian Vantorix";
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

// Paints the frame ImGui has just rendered over the window's backdrop colour,
// into the current framebuffer of `width` by `height` pixels.
void paint_frame(int width, int height);

}  // namespace vx::native_ui
