// The frame's fixed layout: three panels without decoration, the dossier
// window and the notice overlay.

#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <string>

#include "native_ui/draw.hpp"
#include "native_ui/look.hpp"
#include "native_ui/text_helpers.hpp"

namespace vx::native_ui {

namespace {

constexpr float TOP_HEIGHT = 58.0f;
constexpr float SIDE_WIDTH = 216.0f;
constexpr float NOTICE_OFFSET = 18.0f;
constexpr float NOTICE_MAX_WIDTH = 360.0f;
// Bytes of a notice shown: about ten rows of the overlay. A longer notice
// (a very long site name in it) shows its start and its end.
constexpr std::size_t NOTICE_MAX_BYTES = 480;

// Panels never move, resize, scroll, keep settings or come to the front
// when clicked (a click in a panel must not raise it over the dossier).
constexpr ImGuiWindowFlags PANEL_FLAGS = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings |
                                         ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollbar |
                                         ImGuiWindowFlags_NoScrollWithMouse;

// A 1-point line over the panel's clip. ImGui centres lines on pixel
// centres (it adds half a point), so `a` and `b` name the pixel row or
// column the line covers: the last one inside the panel.
void edge_line(ImVec2 a, ImVec2 b) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PushClipRectFullScreen();
  dl->AddLine(a, b, col::SEPARATOR, 1.0f);
  dl->PopClipRect();
}

// The window's identity, from its whole title: hex digits, so that "#"
// characters of a site name neither cut nor reset it.
std::string dossier_window_id(const std::string& title) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string id = "###dossier-";
  id.reserve(id.size() + 2 * title.size());
  for (unsigned char c : title) {
    id.push_back(HEX[c >> 4]);
    id.push_back(HEX[c & 15]);
  }
  return id;
}

void dossier_window(NativeApp& app) {
  // The window draws from a copy: its actions may replace or drop the dossier.
  const Dossier copy = *app.dossier;
  const std::string title = "Dossier \u00b7 " + copy.site_name;
  ImGui::SetNextWindowSize(ImVec2(560, 420), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSizeConstraints(ImVec2(96, 32), ImVec2(FLT_MAX, FLT_MAX));
  bool open = true;
  const bool visible = ImGui::Begin(dossier_window_id(title).c_str(), &open,
                                    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
  // The title is drawn here rather than by ImGui, which would hide whatever
  // follows a "##" in it. A title too long for the bar ends in an ellipsis
  // before the close button.
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImRect bar = window->TitleBarRect();
  const ImGuiStyle& style = ImGui::GetStyle();
  const float text_right = bar.Max.x - style.FramePadding.x - ImGui::GetFontSize() - style.ItemInnerSpacing.x;
  const ImVec2 text_min(bar.Min.x + style.FramePadding.x, bar.Min.y + style.FramePadding.y);
  if (text_right > text_min.x) {
    window->DrawList->PushClipRect(bar.Min, ImVec2(text_right, bar.Max.y), false);
    ImGui::RenderTextEllipsis(window->DrawList, text_min, ImVec2(text_right, bar.Max.y), text_right, text_right,
                              title.data(), title.data() + title.size(), nullptr);
    window->DrawList->PopClipRect();
  }
  if (visible) draw_dossier_content(copy, app);
  ImGui::End();
  if (!open) app.dossier.reset();
}

// True on the frame the overlay appears or changes text.
bool notice_overlay(const std::string& text) {
  static std::string shown;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->WorkPos.x + vp->WorkSize.x - NOTICE_OFFSET,
                                 vp->WorkPos.y + vp->WorkSize.y - NOTICE_OFFSET),
                          ImGuiCond_Always, ImVec2(1.0f, 1.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 0));
  ImGui::Begin("##notice", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                   ImGuiWindowFlags_NoNav);
  const bool appearing = ImGui::IsWindowAppearing() || shown != text;
  shown = text;
  begin_frame(NOTICE_FRAME);
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + NOTICE_MAX_WIDTH);
  label(cut_middle(text, NOTICE_MAX_BYTES), BODY, col::TEXT);
  ImGui::PopTextWrapPos();
  end_frame();
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);
  return appearing;
}

}  // namespace

bool draw_window(NativeApp& app) {
  reset_frame_targets();
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const ImVec2 origin = vp->WorkPos;
  const ImVec2 size = vp->WorkSize;

  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, col::BACKDROP);

  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12, 12));
  ImGui::SetNextWindowPos(origin);
  ImGui::SetNextWindowSize(ImVec2(size.x, TOP_HEIGHT));
  ImGui::Begin("##top_panel", nullptr, PANEL_FLAGS);
  draw_header();
  edge_line(ImVec2(origin.x, origin.y + TOP_HEIGHT - 1.0f), ImVec2(origin.x + size.x, origin.y + TOP_HEIGHT - 1.0f));
  ImGui::End();

  ImGui::SetNextWindowPos(ImVec2(origin.x, origin.y + TOP_HEIGHT));
  ImGui::SetNextWindowSize(ImVec2(SIDE_WIDTH, size.y - TOP_HEIGHT));
  ImGui::Begin("##side_panel", nullptr, PANEL_FLAGS);
  draw_side_navigation(app.view);
  edge_line(ImVec2(origin.x + SIDE_WIDTH - 1.0f, origin.y + TOP_HEIGHT),
            ImVec2(origin.x + SIDE_WIDTH - 1.0f, origin.y + size.y));
  ImGui::End();
  ImGui::PopStyleVar();

  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(16, 16));
  ImGui::SetNextWindowPos(ImVec2(origin.x + SIDE_WIDTH, origin.y + TOP_HEIGHT));
  ImGui::SetNextWindowSize(ImVec2(size.x - SIDE_WIDTH, size.y - TOP_HEIGHT));
  ImGui::Begin("##central_panel", nullptr, PANEL_FLAGS);
  draw_central_content(app);
  ImGui::End();
  ImGui::PopStyleVar();

  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);

  bool prompt = app.status.has_value();  // the spinner turns
  if (app.dossier.has_value()) dossier_window(app);
  if (app.toast.has_value() && notice_overlay(*app.toast)) prompt = true;
  return prompt;
}

}  // namespace vx::native_ui
