// Content of the dossier window: origin, actions, current differences and
// the pages of the newest snapshot.

#include <imgui.h>

#include <cinttypes>
#include <cstdio>
#include <string_view>

#include "native_ui/actions.hpp"
#include "native_ui/draw.hpp"
#include "native_ui/look.hpp"

namespace vx::native_ui {

namespace {

void pages_grid(const std::vector<DossierPage>& pages) {
  if (!ImGui::BeginTable("##dossier_pages", 3, ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoHostExtendX)) return;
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
    label(page.label);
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
