/*
 * Fixes the exact bytes of the JSON output, from single numbers and strings through the layout
 * made by json::Writer up to whole reports, smaller records and free-form nlohmann values.
 * Expected texts are written out in full, so a changed separator, indent, member order or number
 * form fails here. Calls that return a result are checked with ok() or dereferenced directly,
 * while the compact forms give the text itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "records/json_write.hpp"
#include "records/console_analysis.hpp"
#include "records/product_results.hpp"
#include "records/version.hpp"

namespace vx {
namespace {

// append_f64 adds to the string it is given; starting from an empty one leaves just the number's
// text.
std::string f64_text(double v) {
  std::string s;
  json::append_f64(s, v);
  return s;
}

TEST(JsonFloatForm, Table) {
  // Plain notation holds from 0.00001 up to just below 1e16, and an exponent is used outside that:
  // 1e15 is written out, 1e16 becomes 1e+16. Whole numbers in plain notation get ".0", a whole
  // mantissa before an exponent does not. The digits are the fewest that give the same double
  // back, hence 17 of them for 0.1 + 0.2. JSON has no NaN or infinity, so these become null.
  const struct {
    double v;
    const char* text;
  } cases[] = {
      {1.0, "1.0"},
      {100.0, "100.0"},
      {0.5, "0.5"},
      {12.34, "12.34"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {0.00000015, "1.5e-7"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {2.5e20, "2.5e+20"},
      {1.2345e20, "1.2345e+20"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {-2.0, "-2.0"},
      {-0.35, "-0.35"},
      {0.35, "0.35"},
      {2.0, "2.0"},
      {3.0, "3.0"},
      {1500.0, "1500.0"},
      {0.25, "0.25"},
      {0.00012, "0.00012"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1234567890123456.0, "1234567890123456.0"},
      {12345678901234567.0, "1.2345678901234568e+16"},
      {123.456e10, "1234560000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      {-1.5e-7, "-1.5e-7"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(f64_text(c.v), c.text) << c.text;
}

TEST(JsonFloatForm, RoundTripsEveryWrittenValue) {
  // A sweep over magnitudes: the text always reads back as the same double.
  double v = 1.234567890123e-12;
  // Sixty steps of 7.3 go from about 1e-12 to about 1e39, crossing both places where the notation
  // changes.
  for (int k = 0; k < 60; ++k, v *= 7.3) {
    const std::string s = f64_text(v);
    EXPECT_EQ(std::strtod(s.c_str(), nullptr), v) << s;
    // A point or an exponent marks the value as floating point; without one, 2.0 would read back
    // as the integer 2.
    EXPECT_TRUE(s.find('.') != std::string::npos || s.find('e') != std::string::npos) << s;
  }
}

TEST(JsonStringForm, Escapes) {
  const struct {
    // A std::string and not a char pointer, because one case contains a NUL byte: its length of 5
    // is given explicitly, and a pointer would end the text after "nul".
    std::string in;
    const char* out;
  } cases[] = {
      {"plain", R"("plain")"},
      {"", R"("")"},
      {"a\tb\nc\x01", R"("a\tb\nc\u0001")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\b\f\r", R"("\b\f\r")"},
      {"\x1b\x1f", R"("\u001b\u001f")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"é — /\x7f", "\"é — /\x7f\""},
  };
  for (const auto& c : cases) {
    std::string s;
    json::append_escaped_string(s, c.in);
    EXPECT_EQ(s, c.out);
  }
}

TEST(JsonWriter, PrettyLayoutOfNestedContainers) {
  // true selects the indented layout. The calls never mention commas, line breaks or depth; the
  // writer works these out from the order of calls, so each key must be followed by its value and
  // each begin by its matching end.
  json::Writer w(true);
  w.begin_object();
  w.key("checks");
  w.begin_object();
  w.key("canonical");
  w.begin_object();
  w.key("pass");
  w.boolean(false);
  w.key("detail");
  w.string("Missing");
  w.end_object();
  w.end_object();
  w.key("issues");
  // Opened and closed with nothing between, so it must stay "[]" on one line instead of spreading
  // over two.
  w.begin_array();
  w.end_array();
  w.end_object();
  // Two spaces per level, one space after the colon, and no newline after the last brace.
  EXPECT_EQ(w.str(),
            "{\n"
            "  \"checks\": {\n"
            "    \"canonical\": {\n"
            "      \"pass\": false,\n"
            "      \"detail\": \"Missing\"\n"
            "    }\n"
            "  },\n"
            "  \"issues\": []\n"
            "}");
}

TEST(JsonWriter, ArraysOfArraysAndScalarsInBothLayouts) {
  // One sequence of calls feeds both writers, so the two expected texts may differ only in white
  // space.
  auto build = [](json::Writer& w) {
    w.begin_array();
    w.begin_array();
    w.string("1.2.0");
    w.string("https://a/");
    w.end_array();
    w.begin_object();
    w.end_object();
    w.i64(-7);
    // Beyond the signed 64-bit range, so it would come out wrong if u64 shared the signed path.
    w.u64(18446744073709551615ull);
    // NaN gives the same null as the explicit call after it, which is why the expected text ends
    // in two nulls.
    w.f64(std::nan(""));
    w.null();
    w.end_array();
  };
  json::Writer p(true), c(false);
  build(p);
  build(c);
  EXPECT_EQ(p.str(),
            "[\n"
            "  [\n"
            "    \"1.2.0\",\n"
            "    \"https://a/\"\n"
            "  ],\n"
            "  {},\n"
            "  -7,\n"
            "  18446744073709551615,\n"
            "  null,\n"
            "  null\n"
            "]");
  EXPECT_EQ(c.str(), R"([["1.2.0","https://a/"],{},-7,18446744073709551615,null,null])");
}

TEST(JsonWriter, MemberWriters) {
  json::Writer w(false);
  w.begin_object();
  // Writes into the writer it is given; the object around the members is opened and closed by the
  // caller.
  json::MemberWriter io(w);
  io.member("a", 2.0);
  io.member("b", std::numeric_limits<double>::infinity());
  io.member("c", true);
  // The digits of the smallest 64-bit value do not fit once the sign is dropped, which catches a
  // writer that negates first.
  io.member("d", std::numeric_limits<std::int64_t>::min());
  // A vector of records becomes an array of objects, without further calls from the test.
  io.member("broken_links",
            std::vector<BrokenLink>{{"https://s/", "https://s/x", 404}, {"https://s/", "https://s/y", 0}});
  w.end_object();
  EXPECT_EQ(w.take(),
            R"({"a":2.0,"b":null,"c":true,"d":-9223372036854775808,"broken_links":[)"
            R"({"source_url":"https://s/","broken_url":"https://s/x","status_code":404},)"
            R"({"source_url":"https://s/","broken_url":"https://s/y","status_code":0}]})");
}

TEST(JsonReportWriter, ReportWithoutCrawlPretty) {
  AuditReport r;
  r.url = "https://exemple.fr/";
  r.timestamp = "2025-03-01T09:05:07Z";
  r.tech.url = r.url;
  r.tech.score = 8;
  r.tech.passed = 1;
  r.tech.load_time = 0.35;
  // Added as viewport, https, canonical but expected in name order; the headings h4 and h2 below
  // do the same.
  r.tech.checks["viewport"] = {true, "Found"};
  r.tech.checks["https"] = {true, "Found"};
  r.tech.checks["canonical"] = {false, "Missing"};
  r.content.word_count = 12;
  r.content.headings["h4"] = {"d"};
  r.content.headings["h2"] = {"b", "c"};
  r.content.total_headings = 3;
  r.content.content_score = 40;
  r.content.issues = {"Contenu trop court (12 mots)"};
  r.geo.score = 55;
  r.geo.notes = {"Pas de fichier llms.txt — « à créer »"};
  r.avg_content_score = 40;
  const auto text = audit_report_to_pretty_json(r);
  ASSERT_TRUE(text.ok());
  // The version is spliced in from PRODUCT_VERSION, so a new release does not break the test. The
  // js delimiter is needed because the issue text contains a closing parenthesis followed by a
  // quote, which would end a plain raw string. Fields not set above appear with their defaults,
  // such as max_score 12, and empty containers stay on one line.
  EXPECT_EQ(*text,
            R"js({
  "tool": "vantorix-kx",
  "version": ")js" + std::string(PRODUCT_VERSION) + R"js(",
  "url": "https://exemple.fr/",
  "timestamp": "2025-03-01T09:05:07Z",
  "tech": {
    "method": "zephrine-tech-12",
    "url": "https://exemple.fr/",
    "score": 8,
    "passed": 1,
    "max_score": 12,
    "load_time": 0.35,
    "checks": {
      "canonical": {
        "pass": false,
        "detail": "Missing"
      },
      "https": {
        "pass": true,
        "detail": "Found"
      },
      "viewport": {
        "pass": true,
        "detail": "Found"
      }
    }
  },
  "content": {
    "method": "zephrine-content-1",
    "word_count": 12,
    "headings": {
      "h2": [
        "b",
        "c"
      ],
      "h4": [
        "d"
      ]
    },
    "total_headings": 3,
    "avg_sentence_length": 0.0,
    "keyword_density": {},
    "keyword_placement": {},
    "images_total": 0,
    "images_with_alt": 0,
    "content_score": 40,
    "issues": [
      "Contenu trop court (12 mots)"
    ]
  },
  "geo": {
    "method": "geo-readiness-2026-09",
    "score": 55,
    "ai_bots_access_known": false,
    "ai_bots_blocked": [],
    "has_llms_txt": false,
    "json_ld_valid": false,
    "malformed_json_ld": 0,
    "schema_types": [],
    "relevant_schema_types": [],
    "visible_words": 0,
    "notes": [
      "Pas de fichier llms.txt — « à créer »"
    ]
  },
  "pages_crawled": 0,
  "broken_links": [],
  "avg_content_score": 40,
  "page_results": []
})js");
  // The same members without any white space in the compact form.
  const std::string compact = audit_report_to_compact_json(r);
  EXPECT_EQ(compact.find('\n'), std::string::npos);
  // rfind with position 0 can match only at the start, so this asks whether the text begins with
  // the prefix.
  EXPECT_EQ(compact.rfind(std::string(R"({"tool":"vantorix-kx","version":")") + PRODUCT_VERSION + R"(","url":"https://exemple.fr/",)", 0), 0u);
  EXPECT_NE(compact.find(R"("checks":{"canonical":{"pass":false,"detail":"Missing"},"https":)"), std::string::npos);
  EXPECT_NE(compact.find(R"("pages_crawled":0,"broken_links":[],"avg_content_score":40,"page_results":[]})"),
            std::string::npos);
}

// The same members as the geo section of a report, here as the outermost object and so indented
// from the left edge.
TEST(JsonReportWriter, GeoReportAlone) {
  GeoReport g;
  g.score = 70;
  g.ai_bots_access_known = true;
  g.ai_bots_blocked = {"GPTBot"};
  g.schema_types = {"Article", "Organization"};
  g.relevant_schema_types = {"Article"};
  g.malformed_json_ld = 1;
  g.visible_words = 321;
  const auto text = geo_report_to_pretty_json(g);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, R"({
  "method": "geo-readiness-2026-09",
  "score": 70,
  "ai_bots_access_known": true,
  "ai_bots_blocked": [
    "GPTBot"
  ],
  "has_llms_txt": false,
  "json_ld_valid": false,
  "malformed_json_ld": 1,
  "schema_types": [
    "Article",
    "Organization"
  ],
  "relevant_schema_types": [
    "Article"
  ],
  "visible_words": 321,
  "notes": []
})");
}

TEST(JsonReportWriter, ClaimsCompact) {
  // No claims still give valid JSON, an empty array.
  EXPECT_EQ(claims_to_compact_json({}), "[]");
  EXPECT_EQ(claims_to_compact_json({{"version", "2.1", "v2.1 \"stable\"", "https://d/"}}),
            R"([{"key":"version","value":"2.1","excerpt":"v2.1 \"stable\"","source_url":"https://d/"}])");
}

// The member kinds of the record descriptions other than plain values: a
// member left out when absent, a list written as an object, an enumeration by
// its text, an absent record as null, pairs as arrays of two, a member that
// has no JSON form.
TEST(JsonRecordWriter, MemberKinds) {
  // nullopt means that "scored" does not appear at all.
  ChecklistItem unscored{"https", true, "ok", "fort", std::nullopt};
  ChecklistItem scored = unscored;
  // An explicit false is written, so "absent" and "false" remain different in the output.
  scored.scored = false;
  EXPECT_EQ(json::to_json(unscored, false), R"({"check":"https","ok":true,"detail":"ok","impact":"fort"})");
  EXPECT_EQ(json::to_json(scored, false),
            R"({"check":"https","ok":true,"detail":"ok","impact":"fort","scored":false})");

  // The pairs become members of one object in list order: GPTBot stays ahead of CCBot, where
  // sorting would swap them.
  const KitRobots robots{true, {{"GPTBot", "blocked"}, {"CCBot", "allowed"}}, false};
  EXPECT_EQ(json::to_json(robots, false),
            R"({"robots_txt_found":true,"bots":{"GPTBot":"blocked","CCBot":"allowed"},"all_allowed":false})");
  // With no pairs the object is still written, as {}; all_allowed is true by default.
  EXPECT_EQ(json::to_json(KitRobots{}, true), "{\n  \"robots_txt_found\": false,\n  \"bots\": {},\n  \"all_allowed\": true\n}");

  // previous is never set and is expected as null, not left out as "scored" was.
  SnapshotDiff diff;
  diff.current = Snapshot{7, 2, "r1", "2025-01-01T00:00:00Z", 80, -1, 50};
  // The second change is left at its defaults and comes out as "site_changed" with empty texts, so
  // empty strings are written and not dropped.
  diff.changes = {{ChangeKind::MethodChanged, "u", "f", "1", "2", ""}, {}};
  EXPECT_EQ(json::to_json(diff, false),
            R"({"comparable":false,"previous":null,"current":{"id":7,"site_id":2,"rule_version":"r1",)"
            R"("created_at":"2025-01-01T00:00:00Z","tech_score":80,"content_score":-1,"geo_score":50},"changes":[)"
            R"({"kind":"method_changed","url":"u","field":"f","before":"1","after":"2","note":""},)"
            R"({"kind":"site_changed","url":"","field":"","before":"","after":"","note":""}]})");

  const Contradiction c{"v", {{"1.0", "https://a/"}, {"2.0", "https://b/"}}, "n"};
  EXPECT_EQ(json::to_json(c, false), R"({"key":"v","values":[["1.0","https://a/"],["2.0","https://b/"]],"note":"n"})");
  // The third value, "r", is missing from the expected text: that member is left out of the JSON.
  EXPECT_EQ(*write_failure_json({false, "e", "r"}), "{\n  \"success\": false,\n  \"error\": \"e\"\n}");
}

TEST(JsonValueWriter, ObjectsInByteOrderAndNumberKinds) {
  nlohmann::json v = nlohmann::json::object();
  // Added before report_json but expected after it: plain nlohmann::json keeps its members sorted
  // by key.
  v["report_md"] = "/tmp/a.md";
  v["report_json"] = "/tmp/a.json";
  const auto pretty = value_to_pretty_json(v);
  ASSERT_TRUE(pretty.ok());
  EXPECT_EQ(*pretty, "{\n  \"report_json\": \"/tmp/a.json\",\n  \"report_md\": \"/tmp/a.md\"\n}");

  nlohmann::json w = nlohmann::json::object();
  w["\xc3\xa9"] = 1;  // é: a byte above 0x7F sorts after ASCII
  // The casts pick how each number is stored: unsigned beyond the signed range, signed negative,
  // and double, where 2.0 must keep its ".0".
  w["z"] = nlohmann::json::array({std::uint64_t{18446744073709551615ull}, std::int64_t{-3}, 2.0, 0.5, nullptr});
  w["B"] = true;
  w["a"] = nlohmann::json::object();
  // The accented letter passes through as UTF-8 while the newline is escaped, as in the string
  // table above.
  w["s"] = "t\u00e9\n";
  EXPECT_EQ(value_to_compact_json(w),
            "{\"B\":true,\"a\":{},\"s\":\"t\u00e9\\n\",\"z\":[18446744073709551615,-3,2.0,0.5,null],"
            "\"\xc3\xa9\":1}");
  EXPECT_EQ(value_to_compact_json(nlohmann::json()), "null");
  // A NaN held in a JSON value ends up as null too, the same text as an empty value.
  EXPECT_EQ(value_to_compact_json(nlohmann::json(std::nan(""))), "null");
  EXPECT_EQ(*value_to_pretty_json(nlohmann::json::array()), "[]");
}

TEST(JsonValueWriter, BinaryHasNoTextForm) {
  // Binary is a value kind of nlohmann that JSON text cannot express, so the call must return an
  // error of kind Json instead of some invented notation.
  const auto r = value_to_pretty_json(nlohmann::json::binary({1, 2}));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), ErrorKind::Json);
}

}  // namespace
}  // namespace vx
