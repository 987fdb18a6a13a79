// The window's chrome around the views: the header row, the navigation
// column with its disclaimer, and the busy row.

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string_view>

#include "native_ui/draw.hpp"
#include "native_ui/look.hpp"

namespace vx::native_ui {

namespace {

// draw_header splits off the last two bytes as the accent run and the monogram. The text must
// therefore hold at least two characters, each of one byte: with fewer, size() - 2 would wrap and
// the second substr would throw.
constexpr std::string_view MAKER = "Quelvian";
constexpr std::string_view PRODUCT = " Vantorix";
constexpr const char* DISCLAIMER = "Fondations observables. Pas de trafic pr\u00e9dit, pas d'\u00e9criture sur le site.";

// No width limit and a wrap of 0 measure the text as a single line, at the size text_at draws it.
ImVec2 text_size(ImFont* f, std::string_view text) {
  return f->CalcTextSizeA(f->FontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

void text_at(ImDrawList* dl, ImFont* f, ImVec2 pos, ImU32 colour, std::string_view text) {
  dl->AddText(f, f->FontSize, pos, colour, text.data(), text.data() + text.size());
}

}  // namespace

// Everything here is painted through the draw list at computed positions, centred on mid, so no
// piece moves ImGui's cursor.
void draw_header() {
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const float mid = origin.y + avail.y * 0.5f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const std::string_view first = MAKER.substr(0, MAKER.size() - 2);
  const std::string_view second = MAKER.substr(MAKER.size() - 2);

  // Logo: an accent square with the monogram.
  const ImVec2 logo(origin.x, std::floor(mid - 16.0f));
  dl->AddRectFilled(logo, ImVec2(logo.x + 32, logo.y + 32), col::ACCENT, 9.0f);
  ImFont* mono = font(13.0f);
  const ImVec2 ms = text_size(mono, second);
  // Half the measured size is taken from the square's centre, 16 points in: a monogram 15 wide
  // starts at 8.5, and rounding then puts it on a whole pixel.
  text_at(dl, mono, ImVec2(std::round(logo.x + 16 - ms.x * 0.5f), std::round(logo.y + 16 - ms.y * 0.5f)), col::INK,
          second);

  // Brand: three runs of 17 points, strong, at the normal item spacing,
  // under 2 points of space.
  ImFont* brand = font(17.0f, true);
  float x = logo.x + 32 + style.ItemSpacing.x + 10.0f;
  // The space and the text are centred as one block, then the text starts below the space: with a
  // FontSize of 17 that is mid - 9.5 + 2, or mid - 7.5 before rounding.
  const float y = std::round(mid - (2.0f + brand->FontSize) * 0.5f + 2.0f);
  text_at(dl, brand, ImVec2(x, y), col::TEXT, first);
  x += text_size(brand, first).x + style.ItemSpacing.x;
  text_at(dl, brand, ImVec2(x, y), col::ACCENT, second);
  x += text_size(brand, second).x + style.ItemSpacing.x;
  text_at(dl, brand, ImVec2(x, y), col::VIOLET, PRODUCT);

  // Local-data badge, from the right edge leftwards: the text, then the dot.
  ImFont* small = font(12.0f);
  ImFont* body = font(BODY);
  constexpr std::string_view badge = "donn\u00e9es locales";
  constexpr std::string_view dot = "\u25cf";
  const ImVec2 bs = text_size(small, badge);
  const ImVec2 ds = text_size(body, dot);
  const float right = origin.x + avail.x;
  text_at(dl, small, ImVec2(right - bs.x, std::round(mid - bs.y * 0.5f)), col::GOOD, badge);
  text_at(dl, body, ImVec2(right - bs.x - style.ItemSpacing.x - ds.x, std::round(mid - ds.y * 0.5f)), col::GOOD, dot);

  // Claims the area in the layout, which the draw list calls left untouched.
  ImGui::Dummy(avail);
}

// draw_window passes app.view by reference and draws the central panel afterwards, so a change of
// view made here shows in the same frame.
void draw_side_navigation(View& view) {
  space(6.0f);
  for (View v : {View::Todo, View::Sites, View::Missions, View::NewSite}) nav_button(view, v, view_label(v));

  // The disclaimer sits at the bottom of the column.
  const float margin = HINT_FRAME.margin;
  const float width = region_avail();
  ImFont* f = font(11.5f);
  // Kept above zero because ImGui takes a wrap width of 0 as no wrapping, which would measure the
  // text as one line.
  const float wrap = std::max(1.0f, width - 2 * margin);
  const std::string_view text(DISCLAIMER);
  // The height is needed before the frame opens, since it decides where the frame starts. Size and
  // wrap must match the label drawn below.
  const float text_h = f->CalcTextSizeA(f->FontSize, FLT_MAX, wrap, text.data(), text.data() + text.size()).y;
  const float height = text_h + 2 * margin;
  const float bottom = ImGui::GetWindowPos().y + ImGui::GetWindowHeight() - ImGui::GetStyle().WindowPadding.y;
  const ImVec2 cursor = ImGui::GetCursorScreenPos();
  // In a short window the frame stays under the buttons instead of covering them: with the cursor
  // at 300 and a height of 60, a bottom at 500 gives 440, but one at 320 gives 300.
  ImGui::SetCursorScreenPos(ImVec2(cursor.x, std::max(cursor.y, bottom - height)));
  begin_frame(HINT_FRAME);
  label(DISCLAIMER, 11.5f, col::MUTED, false, true);
  end_frame();
}

void draw_busy_row(std::string_view status) {
  spinner(ImGui::GetFrameHeight());
  ImGui::SameLine();
  // Lowers the text by the frame padding, to line up with a spinner given the height of a framed
  // row.
  ImGui::AlignTextToFramePadding();
  label(status, BODY, col::ACCENT);
  space(8.0f);
}

}  // namespace vx::native_ui
