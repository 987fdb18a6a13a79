#pragma once
// Entry points of the drawing code, called by the frame loop inside an ImGui
// frame (after ImGui::NewFrame, before ImGui::Render).

#include "native_ui/state.hpp"

namespace vx::native_ui {

// Loads the fonts into the current ImGui context's atlas (before the first
// frame).
void load_fonts();

// Installs the window's theme on the current ImGui context.
void install_theme();

// Everything visible in one frame: panels, views, dossier window, notice.
// Runs after update(); may change the state through the actions.
void draw_frame(NativeApp& app);

}  // namespace vx::native_ui
