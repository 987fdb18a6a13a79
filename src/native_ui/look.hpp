#pragma once
// The window's own dark look: palette, fonts, framed surfaces, the two button
// kinds, the navigation button, the score gauge and the spinner. Everything
// here draws with Dear ImGui on the UI thread during a frame.

#include <cstdint>
#include <span>
#include <string_view>

#include <imgui.h>

#include "native_ui/text_helpers.hpp"

namespace vx::native_ui {

// Palette.
namespace col {
inline constexpr ImU32 rgb(int r, int g, int b, int a = 255) { return IM_COL32(r, g, b, a); }
inline constexpr ImU32 ACCENT = rgb(34, 211, 238);
inline constexpr ImU32 INK = rgb(4, 16, 24);
inline constexpr ImU32 TEXT = rgb(238, 244, 255);
inline constexpr ImU32 STRONG = rgb(255, 255, 255);  // strong text without a colour of its own
inline constexpr ImU32 MUTED = rgb(139, 151, 173);
inline constexpr ImU32 VIOLET = rgb(168, 85, 247);
inline constexpr ImU32 GOOD = rgb(74, 222, 128);
inline constexpr ImU32 WARN = rgb(251, 191, 36);
inline constexpr ImU32 BAD = rgb(248, 113, 113);
inline constexpr ImU32 LINE = rgb(38, 42, 58);
inline constexpr ImU32 CARD = rgb(18, 20, 36);
inline constexpr ImU32 SURFACE = rgb(16, 18, 32);
inline constexpr ImU32 NAV_SELECTED = rgb(18, 48, 56);
inline constexpr ImU32 BACKDROP = rgb(5, 6, 12);
// White at alpha 22 with its colour premultiplied (83 of 255 in gamma
// space): drawn with premultiplied blending, see score_badge.
inline constexpr ImU32 TRACK = rgb(83, 83, 83, 22);
inline constexpr ImU32 SEPARATOR = rgb(60, 60, 60);
inline constexpr ImU32 HOVER_OUTLINE = rgb(150, 150, 150);
inline constexpr ImU32 PRESS_OUTLINE = rgb(255, 255, 255);
}  // namespace col

// Text sizes in points.
inline constexpr float BODY = 12.5f;
inline constexpr float SMALL = 9.0f;

// Installs the dark style with the window's nine changed values, and the
// window-wide settings (no settings file, keyboard navigation). Call once
// after the ImGui context exists.
void install_theme();

// Loads DejaVu Sans and DejaVu Sans Bold at every size the views use into the
// font atlas and makes the body size the default. False when a font file is
// missing: ImGui's built-in font then stands in for every size. Call before
// the renderer builds the atlas texture.
bool load_fonts();

// The loaded font nearest to `size` in the given weight.
ImFont* font(float size, bool strong = false);

// One plain label. A colour of 0 means the text colour (white when strong).
// With `wrap` the text wraps at the right edge of the current region.
void label(std::string_view text, float size = BODY, ImU32 colour = 0, bool strong = false, bool wrap = false);

// The size a label takes when it wraps at `wrap_width` points (as `label`
// with `wrap` at a region that many points wide).
ImVec2 label_size(std::string_view text, float size, bool strong, float wrap_width);

// The width of the widest word of a label (the runs between blanks): the
// narrowest wrap width at which ImGui breaks the text only between words.
float widest_word(std::string_view text, float size, bool strong);

// Vertical space of `points` between the previous item and the next one.
void space(float points);

// The right edge (screen x) of the current layout region: the inner edge of
// the innermost open frame, else the window's content edge.
float region_right();
// Width left between the cursor and `region_right()`.
float region_avail();

// Framed surfaces.
struct FrameStyle {
  float margin;
  ImU32 fill;
  float rounding;
  ImU32 stroke;
};
inline constexpr FrameStyle CARD_FRAME{12, col::CARD, 14, col::LINE};
inline constexpr FrameStyle SECTION_FRAME{16, col::SURFACE, 16, col::LINE};
inline constexpr FrameStyle FIGURE_FRAME{14, col::SURFACE, 16, col::LINE};
inline constexpr FrameStyle MISSION_FRAME{14, col::SURFACE, 14, col::LINE};
inline constexpr FrameStyle HINT_FRAME{12, col::SURFACE, 12, col::LINE};
inline constexpr FrameStyle NOTICE_FRAME{12, col::SURFACE, 12, col::ACCENT};

// Opens a frame at the cursor. It is as wide as its content, or with `fill`
// as wide as the region (limited to `max_width` when that is positive). The
// frame's content is drawn between begin_frame and end_frame; frames nest.
void begin_frame(const FrameStyle& style, bool fill = false, float max_width = 0.0f);
// Closes the innermost frame and paints it behind its content; returns its
// outer rectangle's size.
ImVec2 end_frame();

// Buttons; true on the frame of a click (pointer release over the button or
// keyboard activation). `caption` must outlive the frame (a literal).
bool primary_button(const char* caption);
bool secondary_button(const char* caption);
// A navigation entry: selected when `current == target`; a click writes
// `target` into `current`. Adds 4 points of space after itself.
template <class V>
bool nav_button(V& current, V target, const char* caption);
bool nav_button_raw(bool selected, const char* caption);

// Width a primary (strong caption) or secondary button takes.
float button_width(const char* caption, bool strong);
// Before drawing the next button of a wrapping row: continues the row when
// `width` still fits before the region's right edge, else starts a new line.
void wrap_row(float width);

// A label that senses clicks (no frame, no hover look).
bool clickable_label(const char* caption, float size = BODY, ImU32 colour = 0);

// The score gauge: a 58 x 68 area with the arc, the number and the caption.
void score_badge(std::int32_t score, const char* caption);

// The palette colour of a tone.
ImU32 tone_colour(Tone tone);

// ImGui's stand-in for an animated spinner, `size` points square.
void spinner(float size);

// The clickable targets of the frame being drawn, in drawing order, with
// their captions and screen rectangles: what automation (the window tests)
// uses to find a button.
struct Target {
  const char* caption;
  ImVec2 min;
  ImVec2 max;
  ImGuiID window;
};
std::span<const Target> frame_targets();
// Records the last drawn item as a target with that caption.
void note_target(const char* caption);
// Starts a new list; called once at the start of every frame.
void reset_frame_targets();

template <class V>
bool nav_button(V& current, V target, const char* caption) {
  if (nav_button_raw(current == target, caption)) {
    current = target;
    return true;
  }
  return false;
}

}  // namespace vx::native_ui
