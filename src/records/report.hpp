/*
 * Defines plain value structs that hold an audit's results, and for each struct a template that
 * lists its members under their JSON names. Data enters a struct either by direct assignment or
 * through an `io` that fills the references handed to it, and leaves through an `io` that reads
 * them. AuditReport sits at the top: it holds one section each for tech, content and geo, plus
 * lists of page results and broken links. Claim stands apart from that tree and is used by the
 * page observations in rows.hpp. Nothing here computes or checks a value, so keeping related
 * counts consistent falls to whoever fills the structs.
 */
#pragma once
// The audit report and its sections, and the claims read from public
// documents. Plain values, each followed by its JSON form: `map_json` names
// the members in their JSON order, and the one description serves both the
// writer (json_write.hpp) and the strict reader (json_read.hpp). The kinds of
// member an `io` knows are listed in json_write.hpp.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "records/version.hpp"

namespace vx {

// These are pointers to characters, so `==` between two of them compares addresses. Compare
// against a std::string, as the members initialised from them allow, to compare the text.
inline constexpr const char* TOOL_NAME = "vantorix-kx";
inline constexpr const char* TECH_METHOD = "zephrine-tech-12";
inline constexpr const char* CONTENT_METHOD = "zephrine-content-1";
inline constexpr const char* GEO_METHOD = "geo-readiness-2026-09";

// A default Check counts as not passed, so one that is created but never filled in cannot be taken
// for a success.
struct Check {
  bool pass = false;
  std::string detail;
  bool operator==(const Check&) const = default;
};

// The record is taken by non-const reference because the same description must let a reader assign
// the members. A member added to the struct but not listed here still takes part in `==` yet is
// lost in the JSON, so a written and reread value could differ from the original.
template <class IO>
void map_json(IO& io, Check& r) {
  io.record("Check");
  io.member("pass", r.pass);
  io.member("detail", r.detail);
}

struct TechReport {
  std::string method = TECH_METHOD;
  std::string url;
  std::int32_t score = 0;
  std::uint8_t passed = 0;
  std::uint8_t max_score = 12;
  double load_time = 0.0;
  // Keyed and sorted by name, so iteration does not depend on the order of insertion. The sort is
  // by bytes: a key "c10" comes before "c2".
  std::map<std::string, Check> checks;
  // Compares every member, the double exactly and without tolerance: a load_time of 0.1 + 0.2 does
  // not equal one of 0.3, and a NaN makes a report unequal even to itself.
  bool operator==(const TechReport&) const = default;
};

template <class IO>
void map_json(IO& io, TechReport& r) {
  io.record("TechReport");
  io.member("method", r.method);
  io.member("url", r.url);
  io.member("score", r.score);
  io.member("passed", r.passed);
  io.member("max_score", r.max_score);
  io.member("load_time", r.load_time);
  io.member("checks", r.checks);
}

struct KeywordHit {
  std::uint64_t count = 0;
  double density = 0.0;
  bool operator==(const KeywordHit&) const = default;
};

template <class IO>
void map_json(IO& io, KeywordHit& r) {
  io.record("KeywordHit");
  io.member("count", r.count);
  io.member("density", r.density);
}

struct KeywordPlacement {
  bool in_title = false;
  bool in_h1 = false;
  bool in_content = false;
  bool operator==(const KeywordPlacement&) const = default;
};

template <class IO>
void map_json(IO& io, KeywordPlacement& r) {
  io.record("KeywordPlacement");
  io.member("in_title", r.in_title);
  io.member("in_h1", r.in_h1);
  io.member("in_content", r.in_content);
}

// The sums and the lists are stored side by side, not derived from each other: total_headings does
// not follow a change to headings, and images_with_alt is not held to images_total.
struct ContentReport {
  std::string method = CONTENT_METHOD;
  std::uint64_t word_count = 0;
  // Each key holds a list, so several headings under one key keep the order in which they were
  // added, while the keys themselves are sorted.
  std::map<std::string, std::vector<std::string>> headings;
  std::uint64_t total_headings = 0;
  double avg_sentence_length = 0.0;
  std::map<std::string, KeywordHit> keyword_density;
  // A second map beside keyword_density with its own keys. Nothing ties the two key sets together,
  // so look a keyword up in each rather than walking both in step.
  std::map<std::string, KeywordPlacement> keyword_placement;
  std::uint64_t images_total = 0;
  std::uint64_t images_with_alt = 0;
  std::int32_t content_score = 0;
  std::vector<std::string> issues;
  bool operator==(const ContentReport&) const = default;
};

template <class IO>
void map_json(IO& io, ContentReport& r) {
  io.record("ContentReport");
  io.member("method", r.method);
  io.member("word_count", r.word_count);
  io.member("headings", r.headings);
  io.member("total_headings", r.total_headings);
  io.member("avg_sentence_length", r.avg_sentence_length);
  io.member("keyword_density", r.keyword_density);
  io.member("keyword_placement", r.keyword_placement);
  io.member("images_total", r.images_total);
  io.member("images_with_alt", r.images_with_alt);
  io.member("content_score", r.content_score);
  io.member("issues", r.issues);
}

struct GeoReport {
  std::string method = GEO_METHOD;
  std::int32_t score = 0;
  // Starts false while ai_bots_blocked starts empty, so an empty list by itself does not say that
  // the access rules were known.
  bool ai_bots_access_known = false;
  std::vector<std::string> ai_bots_blocked;
  bool has_llms_txt = false;
  bool json_ld_valid = false;
  std::uint64_t malformed_json_ld = 0;
  std::vector<std::string> schema_types;
  std::vector<std::string> relevant_schema_types;
  std::uint64_t visible_words = 0;
  std::vector<std::string> notes;
  bool operator==(const GeoReport&) const = default;
};

template <class IO>
void map_json(IO& io, GeoReport& r) {
  io.record("GeoReport");
  io.member("method", r.method);
  io.member("score", r.score);
  io.member("ai_bots_access_known", r.ai_bots_access_known);
  io.member("ai_bots_blocked", r.ai_bots_blocked);
  io.member("has_llms_txt", r.has_llms_txt);
  io.member("json_ld_valid", r.json_ld_valid);
  io.member("malformed_json_ld", r.malformed_json_ld);
  io.member("schema_types", r.schema_types);
  io.member("relevant_schema_types", r.relevant_schema_types);
  io.member("visible_words", r.visible_words);
  io.member("notes", r.notes);
}

struct PageResult {
  std::string url;
  // 0 is not a valid HTTP status, so the default cannot be confused with a real answer.
  std::uint16_t status_code = 0;
  double load_time = 0.0;
  std::string title;
  // Stored as its own number; changing title later does not update it.
  std::uint64_t title_length = 0;
  std::uint64_t meta_desc_length = 0;
  std::uint64_t h1_count = 0;
  std::uint64_t word_count = 0;
  std::uint64_t heading_count = 0;
  std::uint64_t internal_links = 0;
  std::uint64_t external_links = 0;
  std::uint64_t images_total = 0;
  std::uint64_t images_with_alt = 0;
  bool has_canonical = false;
  std::int32_t content_score = 0;
  std::vector<std::string> issues;
  bool operator==(const PageResult&) const = default;
};

template <class IO>
void map_json(IO& io, PageResult& r) {
  io.record("PageResult");
  io.member("url", r.url);
  io.member("status_code", r.status_code);
  io.member("load_time", r.load_time);
  io.member("title", r.title);
  io.member("title_length", r.title_length);
  io.member("meta_desc_length", r.meta_desc_length);
  io.member("h1_count", r.h1_count);
  io.member("word_count", r.word_count);
  io.member("heading_count", r.heading_count);
  io.member("internal_links", r.internal_links);
  io.member("external_links", r.external_links);
  io.member("images_total", r.images_total);
  io.member("images_with_alt", r.images_with_alt);
  io.member("has_canonical", r.has_canonical);
  io.member("content_score", r.content_score);
  io.member("issues", r.issues);
}

struct BrokenLink {
  std::string source_url;
  std::string broken_url;
  std::uint16_t status_code = 0;
  bool operator==(const BrokenLink&) const = default;
};

template <class IO>
void map_json(IO& io, BrokenLink& r) {
  io.record("BrokenLink");
  io.member("source_url", r.source_url);
  io.member("broken_url", r.broken_url);
  io.member("status_code", r.status_code);
}

// The three sections are held by value, so their types must be complete before this one, and
// copying a report copies all its pages and links.
struct AuditReport {
  std::string tool = TOOL_NAME;
  // A fresh report carries the version of the running build. Once a stored report has been read
  // into the struct, the member holds whatever that report said.
  std::string version = PRODUCT_VERSION;
  std::string url;
  std::string timestamp;
  TechReport tech;
  ContentReport content;
  GeoReport geo;
  // Kept apart from page_results.size(); code that adds a page has to update both where they
  // should agree.
  std::uint64_t pages_crawled = 0;
  std::vector<BrokenLink> broken_links;
  std::int32_t avg_content_score = 0;
  std::vector<PageResult> page_results;
  bool operator==(const AuditReport&) const = default;
};

template <class IO>
void map_json(IO& io, AuditReport& r) {
  io.record("AuditReport");
  io.member("tool", r.tool);
  io.member("version", r.version);
  io.member("url", r.url);
  io.member("timestamp", r.timestamp);
  io.member("tech", r.tech);
  io.member("content", r.content);
  io.member("geo", r.geo);
  io.member("pages_crawled", r.pages_crawled);
  io.member("broken_links", r.broken_links);
  io.member("avg_content_score", r.avg_content_score);
  io.member("page_results", r.page_results);
}

// PageObs in rows.hpp embeds a list of these, so renaming a JSON member below also changes the
// JSON form of page observations.
struct Claim {
  std::string key;
  std::string value;
  std::string excerpt;
  std::string source_url;
  bool operator==(const Claim&) const = default;
};

template <class IO>
void map_json(IO& io, Claim& r) {
  io.record("Claim");
  io.member("key", r.key);
  io.member("value", r.value);
  io.member("excerpt", r.excerpt);
  io.member("source_url", r.source_url);
}

}  // namespace vx
