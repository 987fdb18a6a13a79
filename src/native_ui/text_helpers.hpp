#pragma once
// Text helpers of the window's views, and the pure pieces of its gauges and
// badges, kept apart from the drawing so that they can be tested alone.

#include <cstdint>
#include <string>
#include <string_view>

namespace vx::native_ui {

// Full Unicode upper-casing (locale-independent): "Audités" → "AUDITÉS",
// "ß" → "SS". Invalid UTF-8 is decoded lossily first.
std::string upper_case(std::string_view text);

// The text itself when it has at most `max_bytes` bytes; else its start and
// its end, each cut at a character boundary, with "…" between them, in at
// most `max_bytes` bytes (at least 3). A notice built around a very long
// name keeps the words after it.
std::string cut_middle(std::string_view text, std::size_t max_bytes);

// The excerpt a mission card shows of the mission's Markdown text: up to six
// trimmed lines of its "## Constat" section, else the first four lines.
std::string mission_excerpt(std::string_view body_md);

// Number of the 48 segments of the score gauge's arc: the score over 100,
// clamped to 0..1, times 48, truncated. An arc is drawn only from 1 up.
int gauge_segments(std::int32_t score);

// Colour roles of scores, mission statuses and situation dots.
enum class Tone : std::uint8_t { Good, Warn, Bad, Violet };

Tone score_tone(std::int32_t score);           // < 60 Bad, 60..79 Warn, >= 80 Good
Tone mission_status_tone(std::string_view s);  // "verified" Good, "open" Warn, else Bad
Tone situation_tone(std::string_view kind);    // "consistency"/"sitechanged" Warn, "ok" Good, else Violet

}  // namespace vx::native_ui
