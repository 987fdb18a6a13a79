// The central panel: the busy row, the scrolling area and the choice of
// view; the home view (figures, situations, latest scores) and the sites
// view, with the site card and its actions.

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "native_ui/actions.hpp"
#include "native_ui/draw.hpp"
#include "native_ui/look.hpp"
#include "native_ui/text_helpers.hpp"

namespace vx::native_ui {

namespace {

// A card's button pressed during the frame. Actions run once the list is
// drawn: the rest of the list this frame still shows the portfolio it began
// with, even when the action replaces it.
struct CardAction {
  enum Kind { Audit, Dossier, Missions } kind;
  std::int64_t site_id;
};

void section_title(const char* title) {
  label(title, 15.0f, 0, true);
  space(10.0f);
}

void summary_card(const char* caption, std::size_t count) {
  // The card takes the whole width of its column.
  ImGui::Dummy(ImVec2(region_avail(), 0.0f));
  label(upper_case(caption), 11.0f, col::MUTED);
  char number[32];
  const int len = std::snprintf(number, sizeof number, "%zu", count);
  label(std::string_view(number, static_cast<std::size_t>(len)), 26.0f, 0, true);
}

void summary_cards(const HomeCounts& counts) {
  const struct {
    const char* caption;
    std::size_t count;
  } figures[] = {{"Sites", counts.sites},
                 {"Audit\u00e9s", counts.audited},
                 {"\u00c0 traiter", counts.to_treat},
                 {"Missions", counts.open_missions}};
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float width = region_avail();
  const float column = std::max(1.0f, std::floor((width - 3 * spacing) / 4));
  float height = 0.0f;
  for (int i = 0; i < 4; ++i) {
    ImGui::SetCursorScreenPos(ImVec2(start.x + i * (column + spacing), start.y));
    begin_frame(FIGURE_FRAME, true, column);
    summary_card(figures[i].caption, figures[i].count);
    height = std::max(height, end_frame().y);
  }
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(width, height));
}

void situation_row(const ActionItem& item) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(10, 10));
  ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(p.x + 5, p.y + 5), 4.5f, tone_colour(situation_tone(item.kind)));
  ImGui::SameLine();
  ImGui::BeginGroup();
  label(item.site_name, BODY, 0, true, true);
  label(item.summary, 13.0f, col::MUTED, false, true);
  label(item.url, 11.0f, col::MUTED, false, true);
  ImGui::EndGroup();
}

void situations_section(const Portfolio& portfolio) {
  section_title("Situations");
  if (portfolio.situations.empty()) {
    label("Rien \u00e0 traiter.", BODY, col::MUTED);
    return;
  }
  for (const ActionItem& item : portfolio.situations) {
    situation_row(item);
    space(10.0f);
  }
}

// The name over the origin, each wrapping within the card.
void site_identity(const Site& site) {
  ImGui::BeginGroup();
  label(site.name, 16.0f, 0, true, true);
  label(site.origin, 12.0f, col::MUTED, false, true);
  ImGui::EndGroup();
}

float site_identity_height(const Site& site, float width) {
  return label_size(site.name, 16.0f, true, width).y + ImGui::GetStyle().ItemSpacing.y +
         label_size(site.origin, 12.0f, false, width).y;
}

// Narrowest room beside the gauges for the name and origin: below it they
// go under the gauges.
constexpr float MIN_IDENTITY_WIDTH = 160.0f;

// Whether the name and origin are better beside the gauges, in `room`
// points, than under them, in `full` points: the room is not too narrow,
// and each text that breaks only between words under the gauges does so
// beside them too. A word longer than the whole card (a long address)
// wraps inside it wherever it stands.
bool identity_beside(const Site& site, float room, float full) {
  if (room < MIN_IDENTITY_WIDTH) return false;
  const float name_word = widest_word(site.name, 16.0f, true);
  const float origin_word = widest_word(site.origin, 12.0f, false);
  return (name_word <= room || name_word > full) && (origin_word <= room || origin_word > full);
}

void score_labels(const PortfolioRow& row) {
  if (!row.latest.has_value()) {
    // Without gauges the row still opens with its 10 points of space.
    ImGui::Dummy(ImVec2(10.0f, 0.0f));
    ImGui::SameLine(0.0f, 0.0f);
    site_identity(row.site);
    return;
  }
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float full = region_right() - start.x;
  score_badge(row.latest->tech_score, "Tech");
  ImGui::SameLine();
  score_badge(row.latest->content_score, "Contenu");
  ImGui::SameLine();
  score_badge(row.latest->geo_score, "GEO");
  ImGui::SameLine(0.0f, ImGui::GetStyle().ItemSpacing.x + 10.0f);
  const float x = ImGui::GetCursorScreenPos().x;
  if (!identity_beside(row.site, region_right() - x, full)) {
    // Too narrow beside the gauges (a small window): under them, with the
    // card's whole width.
    ImGui::NewLine();
    site_identity(row.site);
    return;
  }
  // The identity is centred on the gauges' height, or starts at their top
  // when it wraps onto more lines than they are high.
  const float identity_h = site_identity_height(row.site, region_right() - x);
  ImGui::SetCursorScreenPos(ImVec2(x, std::round(start.y + std::max(0.0f, (68.0f - identity_h) * 0.5f))));
  site_identity(row.site);
  // The row is as high as the gauges, or as the identity.
  const float bottom = std::max(start.y + 68.0f, ImGui::GetItemRectMax().y);
  ImGui::SetCursorScreenPos(ImVec2(start.x, bottom + ImGui::GetStyle().ItemSpacing.y));
}

void site_card(const PortfolioRow& row, bool compact, std::optional<CardAction>& action) {
  ImGui::PushID(reinterpret_cast<const void*>(static_cast<std::intptr_t>(row.site.id)));
  begin_frame(CARD_FRAME);
  score_labels(row);
  space(compact ? 8.0f : 10.0f);
  const std::int64_t id = row.site.id;
  if (primary_button("Auditer")) action = CardAction{CardAction::Audit, id};
  wrap_row(button_width("Dossier", false));
  if (secondary_button("Dossier")) action = CardAction{CardAction::Dossier, id};
  if (!compact) {
    wrap_row(button_width("Cr\u00e9er missions", false));
    if (secondary_button("Cr\u00e9er missions")) action = CardAction{CardAction::Missions, id};
  }
  end_frame();
  space(10.0f);
  ImGui::PopID();
}

void run_card_action(NativeApp& app, const std::optional<CardAction>& action) {
  if (!action.has_value()) return;
  switch (action->kind) {
    case CardAction::Audit:
      start_audit(app, action->site_id);
      break;
    case CardAction::Dossier:
      open_dossier(app, action->site_id);
      break;
    case CardAction::Missions:
      create_missions_action(app, action->site_id, false);
      break;
  }
}

void site_cards(NativeApp& app, bool compact, const char* empty_text) {
  if (app.portfolio.rows.empty()) {
    label(empty_text, BODY, col::MUTED);
    return;
  }
  std::optional<CardAction> action;
  for (const PortfolioRow& row : app.portfolio.rows) site_card(row, compact, action);
  run_card_action(app, action);
}

void draw_central_panel(NativeApp& app) {
  switch (app.view) {
    case View::Todo:
      draw_home_view(app);
      break;
    case View::Sites:
      draw_sites_view(app);
      break;
    case View::Missions:
      draw_missions_view(app);
      break;
    case View::NewSite:
      draw_new_site_form(app);
      break;
  }
}

}  // namespace

void draw_central_content(NativeApp& app) {
  if (app.status.has_value()) draw_busy_row(*app.status);
  ImGui::BeginChild("##central_scroll", ImVec2(0, 0), false, ImGuiWindowFlags_NoSavedSettings);
  draw_central_panel(app);
  ImGui::EndChild();
}

void draw_home_view(NativeApp& app) {
  summary_cards(home_counts(app.portfolio));
  space(14.0f);

  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float width = region_avail();
  const float column = std::max(1.0f, std::floor((width - spacing) / 2));

  begin_frame(SECTION_FRAME, false, column);
  situations_section(app.portfolio);
  const float left_h = end_frame().y;

  ImGui::SetCursorScreenPos(ImVec2(start.x + column + spacing, start.y));
  begin_frame(SECTION_FRAME, false, column);
  section_title("Derniers scores");
  site_cards(app, true, "Aucun site.");
  const float right_h = end_frame().y;

  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(width, std::max(left_h, right_h)));
}

void draw_sites_view(NativeApp& app) {
  begin_frame(SECTION_FRAME);
  section_title("Portefeuille");
  site_cards(app, false, "Aucun site dans le portefeuille.");
  end_frame();
}

}  // namespace vx::native_ui
