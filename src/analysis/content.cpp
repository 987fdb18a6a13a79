#include "analysis/content.hpp"

#include <algorithm>
#include <charconv>

#include "analysis/patterns.hpp"
#include "records/numeric.hpp"
#include "records/text.hpp"

namespace vx {

namespace {

// Length of the white space at s[i], 0 when there is none.
inline std::size_t ws_at(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return (b == ' ' || (b >= 0x09 && b <= 0x0D)) ? 1 : 0;
  return pat::white_space_len(s, i);
}

// Calls f(piece) for every non-empty piece of `s` between white space.
template <class F>
void for_each_piece(std::string_view s, F&& f) {
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    std::size_t len;
    while (i < n && (len = ws_at(s, i)) > 0) i += len;
    const std::size_t start = i;
    while (i < n && ws_at(s, i) == 0) ++i;
    if (i > start) f(s.substr(start, i - start));
  }
}

// Whether `s` has more than `n` characters (a character takes at most 4 bytes).
bool longer_than(std::string_view s, std::size_t n) {
  if (s.size() > 4 * n) return true;
  if (s.size() <= n) return false;
  return text::char_count(s) > n;
}

bool is_sentence_mark(char c) { return c == '.' || c == '!' || c == '?'; }

// Shortest decimal text that reads back as `v`, without exponent.
std::string plain_number(double v) {
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (r.ec != std::errc()) return "0";
  return std::string(buf, r.ptr);
}

}  // namespace

ContentReport analyze_content(const Document& doc) {
  ContentReport r;
  r.method = CONTENT_METHOD;

  for_each_piece(doc.text, [&](std::string_view piece) {
    if (longer_than(piece, 1)) ++r.word_count;
  });

  for (int level = 1; level <= 6; ++level) {
    const auto& list = doc.headings(level);
    r.total_headings += list.size();
    if (!list.empty()) r.headings["h" + std::to_string(level)] = list;
  }

  // Sentences: pieces between runs of ".", "!" and "?", trimmed, longer than 10 characters.
  std::uint64_t sentences = 0;
  std::uint64_t sentence_words = 0;
  {
    const std::string_view t = doc.text;
    std::size_t start = 0;
    auto take = [&](std::string_view piece) {
      // The trimmed piece runs from its first word to the end of its last.
      std::uint64_t n = 0;
      const char* first = nullptr;
      const char* last_end = nullptr;
      for_each_piece(piece, [&](std::string_view w) {
        if (first == nullptr) first = w.data();
        last_end = w.data() + w.size();
        ++n;
      });
      if (first == nullptr || !longer_than(std::string_view(first, static_cast<std::size_t>(last_end - first)), 10)) {
        return;
      }
      ++sentences;
      sentence_words += n;
    };
    std::size_t i = 0;
    while (i < t.size()) {
      if (is_sentence_mark(t[i])) {
        take(t.substr(start, i - start));
        while (i < t.size() && is_sentence_mark(t[i])) ++i;
        start = i;
      } else {
        ++i;
      }
    }
    take(t.substr(start));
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
  const std::size_t meta_len = text::char_count(doc.meta_description);
  if (meta_len == 0) {
    r.issues.emplace_back("Meta description manquante");
  } else if (meta_len >= 120 && meta_len <= 160) {
    score += 10;
  } else {
    score += 5;
    r.issues.push_back("Meta description: " + std::to_string(meta_len) + " chars (idéal: 120-160)");
  }
  // 8 title
  const std::size_t title_len = text::char_count(doc.title);
  if (title_len == 0) {
    r.issues.emplace_back("Title manquant");
  } else if (title_len >= 30 && title_len <= 60) {
    score += 10;
  } else {
    score += 5;
    r.issues.push_back("Title: " + std::to_string(title_len) + " chars (idéal: 30-60)");
  }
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
