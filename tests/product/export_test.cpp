/*
 * Follows an audit report on its way to disk: a file stem made from its time and host, an envelope
 * that says which method and source it has, then the JSON and Markdown files. The first tests
 * check each step on reports built by report_for, without storage. StoredExportTest then starts
 * from snapshots in the database. An envelope gets its file paths only once the target is known,
 * so tests that compare file contents must fill them in before rendering the expected text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "product/export.hpp"
#include "product/markdown.hpp"
#include "records/json_write.hpp"
#include "support/db_fixture.hpp"
#include "support/temp_dir.hpp"

namespace vx {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line endings as they are on disk, so the comparison is byte for byte. A file
// that cannot be opened yields an empty string.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

using test::TempDir;

// The url and the time decide the stem; the other fields only give the JSON and Markdown bodies
// something to show.
AuditReport report_for(std::string url, std::string ts) {
  AuditReport r;
  r.url = std::move(url);
  r.timestamp = std::move(ts);
  r.tech.checks["https"] = Check{true, "Found"};
  r.tech.load_time = 0.35;
  r.content.issues = {"x"};
  return r;
}

TEST(ExportStem, TimeAndHostParts) {
  struct Case {
    const char* url;
    const char* ts;
    const char* stem;
  };
  // Times are converted to UTC and lose their fraction: 14:07:09+02:00 becomes 120709Z, and 00:30
  // on 1 March at +01:00 falls on 28 February at 23:30. A leap second stays 60. Default ports are
  // dropped, while others follow an underscore, as in exemple.fr_8443. Characters unfit for a name
  // become underscores, so [::1] gives ___1_. A url without a host gives "audit".
  const Case cases[] = {
      {"https://Exemple.FR/blog/post?q=1&r=2", "2026-03-05T14:07:09.5Z", "20260305T140709Z-exemple.fr"},
      {"https://exemple.fr/", "2026-03-05T14:07:09.5+02:00", "20260305T120709Z-exemple.fr"},
      {"https://exemple.fr/", "2026-03-05 14:07:09-01:30", "20260305T153709Z-exemple.fr"},
      {"https://exemple.fr/", "2026-03-05t14:07:09z", "20260305T140709Z-exemple.fr"},
      {"https://exemple.fr/", "2026-03-01T00:30:00+01:00", "20260228T233000Z-exemple.fr"},
      {"https://exemple.fr/", "0099-01-01T00:00:00Z", "00990101T000000Z-exemple.fr"},
      {"https://exemple.fr/", "2016-12-31T23:59:60Z", "20161231T235960Z-exemple.fr"},
      {"https://exemple.fr/", "2024-02-29T12:00:00.123456789-00:00", "20240229T120000Z-exemple.fr"},
      {"https://exemple.fr:8443/", "2026-03-05T14:07:09Z", "20260305T140709Z-exemple.fr_8443"},
      {"https://exemple.fr:443/", "2026-03-05T14:07:09Z", "20260305T140709Z-exemple.fr"},
      {"http://[::1]/", "2026-03-05T14:07:09Z", "20260305T140709Z-___1_"},
      {"http://[::1]:8080/", "2026-03-05T14:07:09Z", "20260305T140709Z-___1__8080"},
      {"http://127.0.0.1:80/x", "2026-03-05T14:07:09Z", "20260305T140709Z-127.0.0.1"},
      {"https://bücher.de/", "2026-03-05T14:07:09Z", "20260305T140709Z-xn--bcher-kva.de"},
      {"not a url", "2026-03-05T14:07:09Z", "20260305T140709Z-audit"},
      {"mailto:someone@example.com", "2026-03-05T14:07:09Z", "20260305T140709Z-audit"},
      {"file:///etc/passwd", "2026-03-05T14:07:09Z", "20260305T140709Z-audit"},
      {"foo://a%2F..%2Fb/x", "2026-03-05T14:07:09Z", "20260305T140709Z-a_2F.._2Fb"},
      {"foo://Ä¿/x", "2026-03-05T14:07:09Z", "20260305T140709Z-_C3_84_C2_BF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(export_file_stem(report_for(c.url, c.ts)), c.stem) << c.url << " " << c.ts;
  }
}

TEST(ExportStem, UnreadableTimestampUsesTheCurrentTime) {
  // The fallback time cannot be known in advance, so only the form of the stem is checked, with
  // the host still in place.
  const std::regex shape("^\\d{8}T\\d{6}Z-exemple\\.fr$");
  // Each text breaks one thing: nothing at all, no time, month 13, 30 February, no offset,
  // trailing characters, hour 24, and an offset hour of one digit.
  for (const char* ts : {"", "2026-03-05", "2026-13-05T14:07:09Z", "2026-02-30T14:07:09Z", "2026-03-05T14:07:09",
                         "2026-03-05T14:07:09Zjunk", "2026-03-05T24:00:00Z", "2026-03-05T14:07:09+2:00"}) {
    const std::string stem = export_file_stem(report_for("https://exemple.fr/", ts));
    EXPECT_TRUE(std::regex_match(stem, shape)) << ts << " -> " << stem;
    // Guards against using the readable part of a bad text: "2026-03-05T14:07:09" without an
    // offset must not yield the date 20260305.
    EXPECT_NE(stem.substr(0, 8), "20260305") << ts;
  }
}

TEST(ExportStem, NoHostCanLeaveTheOutputFolder) {
  const fs::path dir = "/srv/out";
  // Hosts made of dots, percent-encoded dots and slashes, backslashes and user-info forms. Some
  // may be refused as urls and others kept as hosts; the checks below hold in both cases.
  for (const char* url : {"http://../", "http://./", "foo://..%2f..%2fetc/", "foo://a\\b/", "http://%2e%2e/",
                          "foo://%2e%2e/x", "foo://../", "http://.../", "foo://a:b@c:1/", "http://a..b/"}) {
    const std::string stem = export_file_stem(report_for(url, "2026-03-05T14:07:09Z"));
    EXPECT_EQ(stem.find('/'), std::string::npos) << url;
    EXPECT_EQ(stem.find('\\'), std::string::npos) << url;
    // An rfind limited to position 0 is a starts-with test. With the time in front, a host of ".."
    // ends up inside a longer name and is not a path step of its own.
    EXPECT_EQ(stem.rfind("20260305T140709Z-", 0), 0u) << url;
    for (const char* ext : {".json", ".md"}) {
      // Resolves "." and ".." on the text alone, so /srv/out need not exist. The parent would
      // differ from dir if the stem held a path step.
      const fs::path p = (dir / (stem + ext)).lexically_normal();
      EXPECT_EQ(p.parent_path(), dir) << url;
    }
  }
}

TEST(ExportEnvelope, MethodJoinsTheThreeSectionMethods) {
  AuditReport r;
  const ExportEnvelope env = export_envelope(r, LiveSource{});
  // The names come from the defaults of an empty report, joined in the order technical, content,
  // geo.
  EXPECT_EQ(env.method, "zephrine-tech-12 · zephrine-content-1 · geo-readiness-2026-09");
  EXPECT_EQ(env.app, PRODUCT_NAME);
  EXPECT_EQ(env.version, PRODUCT_VERSION);
  // The paths stay unset at this stage, because the envelope is made before any file is chosen.
  EXPECT_FALSE(env.report_json.has_value());
  EXPECT_FALSE(env.report_md.has_value());
}

// The report's pretty form with the export member appended before the
// closing brace.
std::string with_export(const AuditReport& r, const std::string& export_member) {
  std::string pretty = *audit_report_to_pretty_json(r);
  // Confirms that the two characters about to be cut are the closing line; otherwise the built
  // text would be wrong for a reason unrelated to the export.
  EXPECT_EQ(pretty.substr(pretty.size() - 2), "\n}");
  pretty.resize(pretty.size() - 2);
  return pretty + ",\n" + export_member + "\n}";
}

TEST(ExportJson, LiveEnvelopeWithoutPaths) {
  const AuditReport r = report_for("https://exemple.fr/", "2026-03-05T14:07:09Z");
  // Without paths, "source" is the last member and neither report_json nor report_md is written,
  // not even as null.
  const std::string expected = with_export(r,
                                           "  \"export\": {\n"
                                           "    \"app\": \"" + std::string(PRODUCT_NAME) + "\",\n"
                                           "    \"version\": \"" + PRODUCT_VERSION + "\",\n"
                                           "    \"method\": \"zephrine-tech-12 · zephrine-content-1 · "
                                           "geo-readiness-2026-09\",\n"
                                           "    \"limit\": \"Préparation technique observable. Pas une citation "
                                           "ChatGPT / Gemini / Perplexity.\",\n"
                                           "    \"source\": {\n"
                                           "      \"kind\": \"live\"\n"
                                           "    }\n"
                                           "  }");
  EXPECT_EQ(export_json(r, export_envelope(r, LiveSource{})), expected);
}

TEST(ExportJson, SnapshotEnvelopeWithPaths) {
  const AuditReport r = report_for("https://exemple.fr/", "2026-03-05T14:07:09Z");
  ExportEnvelope env = export_envelope(r, SnapshotSource{4, 12, "vantorix-kx-0.1.0", "2026-03-05T14:07:09Z"});
  env.report_json = "/o/a.json";
  env.report_md = "/o/a.md";
  const std::string doc = export_json(r, env);
  // Only the end of the document is compared, since the live case above covers the start. The
  // snapshot's identifiers sit inside "source", and the two paths come after it.
  const std::string tail =
      "    \"source\": {\n"
      "      \"kind\": \"snapshot\",\n"
      "      \"site_id\": 4,\n"
      "      \"snapshot_id\": 12,\n"
      "      \"rule_version\": \"vantorix-kx-0.1.0\",\n"
      "      \"created_at\": \"2026-03-05T14:07:09Z\"\n"
      "    },\n"
      "    \"report_json\": \"/o/a.json\",\n"
      "    \"report_md\": \"/o/a.md\"\n"
      "  }\n"
      "}";
  ASSERT_GE(doc.size(), tail.size());
  EXPECT_EQ(doc.substr(doc.size() - tail.size()), tail);
}

TEST(ExportReport, WritesBothFilesIntoANewFolder) {
  TempDir tmp;
  // Neither folder exists yet, so the export has to create both levels.
  const fs::path out = tmp.path() / "a" / "b";
  const AuditReport r = report_for("https://exemple.fr/x", "2026-03-05T14:07:09Z");
  auto paths = export_report(r, LiveSource{}, out);
  ASSERT_TRUE(paths.ok()) << paths.error().text();
  EXPECT_EQ(paths->first, out / "20260305T140709Z-exemple.fr.json");
  EXPECT_EQ(paths->second, out / "20260305T140709Z-exemple.fr.md");

  // The files contain their own paths, so the expected envelope needs them before the text can
  // match. The JSON file gets one newline added after the document; the Markdown text is written
  // as it is.
  ExportEnvelope env = export_envelope(r, LiveSource{});
  env.report_json = paths->first.string();
  env.report_md = paths->second.string();
  EXPECT_EQ(read_all(paths->first), export_json(r, env) + "\n");
  EXPECT_EQ(read_all(paths->second), export_markdown(r, env));

  // Only the two files: no temporary file is left behind.
  int files = 0;
  for (const auto& e : fs::directory_iterator(out)) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 2);
}

// The url and the time are unchanged, so both exports get the same stem although the second has
// another source.
TEST(ExportReport, SecondExportOfSameStemReplacesBothFiles) {
  TempDir tmp;
  AuditReport r = report_for("https://exemple.fr/", "2026-03-05T14:07:09Z");
  ASSERT_TRUE(export_report(r, LiveSource{}, tmp.path()).ok());
  r.tech.score = 99;
  r.content.issues = {"second"};
  // The "t" here is no readable time, yet the stem is unaffected: it is taken from the report's
  // timestamp, not from the source.
  auto paths = export_report(r, SnapshotSource{1, 2, "v", "t"}, tmp.path());
  ASSERT_TRUE(paths.ok());
  EXPECT_NE(read_all(paths->first).find("\"score\": 99"), std::string::npos);
  EXPECT_NE(read_all(paths->second).find("[issue] second"), std::string::npos);
  int files = 0;
  for (const auto& e : fs::directory_iterator(tmp.path())) {
    (void)e;
    ++files;
  }
  // Two files after two exports show that the second replaced the first pair instead of adding to
  // it.
  EXPECT_EQ(files, 2);
}

TEST(ExportReport, FailuresAreIoErrors) {
  TempDir tmp;
  const AuditReport r = report_for("https://exemple.fr/", "2026-03-05T14:07:09Z");
  const std::string stem = "20260305T140709Z-exemple.fr";

  // The folder cannot be created: a file stands in its way.
  std::ofstream(tmp.path() / "plain") << "x";
  // Creating "sub" would need "plain" to be a folder.
  auto blocked = export_report(r, LiveSource{}, tmp.path() / "plain" / "sub");
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().kind(), ErrorKind::Io);
  // The message must start with the French input/output label, which rfind at position 0 checks.
  EXPECT_EQ(blocked.error().text().rfind("E/S : ", 0), 0u);

  // The JSON file cannot be replaced: the Markdown file is not written.
  const fs::path d1 = tmp.path() / "d1";
  // A directory under the target's name makes the final replacement fail, without any need to
  // change permissions.
  fs::create_directories(d1 / (stem + ".json"));
  auto no_json = export_report(r, LiveSource{}, d1);
  ASSERT_FALSE(no_json.ok());
  EXPECT_EQ(no_json.error().kind(), ErrorKind::Io);
  // Shows the order of writing: JSON first, and Markdown only if that succeeded.
  EXPECT_FALSE(fs::exists(d1 / (stem + ".md")));

  // The Markdown file cannot be replaced: the JSON file stays.
  const fs::path d2 = tmp.path() / "d2";
  fs::create_directories(d2 / (stem + ".md"));
  auto no_md = export_report(r, LiveSource{}, d2);
  ASSERT_FALSE(no_md.ok());
  EXPECT_EQ(no_md.error().kind(), ErrorKind::Io);
  // There is no rollback. A caller that gets this error may still find a fresh JSON file without
  // its Markdown partner.
  EXPECT_TRUE(fs::is_regular_file(d2 / (stem + ".json")));

  // No temporary file survives a failure.
  for (const auto& d : {d1, d2}) {
    for (const auto& e : fs::directory_iterator(d)) {
      // The directories made above remain in both folders, so the names are checked for the
      // temporary marker instead of counting entries.
      EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
    }
  }
}

// A stored snapshot's export names that snapshot, whichever way it is taken.
class StoredExportTest : public testing_product::DbTest {};

TEST_F(StoredExportTest, NewestOrChosenSnapshotOfTheSite) {
  const std::int64_t site = add_site("S", "https://s.test");
  // Distinct times let the later checks tell which snapshot was taken, from the report as well as
  // from the id.
  const std::int64_t older = save(site, {}, "2026-03-05T14:07:09Z");
  const std::int64_t newer = save(site, {}, "2026-03-06T08:00:00Z");
  const std::int64_t other = add_site("O", "https://o.test");

  const struct {
    std::optional<std::int64_t> asked;
    // Asking for no id must give the newest snapshot; asking for an id must give that one, even
    // when a newer one exists.
    std::int64_t expected;
  } cases[] = {{std::nullopt, newer}, {older, older}, {newer, newer}};
  for (const auto& c : cases) {
    auto stored = stored_export(store_, site, c.asked);
    ASSERT_TRUE(stored.ok()) << stored.error().text();
    // get_if returns null when the variant holds a LiveSource, so the assertion below also checks
    // the kind of source before it is read.
    const auto* source = std::get_if<SnapshotSource>(&stored->envelope.source);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->site_id, site);
    EXPECT_EQ(source->snapshot_id, c.expected);
    EXPECT_EQ(source->rule_version, RULE_VERSION);
    // The report's time is the creation time of the snapshot, not the moment of the export.
    EXPECT_EQ(stored->report.timestamp, c.expected == older ? "2026-03-05T14:07:09Z" : "2026-03-06T08:00:00Z");
    EXPECT_EQ(stored->envelope.report_json, std::nullopt);
  }

  // The files hold that header with their own paths.
  auto paths = export_site(store_, site, older, dir_.path() / "out");
  ASSERT_TRUE(paths.ok()) << paths.error().text();
  // The name therefore carries the older snapshot's date, which makes a repeated export of it land
  // on the same files.
  EXPECT_EQ(paths->first.filename(), "20260305T140709Z-s.test.json");
  // Rebuilds the envelope from the store and adds the paths, which stored_export leaves unset.
  ExportEnvelope env = stored_export(store_, site, older)->envelope;
  env.report_json = paths->first.string();
  env.report_md = paths->second.string();
  EXPECT_EQ(read_all(paths->first), export_json(stored_export(store_, site, older)->report, env) + "\n");

  // Another site's snapshot, or a site without any, is not found; nothing is
  // written then.
  const std::string none_text = "aucun audit enregistr\u00e9 pour le site " + std::to_string(other) +
                                " \u2014 lancez `vantorix audit " + std::to_string(other) + "`";
  // The second case asks for an id that exists but belongs to the first site. The lookup is tied
  // to the site, so it gives the same message as having no audit, naming the site that was asked
  // for.
  for (const std::optional<std::int64_t> asked : {std::optional<std::int64_t>(), std::optional(older)}) {
    auto stored = stored_export(store_, other, asked);
    ASSERT_FALSE(stored.ok());
    EXPECT_EQ(stored.error().text(), none_text);
    auto written = export_site(store_, other, asked, dir_.path() / "none");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().text(), none_text);
  }
  // The folder itself must be missing, which means the snapshot is looked up before anything is
  // created on disk.
  EXPECT_FALSE(fs::exists(dir_.path() / "none"));
}

}  // namespace
}  // namespace vx
