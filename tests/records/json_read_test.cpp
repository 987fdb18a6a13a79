/*
 * Round-trips one richly filled AuditReport through the writers and read_audit_report, then feeds
 * the reader altered texts and checks either the values read or the exact message, line and
 * column. The larger inputs start as writer output, are edited as text or as an ordered_json tree,
 * and then go to the reader, so a change in the writers shows up here too. Several edits search
 * for literal fragments such as "score":75, which ties them to the values set in make_full_report.
 * The array-form helpers serve the reader's second notation, where a record is a list of values by
 * position.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "records/json_read.hpp"
#include "records/json_write.hpp"

namespace vx {
namespace {

// Fills the report behind full_report(). Before changing a value here, search the error cases for
// it: they look for texts such as "passed":9, "pages_crawled":2 and "load_time":0.35 in the
// written report and stop when the fragment is gone.
AuditReport make_full_report() {
  AuditReport r;
  r.url = "https://exemple.fr/accueil";
  r.timestamp = "2025-03-01T09:05:07Z";
  r.tech.url = r.url;
  r.tech.score = 75;
  r.tech.passed = 9;
  r.tech.load_time = 0.35;
  // The checks are added out of name order on purpose: they come out as canonical, https,
  // viewport, so the first "pass":false in the text belongs to canonical. MemberValueCases relies
  // on that.
  r.tech.checks["viewport"] = {true, "Found"};
  r.tech.checks["canonical"] = {false, "Missing"};
  r.tech.checks["https"] = {true, "Found"};
  // Largest 64-bit unsigned value; a reader that went through double or a signed type would not
  // give it back exactly.
  r.content.word_count = 18446744073709551615ull;
  r.content.headings["h1"] = {"Titre \"principal\""};
  r.content.headings["h3"] = {"a\tb", "c\nd", "\x01"};
  // One h1 plus three h3 texts make 4; the round trip only compares the stored number.
  r.content.total_headings = 4;
  r.content.avg_sentence_length = 12.3;
  // The non-ASCII key covers UTF-8 in member names, and 1.5e-7 is small enough to be written with
  // an exponent.
  r.content.keyword_density["clé"] = {3, 1.5e-7};
  r.content.keyword_placement["clé"] = {true, false, true};
  r.content.images_total = 5;
  r.content.images_with_alt = 2;
  // Smallest 32-bit value, spelled as a subtraction because 2147483648 does not fit an int before
  // the minus sign is applied. The geo score below takes the other end, 2147483647.
  r.content.content_score = -2147483647 - 1;
  r.content.issues = {"Méta description absente", "Images sans texte alternatif (3/5)"};
  r.geo.score = 2147483647;
  r.geo.ai_bots_access_known = true;
  r.geo.ai_bots_blocked = {"GPTBot", "ClaudeBot"};
  r.geo.has_llms_txt = true;
  r.geo.json_ld_valid = true;
  r.geo.malformed_json_ld = 1;
  r.geo.schema_types = {"Article", "Organization"};
  r.geo.relevant_schema_types = {"Article"};
  r.geo.visible_words = 450;
  r.geo.notes = {"Contenu visible court — « moins de 300 mots »"};
  r.pages_crawled = 2;
  r.broken_links = {{"https://exemple.fr", "https://exemple.fr/404", 404},
                    {"https://exemple.fr", "https://exemple.fr/x", 0}};
  r.avg_content_score = 71;
  PageResult p;
  p.url = "https://exemple.fr/accueil";
  // 65535 is the top of the u16 range; MemberValueCases shows 70000 being refused for a status
  // code.
  p.status_code = 65535;
  p.load_time = 2.0;
  p.title = "Accueil — Exemple";
  p.title_length = 17;
  p.meta_desc_length = 0;
  p.h1_count = 1;
  p.word_count = 300;
  p.heading_count = 4;
  p.internal_links = 10;
  p.external_links = 3;
  p.images_total = 5;
  p.images_with_alt = 2;
  p.has_canonical = true;
  p.content_score = 70;
  p.issues = {"x"};
  // The vector stores a copy, so p can be changed and pushed again; the second page keeps the
  // title, counts and status of the first and differs only in the four fields set below.
  r.page_results.push_back(p);
  p.url = "https://exemple.fr/b";
  p.content_score = 71;
  // Leaves the second page with an empty list, so one report covers both an empty and a filled
  // issues list.
  p.issues.clear();
  p.load_time = 1e-9;
  r.page_results.push_back(p);
  return r;
}

// A report with every list and map non-empty, texts that need escapes and
// values at the edges of their widths; built once.
const AuditReport& full_report() {
  // Initialised on the first call and shared by the tests after that. It is handed out as const;
  // the tests copy it into a local.
  static const AuditReport r = make_full_report();
  return r;
}

// Turns the records of a report in object form into the array form.
nlohmann::ordered_json to_array_form(const nlohmann::ordered_json& obj) {
  // The values go out in the order the members were written, which is the position the reader
  // expects for them. This needs ordered_json: plain nlohmann::json would sort the names and put
  // the values in the wrong places.
  nlohmann::ordered_json arr = nlohmann::ordered_json::array();
  for (const auto& [k, v] : obj.items()) arr.push_back(v);
  return arr;
}

// Rewrites the compact text so that the records become arrays, working from the innermost
// outwards. Maps such as checks, headings and keyword_density stay objects, since their keys are
// data and not member names; only the records inside them are converted.
nlohmann::ordered_json report_in_array_form(const AuditReport& r) {
  auto j = nlohmann::ordered_json::parse(audit_report_to_compact_json(r));
  // Must run before tech itself is converted: afterwards tech is an array and "checks" can no
  // longer be looked up by name. The same holds for the two content loops. items() gives
  // references, so the assignment changes the tree in place.
  for (auto& [name, check] : j["tech"]["checks"].items()) check = to_array_form(check);
  for (auto& [name, hit] : j["content"]["keyword_density"].items()) hit = to_array_form(hit);
  for (auto& [name, pl] : j["content"]["keyword_placement"].items()) pl = to_array_form(pl);
  j["tech"] = to_array_form(j["tech"]);
  j["content"] = to_array_form(j["content"]);
  j["geo"] = to_array_form(j["geo"]);
  for (auto& b : j["broken_links"]) b = to_array_form(b);
  for (auto& p : j["page_results"]) p = to_array_form(p);
  // The report comes last, giving eleven elements; tech is at index 4, broken_links at 8 and
  // page_results at 10, the indexes the tests below use.
  return to_array_form(j);
}

// Comparing the records alone would miss a member that both sides ignore in the same way as
// equality does; writing the result again and comparing bytes also fixes order, number form and
// escapes.
TEST(JsonReadReport, CompactRoundTrip) {
  const AuditReport r = full_report();
  const std::string text = audit_report_to_compact_json(r);
  const auto back = read_audit_report(text);
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(*back, r);
  EXPECT_EQ(audit_report_to_compact_json(*back), text);  // same bytes again
}

TEST(JsonReadReport, PrettyAndDefaultRoundTrip) {
  const AuditReport r = full_report();
  const auto pretty = audit_report_to_pretty_json(r);
  ASSERT_TRUE(pretty.ok());
  // White space after the closing brace is accepted, carriage return and tab included; any other
  // byte there gives "trailing characters", as WholeTextCases shows.
  const auto back = read_audit_report(*pretty + "\r\n\t \n");
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(*back, r);

  // A default report covers empty lists, maps and strings, which full_report() mostly avoids.
  const AuditReport empty;
  const auto back2 = read_audit_report(audit_report_to_compact_json(empty));
  ASSERT_TRUE(back2.ok()) << back2.error().text();
  EXPECT_EQ(*back2, empty);
}

TEST(JsonReadReport, ArrayFormsReadTheSame) {
  const AuditReport r = full_report();
  const auto arr = report_in_array_form(r);
  // Everything in array form.
  auto all = read_audit_report(arr.dump());
  ASSERT_TRUE(all.ok()) << all.error().text() << "\n" << arr.dump();
  EXPECT_EQ(*all, r);

  // Mixed: the report as an object whose sections use the array form.
  auto mixed = nlohmann::ordered_json::parse(audit_report_to_compact_json(r));
  // Positions 4, 10 and 8 are tech, page_results and broken_links. Only one page and one link are
  // replaced, so the two notations alternate within the same list and the reader has to decide for
  // each element.
  mixed["tech"] = arr[4];
  mixed["page_results"][1] = arr[10][1];
  mixed["broken_links"][0] = arr[8][0];
  // An indent of 1 also puts line breaks and spaces between the tokens, unlike the compact dump
  // above.
  auto m = read_audit_report(mixed.dump(1));
  ASSERT_TRUE(m.ok()) << m.error().text();
  EXPECT_EQ(*m, r);
}

TEST(JsonReadReport, MembersInAnyOrderAndUnknownMembersSkipped) {
  const AuditReport r = full_report();
  auto j = nlohmann::ordered_json::parse(audit_report_to_compact_json(r));
  // An ordered object keeps the order of insertion, so "extra" is the first member read and the
  // known ones follow in reverse.
  nlohmann::ordered_json shuffled = nlohmann::ordered_json::object();
  // A value to be skipped still has to be walked through correctly: deep nesting, a surrogate
  // pair, an exponent and literals all sit in it, and losing the place in one of them would break
  // the members after it.
  shuffled["extra"] = nlohmann::ordered_json::parse(
      R"({"a":[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[{"b":null}]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]],"c":"\ud83d\ude00\u00e9","d":-1.5e-300,"e":true})");
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  // Runs from page_results back to tool, so no member may depend on an earlier one having been
  // read.
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) shuffled[*it] = j[*it];
  // Unknown members are skipped inside a section as well as at the top level.
  shuffled["tech"]["unknown"] = {1, 2, {{"x", {}}}};
  shuffled["TOOL"] = "case differs: unknown";
  auto back = read_audit_report(shuffled.dump());
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(*back, r);

  // Very deep unknown values do not count against the nesting allowance.
  std::string deep = audit_report_to_compact_json(r);
  // Offset 1 is just behind the opening brace, so the 5000 nested arrays form the first member,
  // and the trailing comma joins them to the original ones.
  deep.insert(1, "\"deep\":" + std::string(5000, '[') + std::string(5000, ']') + ",");
  auto d = read_audit_report(deep);
  ASSERT_TRUE(d.ok()) << d.error().text();
}

TEST(JsonReadReport, MapsTakeLaterValueAndSortKeys) {
  AuditReport r = full_report();
  std::string text = audit_report_to_compact_json(r);
  const std::string from = R"("checks":{)";
  const auto at = text.find(from);
  ASSERT_NE(at, std::string::npos);
  // Inserted ahead of the written checks. The first key is "viewport" with its i escaped, so names
  // must be compared after decoding. Repeated keys are fine in a map, whereas a repeated record
  // member is a "duplicate field" error. The new entries also mix both notations and both member
  // orders.
  text.insert(at + from.size(),
              R"("v\u0069ewport":{"pass":false,"detail":"old"},"zz":[true,"arr"],"":{"detail":"","pass":true},)");
  auto back = read_audit_report(text);
  ASSERT_TRUE(back.ok()) << back.error().text();
  // The later "viewport" wins; "zz" sorts last.
  EXPECT_EQ(back->tech.checks.at("viewport"), (Check{true, "Found"}));
  EXPECT_EQ(back->tech.checks.at("zz"), (Check{true, "arr"}));
  EXPECT_EQ(back->tech.checks.rbegin()->first, "zz");
  EXPECT_EQ(back->tech.checks.begin()->first, "");
  // Three original checks plus "zz" and the empty key; the escaped viewport merges with the
  // original and adds nothing.
  EXPECT_EQ(back->tech.checks.size(), 5u);
}

// Shows what the reader converts without complaint: integers where a double is wanted, limits of
// the integer widths, and the string escapes.
TEST(JsonReadReport, ValueConversions) {
  std::string text = audit_report_to_compact_json(AuditReport{});
  // Replaces the first match in the default report's text. The "url" edit therefore hits the
  // report's own url, which is written before tech. A failed ASSERT_NE leaves only this lambda;
  // the test goes on with the text unchanged.
  auto set = [&](const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  };
  set(R"("load_time":0.0)", R"("load_time":2)");
  set(R"("avg_sentence_length":0.0)", R"("avg_sentence_length":-1e-400)");  // underflows to -0.0
  set(R"("keyword_density":{})", R"("keyword_density":{"k":[7,-3]})");
  set(R"("pages_crawled":0)", R"("pages_crawled":18446744073709551615)");
  set(R"("avg_content_score":0)", R"("avg_content_score":-2147483648)");
  set(R"("url":"")", R"("url":"\u0074\/\ud83d\ude00\u00e9\b\f\n\r\t\"\\")");
  set(R"("max_score":12)", R"("max_score":255)");
  auto back = read_audit_report(text);
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(back->tech.load_time, 2.0);
  EXPECT_EQ(back->content.avg_sentence_length, 0.0);
  // -0.0 == 0.0 holds, so the comparison above cannot see the sign; signbit shows that it survived
  // the underflow.
  EXPECT_TRUE(std::signbit(back->content.avg_sentence_length));
  // The hit was given as [7,-3]: array notation, with an integer taken for the density.
  EXPECT_EQ(back->content.keyword_density.at("k"), (KeywordHit{7, -3.0}));
  EXPECT_EQ(back->pages_crawled, 18446744073709551615ull);
  EXPECT_EQ(back->avg_content_score, -2147483647 - 1);
  EXPECT_EQ(back->url, "t/\xF0\x9F\x98\x80\xC3\xA9\b\f\n\r\t\"\\");
  EXPECT_EQ(back->tech.max_score, 255);
}

// --- errors ----------------------------------------------------------------

struct ErrorCase {
  std::string text;
  std::string message;
  // Starts at 1 and goes up with each newline byte consumed.
  std::uint64_t line;
  // Number of bytes consumed since the last newline, so it is the 1-based place of the last byte
  // read, and 0 when nothing was read: empty text gives 1:0, and a raw newline in a string gives
  // 2:0. It counts bytes, not characters.
  std::uint64_t column;
};

// Each expectation prints the input, since a loop over a table gives no other hint which case
// failed. The ASSERT returns from this helper only, so later cases still run.
void expect_error(const ErrorCase& c) {
  const auto r = read_audit_report(c.text);
  ASSERT_FALSE(r.ok()) << c.text;
  EXPECT_EQ(r.error().message, c.message) << c.text;
  EXPECT_EQ(r.error().line, c.line) << c.text;
  EXPECT_EQ(r.error().column, c.column) << c.text;
}

TEST(JsonReadErrors, WholeTextCases) {
  const std::string ok = audit_report_to_compact_json(full_report());
  // A duplicate is reported after the spaces behind the name but before the colon is looked for:
  // with two spaces the column is 20 instead of 18, and a text that ends right after the name
  // still gives the duplicate error. A missing field shows only at the closing brace. Unknown
  // members, here "x", are still checked for syntax, number range and escapes while being skipped.
  const std::vector<ErrorCase> cases = {
      {"", "EOF while parsing a value", 1, 0},
      {"  \n ", "EOF while parsing a value", 2, 1},
      {"{}", "missing field `tool`", 1, 2},
      {"[]", "invalid length 0, expected struct AuditReport with 11 elements", 1, 2},
      {R"({"tool":"a","tool":"b"})", "duplicate field `tool`", 1, 18},
      {"{\"tool\":\"a\",\"tool\"  :\"b\"}", "duplicate field `tool`", 1, 20},
      {R"({"tool":"a","tool")", "duplicate field `tool`", 1, 18},
      {R"({"tool":"a"})", "missing field `version`", 1, 12},
      {"{\n\"TOOL\":1\n}", "missing field `tool`", 3, 1},
      {R"({"t\u006fol":1})", "invalid type: integer `1`, expected a string", 1, 14},
      {ok + " x", "trailing characters", 1, ok.size() + 2},
      {ok + "\n\nx", "trailing characters", 3, 1},
      {ok + ",", "trailing characters", 1, ok.size() + 1},
      {"\"abc\"", "invalid type: string \"abc\", expected struct AuditReport", 1, 5},
      {"5", "invalid type: integer `5`, expected struct AuditReport", 1, 1},
      {"null", "invalid type: null, expected struct AuditReport", 1, 4},
      {"x", "expected value", 1, 1},
      {"nul", "EOF while parsing a value", 1, 3},
      {"nulx", "expected ident", 1, 4},
      {"{", "EOF while parsing an object", 1, 1},
      {"[", "EOF while parsing a list", 1, 1},
      {"{\"tool\"", "EOF while parsing an object", 1, 7},
      {"{\"tool\":", "EOF while parsing a value", 1, 8},
      {"{\"tool\":\"a\",", "EOF while parsing a value", 1, 12},
      {"{\"tool\":\"a\"", "EOF while parsing an object", 1, 11},
      {"{\"tool\":\"a", "EOF while parsing a string", 1, 10},
      {"{\"tool\" 1", "expected `:`", 1, 9},
      {"{\"tool\":\"a\" 1", "expected `,` or `}`", 1, 13},
      {"{\"tool\":\"a\",}", "trailing comma", 1, 13},
      {"{tool:1}", "key must be a string", 1, 2},
      {"{\"tool\":\"a\",1}", "key must be a string", 1, 13},
      {"{\"x\":[1,]}", "trailing comma", 1, 9},
      {"{\"x\":[1 2]}", "expected `,` or `]`", 1, 9},
      {"{\"x\":{\"a\":1,}}", "trailing comma", 1, 13},
      {"{\"x\":{\"a\":1 2}}", "expected `,` or `}`", 1, 13},
      {"{\"x\":{\"a\" 1}}", "expected `:`", 1, 11},
      {"{\"x\":{1:1}}", "key must be a string", 1, 7},
      {"{\"x\":[", "EOF while parsing a list", 1, 6},
      {"{\"x\":[1,", "EOF while parsing a value", 1, 8},
      {"{\"x\":{\"a\":1", "EOF while parsing an object", 1, 11},
      {"{\"x\":{\"a\":1,", "EOF while parsing a value", 1, 12},
      {"{\"x\":tru}", "expected ident", 1, 9},
      {"{\"x\":@}", "expected value", 1, 6},
      {"{\"x\":01}", "invalid number", 1, 7},
      {"{\"x\":-}", "invalid number", 1, 7},
      {"{\"x\":-", "EOF while parsing a value", 1, 6},
      {"{\"x\":1.}", "invalid number", 1, 8},
      {"{\"x\":1.", "EOF while parsing a value", 1, 7},
      {"{\"x\":1e}", "invalid number", 1, 8},
      {"{\"x\":1e+", "EOF while parsing a value", 1, 8},
      {"{\"x\":1e400}", "number out of range", 1, 10},
      {"{\"x\":\"a\\qb\"}", "invalid escape", 1, 9},
      {"{\"x\":\"\\u12G4\"}", "invalid escape", 1, 11},
      {"{\"x\":\"\\u12", "EOF while parsing a string", 1, 10},
      {"{\"x\":\"a\x01\"}", "control character (\\u0000-\\u001F) found while parsing a string", 1, 8},
      {"{\"x\":\"a\nb\"}", "control character (\\u0000-\\u001F) found while parsing a string", 2, 0},
      {"{\"x\":\"\\udc00\"}", "lone leading surrogate in hex escape", 1, 12},
      {"{\"x\":\"\\ud800\\u0041\"}", "lone leading surrogate in hex escape", 1, 18},
      {"{\"x\":\"\\ud800x\"}", "unexpected end of hex escape", 1, 13},
      {"{\"x\":\"\\ud800\\n\"}", "unexpected end of hex escape", 1, 14},
      {"{\"x\":\"\\ud800", "EOF while parsing a string", 1, 12},
      {"{\"x\":\"\\", "EOF while parsing a string", 1, 7},
  };
  for (const auto& c : cases) expect_error(c);
}

TEST(JsonReadErrors, ArrayFormOfTheReport) {
  const auto arr = report_in_array_form(full_report());
  auto ten = arr;
  // Index 10 is the last element, so the list ends one short, and the error is placed at the
  // closing bracket.
  ten.erase(10);
  const std::string t10 = ten.dump();
  expect_error({t10, "invalid length 10, expected struct AuditReport with 11 elements", 1, t10.size()});
  auto twelve = arr;
  // The text now ends in ",1]". The error points at the surplus 1, one byte before the end.
  twelve.push_back(1);
  const std::string t12 = twelve.dump();
  expect_error({t12, "trailing characters", 1, t12.size() - 1});
  // Puts the comma just before the final bracket. After the eleventh element the reader looks past
  // a comma: a bracket there means "trailing comma", while a further value or the end of the text
  // means "trailing characters".
  const std::string comma = arr.dump() .insert(arr.dump().size() - 1, ",");
  expect_error({comma, "trailing comma", 1, comma.size()});
  const std::string comma_eof = arr.dump().substr(0, arr.dump().size() - 1) + ",";
  expect_error({comma_eof, "trailing characters", 1, comma_eof.size()});
  const std::string open = arr.dump().substr(0, arr.dump().size() - 1);
  expect_error({open, "EOF while parsing a list", 1, open.size()});
  // Too short to reach the length check: the separator after the first element is examined before
  // the next value is read.
  expect_error({"[\"a\" \"b\"]", "expected `,` or `]`", 1, 6});
  expect_error({"[\"a\",]", "trailing comma", 1, 6});
  expect_error({"[\"a\",", "EOF while parsing a value", 1, 5});
  expect_error({"[\"a\"", "EOF while parsing a list", 1, 4});
}

// Replaces the first occurrence of `from` in the compact text of a full
// report by `to`; the error is expected on line 1 at the end of the first
// occurrence of `anchor`.
struct MemberCase {
  std::string from;
  std::string to;
  // Integers out of range name the target width, such as u8 for 300. Numbers that are not plain
  // integers count as floating point, including 5.0, 1e2, -0 and 18446744073709551616, which is
  // one above the u64 limit.
  std::string message;
  std::string anchor;  // the error's place is the last byte of this text
};

TEST(JsonReadErrors, MemberValueCases) {
  const std::string base = audit_report_to_compact_json(full_report());
  // Scalars are read in full before their type is refused, so the anchor ends with the value.
  // Lists and objects are refused before their bracket is consumed, so the anchor ends at the
  // colon, or at the space after it. Reading stops at the first error, so a replacement may leave
  // the rest of the text unbalanced.
  const std::vector<MemberCase> cases = {
      {R"("passed":9)", R"("passed":300)", "invalid value: integer `300`, expected u8", R"("passed":300)"},
      {R"("status_code":404)", R"("status_code":70000)", "invalid value: integer `70000`, expected u16",
       R"("status_code":70000)"},
      {R"("score":75)", R"("score":2147483648)", "invalid value: integer `2147483648`, expected i32",
       R"("score":2147483648)"},
      {R"("score":75)", R"("score":-2147483649)", "invalid value: integer `-2147483649`, expected i32",
       R"("score":-2147483649)"},
      {R"("pages_crawled":2)", R"("pages_crawled":-1)", "invalid value: integer `-1`, expected usize",
       R"("pages_crawled":-1)"},
      {R"("pages_crawled":2)", R"("pages_crawled":5.0)", "invalid type: floating point `5.0`, expected usize",
       R"("pages_crawled":5.0)"},
      {R"("pages_crawled":2)", R"("pages_crawled":1e2)", "invalid type: floating point `100.0`, expected usize",
       R"("pages_crawled":1e2)"},
      {R"("pages_crawled":2)", R"("pages_crawled":-0)", "invalid type: floating point `-0.0`, expected usize",
       R"("pages_crawled":-0)"},
      {R"("pages_crawled":2)", R"("pages_crawled":18446744073709551616)",
       "invalid type: floating point `1.8446744073709552e+19`, expected usize",
       R"("pages_crawled":18446744073709551616)"},
      {R"("pages_crawled":2)", R"("pages_crawled":"2")", "invalid type: string \"2\", expected usize",
       R"("pages_crawled":"2")"},
      {R"("pages_crawled":2)", R"("pages_crawled":"a\"\\\n\u0001")",
       "invalid type: string \"a\\\"\\\\\\n\\u{1}\", expected usize", R"("pages_crawled":"a\"\\\n\u0001")"},
      {R"("pages_crawled":2)", R"("pages_crawled":true)", "invalid type: boolean `true`, expected usize",
       R"("pages_crawled":true)"},
      {R"("pages_crawled":2)", R"("pages_crawled":[1])", "invalid type: sequence, expected usize",
       R"("pages_crawled":)"},
      {R"("pages_crawled":2)", R"("pages_crawled": {"a":1})", "invalid type: map, expected usize",
       R"("pages_crawled": )"},
      {R"("load_time":0.35)", R"("load_time":null)", "invalid type: null, expected f64", R"("load_time":null)"},
      {R"("load_time":0.35)", R"("load_time":"0.35")", "invalid type: string \"0.35\", expected f64",
       R"("load_time":"0.35")"},
      {R"("pass":false)", R"("pass":"false")", "invalid type: string \"false\", expected a boolean",
       R"("pass":"false")"},
      {R"("pass":false)", R"("pass":0)", "invalid type: integer `0`, expected a boolean", R"("pass":0)"},
      {R"("pass":false)", R"("pass":tru,)", "expected ident", R"("pass":tru,)"},
      {R"("checks":{)", R"("checks":[{)", "invalid type: sequence, expected a map", R"("checks":)"},
      {R"("issues":["Méta)", R"("issues":null,"x":["Méta)", "invalid type: null, expected a sequence",
       R"("issues":null)"},
      {R"("notes":[")", R"("notes":[1,")", "invalid type: integer `1`, expected a string", R"("notes":[1)"},
      {R"("tech":{)", R"("tech":"t","x":{)", "invalid type: string \"t\", expected struct TechReport",
       R"("tech":"t")"},
      {R"("geo":{)", R"("geo":7,"x":{)", "invalid type: integer `7`, expected struct GeoReport", R"("geo":7)"},
      {R"("broken_links":[)", R"("broken_links":[1,)", "invalid type: integer `1`, expected struct BrokenLink",
       R"("broken_links":[1)"},
      {R"("page_results":[)", R"("page_results":[[],)",
       "invalid length 0, expected struct PageResult with 16 elements", R"("page_results":[[])"},
      {R"({"pass":false,"detail":"Missing"})", R"([false])", "invalid length 1, expected struct Check with 2 elements",
       R"("canonical":[false])"},
      {R"({"pass":false,"detail":"Missing"})", R"([false,"Missing",1])", "trailing characters",
       R"("canonical":[false,"Missing",1)"},
      {R"({"pass":false,"detail":"Missing"})", R"({"detail":"Missing"})", "missing field `pass`",
       R"("canonical":{"detail":"Missing"})"},
      {R"("score":75)", R"("score":75,"score":1)", "duplicate field `score`", R"("score":75,"score")"},
      {R"({"count":3,)", R"({"count":3,"count":3,)", "duplicate field `count`", R"({"count":3,"count")"},
      {R"("content":{)", R"("content":{"word_count":1,)", "duplicate field `word_count`",
       R"("zephrine-content-1","word_count")"},
      {R"("headings":{"h1":[)", R"("headings":{"h1":"a","h0":[)", "invalid type: string \"a\", expected a sequence",
       R"("h1":"a")"},
      {R"("keyword_density":{)", R"("keyword_density":[],"x":{)", "invalid type: sequence, expected a map",
       R"("keyword_density":)"},
      {R"("in_title":true)", R"("in_title":1)", "invalid type: integer `1`, expected a boolean", R"("in_title":1)"},
      {R"("density":1.5e-7)", R"("density":true)", "invalid type: boolean `true`, expected f64",
       R"("density":true)"},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case, so that edits do not add up.
    std::string text = base;
    const auto at = text.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from;
    text.replace(at, c.from.size(), c.to);
    // Searched in the edited text, as the anchor may hold the new value. Its first occurrence
    // counts, so it must be long enough not to match earlier.
    const auto a = text.find(c.anchor);
    ASSERT_NE(a, std::string::npos) << c.anchor;
    // find gives a 0-based offset and columns start at 1, so the sum is the column of the anchor's
    // last byte: an anchor of 4 bytes at offset 10 covers columns 11 to 14, and 10 + 4 is 14.
    expect_error({text, c.message, 1, a + c.anchor.size()});
  }
}

TEST(JsonReadErrors, ErrorTextInsideAuditError) {
  const auto r = read_audit_report("{}");
  ASSERT_FALSE(r.ok());
  // Wrapping the read error adds the "JSON: " prefix and spells out the place behind the message.
  EXPECT_EQ(AuditError(r.error()).text(), "JSON: missing field `tool` at line 1 column 2");
}

}  // namespace
}  // namespace vx
