// Content of the dossier window: origin, actions, current differences and
// the pages of the newest snapshot.

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cinttypes>
#include <cstdio>
#include <string_view>

#include "native_ui/actions.hpp"
#include "native_ui/draw.hpp"
#include "native_ui/look.hpp"

namespace vx::native_ui {

namespace {

// A page's title in the width of its column; a longer one ends in an
// ellipsis, and the whole title shows under the pointer.
void page_title(std::string_view text) {
  const float width = ImGui::GetContentRegionAvail().x;
  ImFont* f = font(BODY);
  const ImVec2 size = f->CalcTextSizeA(f->FontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
  if (size.x <= width) {
    label(text);
    return;
  }
  ImGui::PushFont(f);
  ImGui::PushStyleColor(ImGuiCol_Text, col::TEXT);
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const ImVec2 max(min.x + std::max(0.0f, width), min.y + size.y);
  ImGui::RenderTextEllipsis(ImGui::GetWindowDrawList(), min, max, max.x, max.x, text.data(), text.data() + text.size(),
                            &size);
  ImGui::Dummy(ImVec2(std::max(0.0f, width), size.y));
  if (ImGui::IsItemHovered()) {
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 35.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
  }
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

// The table takes the window's width: the status and the word count keep
// the width of their widest text, the title takes what is left, so that the
// numbers stay whole inside the window whatever the titles' length.
void pages_grid(const std::vector<DossierPage>& pages) {
  if (!ImGui::BeginTable("##dossier_pages", 3, ImGuiTableFlags_SizingFixedFit)) return;
  ImGui::TableSetupColumn("HTTP", ImGuiTableColumnFlags_WidthFixed);
  ImGui::TableSetupColumn("Titre", ImGuiTableColumnFlags_WidthStretch);
  ImGui::TableSetupColumn("Mots", ImGuiTableColumnFlags_WidthFixed);
  ImGui::TableNextRow();
  const char* headers[] = {"HTTP", "Titre", "Mots"};
  for (int c = 0; c < 3; ++c) {
    ImGui::TableSetColumnIndex(c);
    label(headers[c], SMALL, col::MUTED);
  }
  // Every second page row, from the first, on ImGui's faint row colour.
  const ImU32 stripe = ImGui::GetColorU32(ImGuiCol_TableRowBgAlt);
  char number[32];
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const DossierPage& page = pages[i];
    ImGui::TableNextRow();
    if (i % 2 == 0) ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg0, stripe);
    ImGui::TableSetColumnIndex(0);
    int len = std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(page.status));
    label(std::string_view(number, static_cast<std::size_t>(len)));
    ImGui::TableSetColumnIndex(1);
    page_title(page.label);
    ImGui::TableSetColumnIndex(2);
    len = std::snprintf(number, sizeof number, "%" PRIu64, page.word_count);
    label(std::string_view(number, static_cast<std::size_t>(len)));
  }
  ImGui::EndTable();
}

}  // namespace

void draw_dossier_content(const Dossier& dossier, NativeApp& app) {
  label(dossier.origin, BODY, col::MUTED, false, true);
  space(8.0f);
  const bool audit = primary_button("Auditer");
  wrap_row(button_width("Cr\u00e9er missions", false));
  const bool missions = secondary_button("Cr\u00e9er missions");
  space(12.0f);
  label("Diff\u00e9rences", BODY, 0, true);
  std::string line;
  for (const std::string& change : dossier.changes) {
    line.assign("\u2022 ");
    line.append(change);
    label(line, BODY, col::MUTED, false, true);
  }
  space(10.0f);
  label("Pages du dernier snapshot", BODY, 0, true);
  pages_grid(dossier.pages);

  if (audit) start_audit(app, dossier.site_id);
  if (missions) create_missions_action(app, dossier.site_id, true);
}

}  // namespace vx::native_ui
