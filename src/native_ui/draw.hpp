#pragma once
// Entry point of the drawing code, called by the frame loop inside an ImGui
// frame (after ImGui::NewFrame, before ImGui::Render), and the pieces it is
// made of, one file per area of the window.

#include <string_view>

#include "native_ui/model.hpp"
#include "native_ui/state.hpp"

namespace vx::native_ui {

// Everything visible in one frame: panels, views, dossier window, notice.
// Runs after update(); may change the state through the actions. True when
// the next frame should come at once (a notice just appeared, the spinner
// turns).
bool draw_window(NativeApp& app);

// Header row of the top panel: logo, brand, local-data badge.
void draw_header();
// The navigation column: four view buttons and the disclaimer at the bottom.
void draw_side_navigation(View& view);
// Spinner and busy text, then 8 points of space.
void draw_busy_row(std::string_view status);

// The central panel: busy row while a job runs, then the current view in a
// scrolling area.
void draw_central_content(NativeApp& app);
void draw_home_view(NativeApp& app);
void draw_sites_view(NativeApp& app);
void draw_missions_view(NativeApp& app);
void draw_new_site_form(NativeApp& app);

// Content of the dossier window, drawn from a copy of the dossier.
void draw_dossier_content(const Dossier& dossier, NativeApp& app);

}  // namespace vx::native_ui
