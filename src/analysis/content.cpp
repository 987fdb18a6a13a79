#include "analysis/content.hpp"

#include <algorithm>
#include <charconv>

#include "analysis/length_bands.hpp"
#include "analysis/patterns.hpp"
#include "records/numeric.hpp"
#include "records/text.hpp"

namespace vx {

namespace {

// Shortest decimal text that reads back as `v`, without exponent.
std::string plain_number(double v) {
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (r.ec != std::errc()) return "0";
  return std::string(buf, r.ptr);
}

// Points for the length of a title or description: 10 within its band, 5
// outside it, none when it is empty; the issue is noted in the last two cases.
std::int64_t length_points(std::size_t len, CharBand band, std::string_view label, std::string_view missing,
                           std::vector<std::string>& issues) {
  if (len == 0) {
    issues.emplace_back(missing);
    return 0;
  }
  if (band.contains(len)) return 10;
  issues.push_back(std::string(label) + ": " + std::to_string(len) + " chars (idéal: " + band.text() + ")");
  return 5;
}

}  // namespace

ContentReport analyze_content(const Document& doc) {
  ContentReport r;
  r.method = CONTENT_METHOD;

  for (int level = 1; level <= 6; ++level) {
    const auto& list = doc.headings(level);
    r.total_headings += list.size();
    if (!list.empty()) r.headings["h" + std::to_string(level)] = list;
  }

  // One pass over the visible text for two measures: content words (pieces
  // between white space of 2 or more characters, marks included) and
  // sentences (pieces between runs of ".", "!" and "?" whose trimmed text has
  // more than 10 characters, with their words).
  std::uint64_t sentences = 0;
  std::uint64_t sentence_words = 0;
  {
    const std::string_view t = doc.text;
    const std::size_t n = t.size();
    std::size_t piece_chars = 0;      // characters of the current content piece
    bool in_word = false;             // inside a word of the current segment
    std::uint64_t segment_words = 0;  // words of the current segment
    std::size_t trimmed = 0;          // characters of the segment without its outer white space
    std::size_t pending_ws = 0;       // white space since the segment's last other character
    auto end_segment = [&] {
      if (trimmed > 10) {
        ++sentences;
        sentence_words += segment_words;
      }
      in_word = false;
      segment_words = 0;
      trimmed = 0;
      pending_ws = 0;
    };
    std::size_t i = 0;
    while (i < n) {
      const auto b = static_cast<unsigned char>(t[i]);
      std::size_t len = 1;
      bool ws;
      if (b < 0x80) {
        ws = b == ' ' || (b >= 0x09 && b <= 0x0D);
      } else {
        len = pat::white_space_len(t, i);
        ws = len > 0;
        if (!ws) len = pat::utf8_len(b);
      }
      if (ws) {
        if (piece_chars >= 2) ++r.word_count;
        piece_chars = 0;
        in_word = false;
        if (trimmed > 0) ++pending_ws;
      } else {
        ++piece_chars;
        if (b == '.' || b == '!' || b == '?') {
          end_segment();
        } else {
          if (!in_word) ++segment_words;
          in_word = true;
          trimmed += pending_ws + 1;
          pending_ws = 0;
        }
      }
      i += len;
    }
    if (piece_chars >= 2) ++r.word_count;
    end_segment();
  }
  if (sentences > 0) {
    const double mean = static_cast<double>(sentence_words) / static_cast<double>(sentences);
    r.avg_sentence_length = num::round_half_away(mean * 10.0) / 10.0;
  }

  r.images_total = doc.images_total;
  r.images_with_alt = doc.images_with_alt;

  std::int64_t score = 0;
  // 1 length
  if (r.word_count >= 300) {
    score += 15;
  } else if (r.word_count >= 100) {
    score += 8;
  } else {
    r.issues.push_back("Contenu trop court (" + std::to_string(r.word_count) + " mots, min 300)");
  }
  // 2 main heading
  if (doc.h1.size() == 1) {
    score += 10;
  } else {
    r.issues.emplace_back("H1 manquant ou multiple");
  }
  // 3 sub-headings
  if (!doc.h2.empty()) {
    score += 10;
  } else {
    r.issues.emplace_back("Pas de sous-titres H2");
  }
  // 4 heading depth
  if (r.total_headings >= 3) score += 5;
  // 5 sentence length
  const double avg = r.avg_sentence_length;
  if (avg >= 10.0 && avg <= 25.0) {
    score += 10;
  } else {
    r.issues.push_back(std::string("Phrases trop ") + (avg > 25.0 ? "longues" : "courtes") + " (moy: " +
                       plain_number(avg) + " mots)");
  }
  // 6 images
  if (doc.images_total == 0) {
    score += 5;
  } else if (doc.images_with_alt == doc.images_total) {
    score += 10;
  } else {
    const std::uint64_t missing = doc.images_total - std::min(doc.images_with_alt, doc.images_total);
    r.issues.push_back(std::to_string(missing) + "/" + std::to_string(doc.images_total) + " images sans alt");
  }
  // 7 meta description
  score += length_points(text::char_count(doc.meta_description), META_DESCRIPTION_BAND, "Meta description",
                         "Meta description manquante", r.issues);
  // 8 title
  score += length_points(text::char_count(doc.title), TITLE_BAND, "Title", "Title manquant", r.issues);
  // 9 links
  if (doc.links.size() > 2) {
    score += 5;
  } else {
    r.issues.emplace_back("Peu de liens internes");
  }

  r.content_score = static_cast<std::int32_t>(std::clamp<std::int64_t>(score, 0, 100));
  return r;
}

}  // namespace vx
