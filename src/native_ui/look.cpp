/*
 * Draws the window's themed text, frames, buttons and gauges on top of ImGui's layout. Loaded
 * fonts go into a global list that the text functions search by size and weight, so loading comes
 * before drawing. Open frames form a stack: wrapping text and button rows measure against the
 * innermost one, and closing a frame paints its background once the content's size is known.
 * Buttons and clickable labels submit an invisible ImGui item, paint over it and append its
 * rectangle to a target list, which grows until it is reset. These lists are globals without
 * locking, so the calls belong on one thread.
 */
#include "native_ui/look.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <vector>

#include <GL/gl.h>
#include <imgui_internal.h>

#include "native_ui/text_pieces.hpp"

namespace vx::native_ui {

namespace {

#ifdef VX_FONT_DIR
constexpr const char* FONT_DIR = VX_FONT_DIR "/";
#else
constexpr const char* FONT_DIR = "/usr/share/fonts/truetype/dejavu/";
#endif
// Has to contain BODY, because load_fonts picks the default font from the entry equal to it.
constexpr std::array<float, 7> REGULAR_SIZES{9.0f, 9.5f, 11.0f, 11.5f, 12.0f, 12.5f, 13.0f};
constexpr std::array<float, 6> STRONG_SIZES{9.0f, 12.5f, 15.0f, 16.0f, 17.0f, 26.0f};

struct LoadedFont {
  float size;
  bool strong;
  ImFont* font;
};
// Stays empty when the font files are missing, which makes font() fall back to ImGui's current
// font.
std::vector<LoadedFont> g_fonts;

// A wrapped text as one item; a long one as pieces that end at row breaks,
// one under the other with no spacing between them: the same rows at the
// same places, and pieces out of view are skipped.
void wrapped_text(std::string_view text) {
  if (text.size() <= TEXT_PIECE_BYTES) {
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    return;
  }
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImFont* font = ImGui::GetFont();
  // CalcWordWrapPositionA takes a scale relative to the font's native size, not a size in points.
  const float scale = ImGui::GetFontSize() / font->FontSize;
  const float wrap_width = ImGui::CalcWrapWidthForPos(window->DC.CursorPos, window->DC.TextWrapPos);
  // Gives the byte offset in `rest` at which ImGui would end the first row, so that pieces are cut
  // only where the unsplit text would break anyway.
  const auto row_end = [&](std::string_view rest) -> std::size_t {
    const char* begin = rest.data();
    return static_cast<std::size_t>(font->CalcWordWrapPositionA(scale, begin, begin + rest.size(), wrap_width) - begin);
  };
  ImGui::BeginGroup();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
  for (const TextPiece& piece : text_pieces(text, TEXT_PIECE_BYTES, row_end))
    ImGui::TextUnformatted(text.data() + piece.begin, text.data() + piece.end);
  // Popped before EndGroup, so that the group as a whole is followed by the normal item spacing
  // and not by zero.
  ImGui::PopStyleVar();
  ImGui::EndGroup();
}

// What end_frame needs to paint a frame, saved at begin_frame because the cursor has moved on by
// then. The draw list is kept so that split and merge act on the same one.
struct OpenFrame {
  FrameStyle style;
  ImVec2 start;
  float outer_right;  // right edge available to the frame
  bool fill;
  ImDrawListSplitter* splitter;
  ImDrawList* list;
};
std::vector<OpenFrame> g_frames;
// One splitter per nesting depth, reused by later frames at that depth. They are held by pointer
// because open frames keep their address while this vector may grow.
std::vector<std::unique_ptr<ImDrawListSplitter>> g_splitters;

std::vector<Target> g_targets;

ImVec4 vec(ImU32 c) { return ImGui::ColorConvertU32ToFloat4(c); }

// Reads ImGui's last-item state, so it has to run right after the item is submitted, before
// another one replaces it. Only the caption's pointer is stored.
void record_target(const char* caption) {
  g_targets.push_back(
      Target{caption, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), ImGui::GetCurrentWindowRead()->ID});
}

// Text of the window's glyph ranges: Latin with its extensions, Greek,
// Cyrillic, general punctuation, currency signs, arrows, bullets and
// geometric shapes, and the replacement character.
const ImWchar* glyph_ranges() {
  // Inclusive first and last pairs, closed by a 0. The array is static because ImGui keeps the
  // pointer until the atlas is built.
  static const ImWchar ranges[] = {
      0x0020, 0x00FF, 0x0100, 0x024F, 0x0370, 0x03FF, 0x0400, 0x04FF, 0x1E00, 0x1EFF, 0x2000, 0x206F,
      0x20A0, 0x20CF, 0x2100, 0x214F, 0x2190, 0x21FF, 0x2200, 0x22FF, 0x2500, 0x25FF, 0x2600, 0x26FF,
      0x2713, 0x2717, 0xFFFD, 0xFFFD, 0,
  };
  return ranges;
}

// A framed, clickable rectangle with a caption; the look of every button of
// the window.
struct ButtonLook {
  ImFont* font;
  ImU32 text;
  ImU32 fill;    // 0: transparent
  ImU32 border;  // 0: none (the hover and press outlines show instead)
  float rounding;
  ImVec2 min_size;
  bool centred;
};

// Lets ImGui handle layout, clicks and focus through an invisible item, then paints the look by
// hand into the window's draw list. The size is the larger of the minimum and the padded text:
// with a padding of 4, a 60-point caption needs 68 and still gets a minimum of 92.
bool framed_button(const char* caption, const ButtonLook& look) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const std::string_view text(caption);
  const ImVec2 text_size = look.font->CalcTextSizeA(look.font->FontSize, FLT_MAX, 0.0f, text.data(),
                                                    text.data() + text.size());
  const ImVec2 size(std::max(look.min_size.x, text_size.x + 2 * style.FramePadding.x),
                    std::max(look.min_size.y, text_size.y + 2 * style.FramePadding.y));
  // The caption is also the ImGui ID, so two buttons with the same caption in one window need
  // different PushID scopes, as the mission cards have.
  const bool clicked = ImGui::InvisibleButton(caption, size);
  record_target(caption);
  const bool hovered = ImGui::IsItemHovered();
  const bool held = ImGui::IsItemActive();
  ImRect rect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  // Grows only the painted rectangle by a point on each side; the item keeps its size, so
  // neighbours do not move on hover.
  if (hovered || held) rect.Expand(1.0f);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (look.fill != 0) dl->AddRectFilled(rect.Min, rect.Max, look.fill, look.rounding);
  // A border of its own takes precedence over both outlines, and a press over a hover, since a
  // held button is usually hovered too.
  if (look.border != 0) {
    dl->AddRect(rect.Min, rect.Max, look.border, look.rounding, 0, 1.0f);
  } else if (held) {
    dl->AddRect(rect.Min, rect.Max, col::PRESS_OUTLINE, look.rounding, 0, 1.0f);
  } else if (hovered) {
    dl->AddRect(rect.Min, rect.Max, col::HOVER_OUTLINE, look.rounding, 0, 1.0f);
  }
  // Keyboard focus shows as ImGui's navigation frame.
  ImGui::RenderNavHighlight(rect, ImGui::GetItemID());
  const float x = look.centred ? rect.Min.x + (rect.GetWidth() - text_size.x) * 0.5f
                               : rect.Min.x + style.FramePadding.x * 3.0f;
  const ImVec2 pos(std::floor(x), std::floor(rect.Min.y + (rect.GetHeight() - text_size.y) * 0.5f));
  dl->AddText(look.font, look.font->FontSize, pos, look.text, text.data(), text.data() + text.size());
  return clicked;
}

// Draw commands between this callback and ImGui's render-state reset blend
// their colours as premultiplied: source + destination × (1 − source alpha).
void premultiplied_blending(const ImDrawList*, const ImDrawCmd*) { glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA); }

}  // namespace

void install_theme() {
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;

  ImGuiStyle& style = ImGui::GetStyle();
  // Has to come before the assignments below, as it overwrites the whole colour table.
  ImGui::StyleColorsDark(&style);
  style.WindowRounding = 6.0f;
  style.WindowBorderSize = 1.0f;
  ImVec4* c = style.Colors;
  c[ImGuiCol_Text] = vec(col::TEXT);
  c[ImGuiCol_WindowBg] = vec(col::SURFACE);
  c[ImGuiCol_Border] = vec(col::LINE);
  // Text fields are the only framed inputs of the window: the sunken colour
  // in every state.
  c[ImGuiCol_FrameBg] = vec(col::rgb(9, 10, 18));
  c[ImGuiCol_FrameBgHovered] = vec(col::rgb(9, 10, 18));
  c[ImGuiCol_FrameBgActive] = vec(col::rgb(9, 10, 18));
  c[ImGuiCol_TextSelectedBg] = vec(col::rgb(20, 70, 80));
  c[ImGuiCol_Header] = vec(col::rgb(20, 70, 80));
  // Widgets that always have a background: the scroll bar handles, slider
  // grabs and resize grips.
  c[ImGuiCol_ScrollbarGrab] = vec(col::rgb(20, 24, 40));
  c[ImGuiCol_ScrollbarGrabHovered] = vec(col::rgb(28, 34, 56));
  c[ImGuiCol_ScrollbarGrabActive] = vec(col::rgb(34, 42, 70));
  c[ImGuiCol_SliderGrab] = vec(col::rgb(20, 24, 40));
  c[ImGuiCol_SliderGrabActive] = vec(col::rgb(34, 42, 70));
  c[ImGuiCol_ResizeGrip] = vec(col::rgb(20, 24, 40));
  c[ImGuiCol_ResizeGripHovered] = vec(col::rgb(28, 34, 56));
  c[ImGuiCol_ResizeGripActive] = vec(col::rgb(34, 42, 70));
}

bool load_fonts() {
  ImGuiIO& io = ImGui::GetIO();
  // Empties the list first, so that a repeated call leaves no entries from the earlier one.
  g_fonts.clear();
  const std::string regular = std::string(FONT_DIR) + "DejaVuSans.ttf";
  const std::string bold = std::string(FONT_DIR) + "DejaVuSans-Bold.ttf";
  std::error_code ec;
  // The error_code overloads report a failed lookup as false instead of throwing. Both files are
  // checked before either is added, so one missing weight leads to the built-in font for
  // everything.
  if (!std::filesystem::is_regular_file(regular, ec) || !std::filesystem::is_regular_file(bold, ec)) {
    io.Fonts->AddFontDefault();
    return false;
  }
  ImFontConfig config;
  config.OversampleH = 2;
  config.OversampleV = 1;
  ImFont* body = nullptr;
  for (float size : REGULAR_SIZES) {
    ImFont* f = io.Fonts->AddFontFromFileTTF(regular.c_str(), size, &config, glyph_ranges());
    g_fonts.push_back({size, false, f});
    // Exact float comparison works here because BODY and the table entry are the same literal,
    // 12.5f.
    if (size == BODY) body = f;
  }
  for (float size : STRONG_SIZES) {
    ImFont* f = io.Fonts->AddFontFromFileTTF(bold.c_str(), size, &config, glyph_ranges());
    g_fonts.push_back({size, true, f});
  }
  io.FontDefault = body;
  return true;
}

// Picks the smallest size gap, with 100 points added for the wrong weight, so weight outranks size
// for ordinary sizes. Asking for 13 strong gives strong 12.5 (gap 0.5), not regular 13 (gap 100).
// On a tie the entry loaded first stays: 12.25 regular gives 12.0.
ImFont* font(float size, bool strong) {
  ImFont* best = nullptr;
  float best_gap = 1e9f;
  for (const LoadedFont& f : g_fonts) {
    const float gap = std::fabs(f.size - size) + (f.strong == strong ? 0.0f : 100.0f);
    if (gap < best_gap) {
      best_gap = gap;
      best = f.font;
    }
  }
  return best != nullptr ? best : ImGui::GetFont();
}

float region_right() {
  // With an outer edge at 500 and a margin of 16, content ends at 484.
  if (!g_frames.empty()) return g_frames.back().outer_right - g_frames.back().style.margin;
  return ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
}

float region_avail() { return region_right() - ImGui::GetCursorScreenPos().x; }

void label(std::string_view text, float size, ImU32 colour, bool strong, bool wrap) {
  ImGui::PushFont(font(size, strong));
  ImGui::PushStyleColor(ImGuiCol_Text, colour != 0 ? colour : (strong ? col::STRONG : col::TEXT));
  if (wrap) {
    ImGuiWindow* w = ImGui::GetCurrentWindowRead();
    // ImGui wants the wrap position relative to the window's scrolled content, hence the
    // conversion from screen x. The minimum of 1 matters because 0 means the window's edge and a
    // negative value turns wrapping off.
    ImGui::PushTextWrapPos(std::max(1.0f, region_right() - w->Pos.x + w->Scroll.x));
    wrapped_text(text);
    ImGui::PopTextWrapPos();
  } else {
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
  }
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

ImVec2 label_size(std::string_view text, float size, bool strong, float wrap_width) {
  ImFont* f = font(size, strong);
  // A wrap width of 0 would mean no wrapping to ImGui, so very narrow or negative widths become 1.
  return f->CalcTextSizeA(f->FontSize, FLT_MAX, std::max(1.0f, wrap_width), text.data(), text.data() + text.size());
}

float widest_word(std::string_view text, float size, bool strong) {
  ImFont* f = font(size, strong);
  float widest = 0.0f;
  std::size_t begin = 0;
  while (begin < text.size()) {
    // Finds the end of the run starting at `begin`. Consecutive blanks give an empty run, which is
    // skipped, and empty or blank text ends with a width of 0.
    std::size_t end = begin;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\n') ++end;
    if (end > begin) {
      widest = std::max(widest, f->CalcTextSizeA(f->FontSize, FLT_MAX, 0.0f, text.data() + begin, text.data() + end).x);
    }
    begin = end + 1;
  }
  return widest;
}

void space(float points) {
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  // ImGui adds one item spacing after the Dummy, so that much is taken off: with a spacing of 4,
  // 10 points become a 6-point Dummy. Requests below the spacing still advance by the spacing.
  ImGui::Dummy(ImVec2(0.0f, std::max(0.0f, points - spacing)));
}

// Needs a matching end_frame in the same window. The background's size is unknown until the
// content is laid out, so the draw list is split in two: content goes to channel 1 and channel 0
// is kept for the background.
void begin_frame(const FrameStyle& style, bool fill, float max_width) {
  const ImVec2 start = ImGui::GetCursorScreenPos();
  // Read before this frame is pushed, so it is the enclosing frame's inner edge.
  float right = region_right();
  if (max_width > 0.0f) right = std::min(right, start.x + max_width);
  if (g_splitters.size() <= g_frames.size()) g_splitters.push_back(std::make_unique<ImDrawListSplitter>());
  ImDrawListSplitter* splitter = g_splitters[g_frames.size()].get();
  ImDrawList* list = ImGui::GetWindowDrawList();
  splitter->Split(list, 2);
  splitter->SetCurrentChannel(list, 1);
  g_frames.push_back(OpenFrame{style, start, right, fill, splitter, list});
  ImGui::SetCursorScreenPos(ImVec2(start.x + style.margin, start.y + style.margin));
  // The group makes all content measurable as a single item in end_frame.
  ImGui::BeginGroup();
}

ImVec2 end_frame() {
  ImGui::EndGroup();
  const OpenFrame f = g_frames.back();
  g_frames.pop_back();
  // The last item is now the group just ended, so this is the content's lower right corner.
  // Submitting an item in between would change it.
  const ImVec2 content_max = ImGui::GetItemRectMax();
  ImVec2 max(content_max.x + f.style.margin, content_max.y + f.style.margin);
  // A filling frame ends at its available edge whatever its content's width; otherwise the content
  // decides.
  if (f.fill) max.x = f.outer_right;
  max.x = std::max(max.x, f.start.x + 2 * f.style.margin);
  f.splitter->SetCurrentChannel(f.list, 0);
  // Painted on whole pixels, so that the stroke stays sharp.
  const ImVec2 p0(std::round(f.start.x), std::round(f.start.y));
  const ImVec2 p1(std::round(max.x), std::round(max.y));
  f.list->AddRectFilled(p0, p1, f.style.fill, f.style.rounding);
  // A 1-point stroke on the outermost pixels of the frame (ImGui moves
  // rectangle strokes half a point inwards onto pixel centres).
  f.list->AddRect(p0, p1, f.style.stroke, f.style.rounding, 0, 1.0f);
  // Joins the channels in order, 0 before 1, which puts the background behind the content.
  f.splitter->Merge(f.list);
  // Goes back to the start and submits the outer rectangle as one item, so that layout continues
  // after the margins too. It uses the unrounded size; only the painting is snapped to pixels.
  ImGui::SetCursorScreenPos(f.start);
  const ImVec2 size(max.x - f.start.x, max.y - f.start.y);
  ImGui::Dummy(size);
  return size;
}

float button_width(const char* caption, bool strong) {
  ImFont* f = font(BODY, strong);
  const std::string_view text(caption);
  const float w = f->CalcTextSizeA(f->FontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
  // The 92 and the padding repeat the sizing in framed_button and the two button functions; they
  // have to change together, or rows reserve the wrong width.
  return std::max(92.0f, w + 2 * ImGui::GetStyle().FramePadding.x);
}

void wrap_row(float width) {
  // Moves the cursor to where the next button would start, so the test includes the item spacing.
  // At x 400 with a width of 92 and an edge at 484, 492 is too far and a new line begins.
  ImGui::SameLine();
  if (ImGui::GetCursorScreenPos().x + width > region_right()) ImGui::NewLine();
}

bool primary_button(const char* caption) {
  return framed_button(caption, ButtonLook{font(BODY, true), col::INK, col::ACCENT, 0, 8.0f, ImVec2(92, 30), true});
}

bool secondary_button(const char* caption) {
  // Having a border, this kind shows no hover or press outline, only the one-point growth.
  return framed_button(caption, ButtonLook{font(BODY), col::ACCENT, 0, col::LINE, 8.0f, ImVec2(92, 30), true});
}

bool nav_button_raw(bool selected, const char* caption) {
  const bool clicked = framed_button(caption, ButtonLook{font(BODY), selected ? col::ACCENT : col::MUTED,
                                                         selected ? col::NAV_SELECTED : 0, 0, 10.0f,
                                                         ImVec2(188, 36), false});
  space(4.0f);
  return clicked;
}

bool clickable_label(const char* caption, float size, ImU32 colour) {
  ImFont* f = font(size);
  const std::string_view text(caption);
  const ImVec2 text_size = f->CalcTextSizeA(f->FontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
  // Taken before the button is submitted, because that moves the cursor to the next line.
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::InvisibleButton(caption, text_size);
  record_target(caption);
  ImGui::GetWindowDrawList()->AddText(f, f->FontSize, pos, colour != 0 ? colour : col::TEXT, text.data(),
                                      text.data() + text.size());
  return clicked;
}

ImU32 tone_colour(Tone tone) {
  switch (tone) {
    case Tone::Good:
      return col::GOOD;
    case Tone::Warn:
      return col::WARN;
    case Tone::Bad:
      return col::BAD;
    case Tone::Violet:
      return col::VIOLET;
  }
  return col::TEXT;
}

void score_badge(std::int32_t score, const char* caption) {
  const ImVec2 top_left = ImGui::GetCursorScreenPos();
  // Reserves the area first; everything after is painted at fixed offsets from its corner and does
  // not affect layout.
  ImGui::Dummy(ImVec2(58, 68));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 centre(top_left.x + 29.0f, top_left.y + 26.0f);
  constexpr float radius = 20.0f;
  // Callbacks run when the draw list is rendered, not here, so the blending change has to be
  // queued around the circle and reset before the arc.
  dl->AddCallback(premultiplied_blending, nullptr);
  dl->AddCircle(centre, radius, col::TRACK, 48, 5.0f);
  dl->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
  const int n = gauge_segments(score);
  if (n >= 1) {
    // Room for a full ring: 48 segments need 49 points, so `n` must not exceed 48.
    std::array<ImVec2, 49> points;
    for (int i = 0; i <= n; ++i) {
      // Subtracting a quarter turn starts the arc at the top, and as y grows downwards it runs
      // clockwise: i = 12 lies at the far right.
      const double angle = static_cast<double>(i) / 48.0 * 2.0 * std::numbers::pi - std::numbers::pi / 2.0;
      points[i] = ImVec2(centre.x + radius * static_cast<float>(std::cos(angle)),
                         centre.y + radius * static_cast<float>(std::sin(angle)));
    }
    dl->AddPolyline(points.data(), n + 1, tone_colour(score_tone(score)), 0, 5.0f);
  }
  // Enough for any 32-bit value, which takes at most 11 characters and the terminator.
  char number[16];
  const int len = std::snprintf(number, sizeof number, "%d", static_cast<int>(score));
  ImFont* nf = font(13.0f);
  const ImVec2 ns = nf->CalcTextSizeA(nf->FontSize, FLT_MAX, 0.0f, number, number + len);
  dl->AddText(nf, nf->FontSize, ImVec2(std::round(centre.x - ns.x * 0.5f), std::round(centre.y - ns.y * 0.5f)),
              col::TEXT, number, number + len);
  ImFont* cf = font(9.5f);
  const std::string_view cap(caption);
  const ImVec2 cs = cf->CalcTextSizeA(cf->FontSize, FLT_MAX, 0.0f, cap.data(), cap.data() + cap.size());
  const ImVec2 cp(centre.x, top_left.y + 68.0f - 6.0f);
  dl->AddText(cf, cf->FontSize, ImVec2(std::round(cp.x - cs.x * 0.5f), std::round(cp.y - cs.y * 0.5f)), col::MUTED,
              cap.data(), cap.data() + cap.size());
}

void spinner(float size) {
  const ImVec2 top_left = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(size, size));
  // The 2-point inset keeps the 3-point stroke inside the square: at size 20 the radius is 8 and
  // the stroke reaches 9.5 of 10.
  const float radius = size * 0.5f - 2.0f;
  const ImVec2 centre(top_left.x + size * 0.5f, top_left.y + size * 0.5f);
  const double time = ImGui::GetTime();
  // The start makes one turn per second, while the sweep swings between -240 and +240 degrees with
  // the sine of the time, so the arc shrinks to nothing and reopens on the other side.
  const double start = time * 2.0 * std::numbers::pi;
  const double end = start + 240.0 * std::numbers::pi / 180.0 * std::sin(time);
  constexpr int n_points = 20;
  std::array<ImVec2, n_points + 1> points;
  for (int i = 0; i <= n_points; ++i) {
    const double angle = start + (end - start) * i / n_points;
    points[i] = ImVec2(centre.x + radius * static_cast<float>(std::cos(angle)),
                       centre.y + radius * static_cast<float>(std::sin(angle)));
  }
  ImGui::GetWindowDrawList()->AddPolyline(points.data(), n_points + 1, col::STRONG, 0, 3.0f);
}

// A view into the live list: recording another target or resetting can invalidate it.
std::span<const Target> frame_targets() { return g_targets; }

void note_target(const char* caption) { record_target(caption); }

void reset_frame_targets() { g_targets.clear(); }

}  // namespace vx::native_ui
