#pragma once
// Entry point of the drawing code, called by the frame loop inside an ImGui
// frame (after ImGui::NewFrame, before ImGui::Render).

#include "native_ui/state.hpp"

namespace vx::native_ui {

// Everything visible in one frame: panels, views, dossier window, notice.
// Runs after update(); may change the state through the actions. True when
// the next frame should come at once.
bool draw_window(NativeApp& app);

}  // namespace vx::native_ui
