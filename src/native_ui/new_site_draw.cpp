// The new-site form: three fields bound to the texts kept in the window
// state, a hint and the button that saves.

#include <imgui.h>
#include <imgui_stdlib.h>

#include <string>

#include "native_ui/actions.hpp"
#include "native_ui/draw.hpp"
#include "native_ui/look.hpp"

namespace vx::native_ui {

namespace {

constexpr float FORM_WIDTH = 520.0f;

void field(const char* caption, const char* id, std::string& text) {
  label(caption, SMALL, col::MUTED);
  ImGui::SetNextItemWidth(region_avail());
  ImGui::InputText(id, &text);
  note_target(caption);
}

}  // namespace

void draw_new_site_form(NativeApp& app) {
  begin_frame(SECTION_FRAME, true, FORM_WIDTH);
  label("Nouveau site", 15.0f, 0, true);
  space(10.0f);
  field("Nom", "##new_name", app.new_name);
  field("Origine", "##new_origin", app.new_origin);
  field("Pages importantes (virgules)", "##new_important", app.new_important);
  space(8.0f);
  label("Le premier audit devient la r\u00e9f\u00e9rence. Le suivant montre ce qui a chang\u00e9.", SMALL, col::MUTED,
        false, true);
  space(10.0f);
  const bool save = primary_button("Enregistrer");
  end_frame();
  if (save) save_new_site(app);
}

}  // namespace vx::native_ui
