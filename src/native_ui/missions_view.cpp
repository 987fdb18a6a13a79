// The missions view: one card per mission, newest first, with its status
// badge, excerpt, full text on demand, last verification and, for open
// missions, the button that re-verifies it in the background.

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "native_ui/actions.hpp"
#include "native_ui/draw.hpp"
#include "native_ui/look.hpp"
#include "native_ui/text_helpers.hpp"

namespace vx::native_ui {

namespace {

struct MissionClicks {
  std::optional<std::int64_t> verify;
  std::optional<std::int64_t> expand;
};

void mission_card_header(const MissionRecord& m, MissionClicks& clicks) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const bool open = m.status == "open";
  const std::string badge = upper_case(m.status);
  ImFont* badge_font = font(SMALL, true);
  ImFont* title_font = font(BODY, true);
  const float badge_w =
      badge_font->CalcTextSizeA(badge_font->FontSize, FLT_MAX, 0.0f, badge.data(), badge.data() + badge.size()).x;
  const ImVec2 row = ImGui::GetCursorScreenPos();
  const float right = region_right();
  const float button_w = open ? button_width("V\u00e9rifier", true) : 0.0f;
  // The title wraps between the badge and the button.
  const float title_x = row.x + badge_w + style.ItemSpacing.x;
  const float title_right = std::max(title_x, open ? right - button_w - style.ItemSpacing.x : right);
  const float title_wrap = std::max(1.0f, title_right - title_x);
  const float title_h = label_size(m.title, BODY, true, title_wrap).y;
  // The badge and the title's first line are centred on the button's height.
  const float line_h = std::max(open ? 30.0f : 0.0f, title_font->FontSize);
  const float title_y = std::round(row.y + (line_h - title_font->FontSize) * 0.5f);
  const float row_h = std::max(line_h, title_y - row.y + title_h);

  // The row takes the whole width: its right-hand part holds the button.
  ImGui::Dummy(ImVec2(std::max(0.0f, right - row.x), row_h));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddText(badge_font, badge_font->FontSize,
              ImVec2(row.x, std::round(row.y + (line_h - badge_font->FontSize) * 0.5f)),
              tone_colour(mission_status_tone(m.status)), badge.data(), badge.data() + badge.size());
  dl->PushClipRect(ImVec2(title_x, row.y), ImVec2(title_right, row.y + row_h), true);
  dl->AddText(title_font, title_font->FontSize, ImVec2(title_x, title_y), col::STRONG, m.title.data(),
              m.title.data() + m.title.size(), title_wrap);
  dl->PopClipRect();
  if (open) {
    ImGui::SetCursorScreenPos(ImVec2(right - button_w, row.y));
    if (primary_button("V\u00e9rifier")) clicks.verify = m.id;
    // Below the row, however high the title made it.
    ImGui::SetCursorScreenPos(ImVec2(row.x, row.y + row_h + style.ItemSpacing.y));
  }
}

void mission_card(const MissionRecord& m, const std::optional<std::int64_t>& expanded, MissionClicks& clicks) {
  mission_card_header(m, clicks);
  space(6.0f);
  label(mission_excerpt(m.body_md), 13.0f, col::MUTED, false, true);
  if (clickable_label("Voir le dossier complet")) clicks.expand = m.id;
  if (expanded == m.id) {
    space(6.0f);
    label(m.body_md, 12.0f, col::MUTED, false, true);
  }
  if (m.verify_result.has_value()) label(*m.verify_result, 12.0f, col::GOOD, false, true);
}

}  // namespace

void draw_missions_view(NativeApp& app) {
  const std::vector<MissionRecord>& missions = app.portfolio.missions;
  if (missions.empty()) {
    begin_frame(SECTION_FRAME);
    label("Missions", 15.0f, 0, true);
    space(10.0f);
    label("Aucune mission. Ouvrez un dossier apr\u00e8s un audit.", BODY, col::MUTED);
    end_frame();
    return;
  }
  // Clicks take effect once the list is drawn; the list this frame is the
  // one the view began with.
  MissionClicks clicks;
  for (const MissionRecord& m : missions) {
    ImGui::PushID(reinterpret_cast<const void*>(static_cast<std::intptr_t>(m.id)));
    begin_frame(MISSION_FRAME, true);
    mission_card(m, app.expanded_mission, clicks);
    end_frame();
    space(8.0f);
    ImGui::PopID();
  }
  if (clicks.expand.has_value()) app.expanded_mission = clicks.expand;
  if (clicks.verify.has_value()) start_verify(app, *clicks.verify);
}

}  // namespace vx::native_ui
