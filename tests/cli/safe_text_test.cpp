// Black-box tests of what the program shows people: texts from outside (the
// command line, stored data, pages) reach the terminal and the Markdown
// export without the controls a terminal would act on, while the JSON outputs
// keep their escapes; and the database paths that cannot serve, refused with
// a clear text.

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/program.hpp"
#include "records/report.hpp"
#include "records/text.hpp"
#include "store/sites.hpp"
#include "store/snapshots.hpp"
#include "store/store.hpp"

namespace {

using namespace vx::test;

// A page title that would retitle the window, ring and turn the text red.
const std::string HOSTILE = "T\x1b]0;PWNED\x07\x1b[31mRED";
const std::string HOSTILE_SHOWN = "T\uFFFD]0;PWNED\uFFFD\uFFFD[31mRED";

// No C0 control but line feed and tab, no C1 control, valid UTF-8.
::testing::AssertionResult safe_for_people(const std::string& text) {
  if (!vx::text::is_valid_utf8(text)) return ::testing::AssertionFailure() << "invalid UTF-8: " << text;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t cp = vx::text::decode_utf8(text, i);
    if ((cp < 0x20 && cp != '\n' && cp != '\t') || (cp >= 0x80 && cp <= 0x9F)) {
      return ::testing::AssertionFailure() << "control U+" << std::hex << static_cast<unsigned>(cp) << " in: " << text;
    }
  }
  return ::testing::AssertionSuccess();
}

class SafeText : public ::testing::Test {
 protected:
  Outcome run(const std::vector<std::string>& args) { return run_program(args, dir_.path()); }
  std::string db() const { return (dir_.path() / "base.db").string(); }

  // A site whose stored snapshot carries a hostile title in the report.
  void store_hostile_snapshot() {
    auto store = vx::open_store(db());
    ASSERT_TRUE(store.ok()) << store.error().text();
    auto site = vx::insert_site(*store, "Site", "http://site.example", {});
    ASSERT_TRUE(site.ok()) << site.error().text();
    vx::AuditReport r;
    r.url = "http://site.example/\x1b[2J";
    r.timestamp = "2026-03-05T14:07:09Z";
    r.tech.checks["title"] = vx::Check{false, HOSTILE + " (16 chars)"};
    r.content.issues.push_back("Titre \xC2\x9B" "2J trop court");
    auto id = vx::save_snapshot(*store, site->id, r, {});
    ASSERT_TRUE(id.ok()) << id.error().text();
  }

  TempFolder dir_;
};

TEST_F(SafeText, ConsoleLineShowsAStoredNameWithoutControls) {
  const Outcome o = run({"--db", db(), "add", HOSTILE, "http://site.example"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "site 1  " + HOSTILE_SHOWN + "  http://site.example\n");
}

TEST_F(SafeText, ErrorLineShowsOutsideTextWithoutControls) {
  // Neither target is a file, so both are read as URLs; the error line
  // repeats them.
  const Outcome o = run({"citability", HOSTILE, "\xC2\x9B" "2J", "--delay-ms", "0"});
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(o.err.starts_with("vantorix: " + HOSTILE_SHOWN + " : ")) << o.err;
  EXPECT_NE(o.err.find(" ; \uFFFD2J : "), std::string::npos) << o.err;
  EXPECT_TRUE(safe_for_people(o.err));
  EXPECT_TRUE(safe_for_people(o.out));
}

TEST_F(SafeText, MarkdownExportIsSafeAndJsonExportKeepsItsEscapes) {
  store_hostile_snapshot();
  const fs::path out_dir = dir_.path() / "exports";
  const Outcome o = run({"--db", db(), "export", "1", "--out", out_dir.string()});
  ASSERT_EQ(o.status, 0) << o.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_match(o.out, m, std::regex("JSON     (.+\\.json)\nMarkdown (.+\\.md)\n"))) << o.out;

  const std::string md = slurp(m[2].str());
  EXPECT_TRUE(safe_for_people(md));
  EXPECT_NE(md.find("title : T\uFFFD\\]0;PWNED\uFFFD\uFFFD\\[31mRED (16 chars)\n"), std::string::npos) << md;
  EXPECT_NE(md.find("- [issue] Titre \uFFFD2J trop court\n"), std::string::npos) << md;
  EXPECT_TRUE(md.starts_with("# Vantorix \u2014 http://site.example/\uFFFD\\[2J\n")) << md;

  // The JSON file escapes the C0 controls and keeps the text as it is.
  const std::string doc = slurp(m[1].str());
  EXPECT_NE(doc.find("T\\u001b]0;PWNED\\u0007\\u001b[31mRED (16 chars)"), std::string::npos) << doc;
  const auto parsed = nlohmann::json::parse(doc);
  EXPECT_EQ(parsed["tech"]["checks"]["title"]["detail"], HOSTILE + " (16 chars)");
  EXPECT_EQ(parsed["content"]["issues"][0], "Titre \xC2\x9B" "2J trop court");
}

TEST_F(SafeText, ExportToAFolderWhoseNameIsNotUtf8) {
  store_hostile_snapshot();
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json);
    std::vector<std::string> args = {"--db", db(), "export", "1", "--out", "o\xFF"};
    if (json) args.push_back("--json");
    const Outcome o = run(args);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(vx::text::is_valid_utf8(o.out)) << o.out;

    std::vector<fs::path> written;
    for (const auto& e : fs::directory_iterator(dir_.path() / "o\xFF")) written.push_back(e.path());
    ASSERT_EQ(written.size(), 2u);
    for (const auto& file : written) {
      if (file.extension() != ".json") continue;
      const std::string doc = slurp(file);
      ASSERT_TRUE(vx::text::is_valid_utf8(doc));
      // The paths as given (relative to the working folder), in display form.
      const auto exported = nlohmann::json::parse(doc)["export"];
      const std::string stem = file.stem().string();
      EXPECT_EQ(exported["report_json"], "o\uFFFD/" + stem + ".json");
      EXPECT_EQ(exported["report_md"], "o\uFFFD/" + stem + ".md");
    }
  }
}

TEST_F(SafeText, DatabaseValuesThatKeepNothingAreRefused) {
  struct Case {
    std::string value;
    std::string error;
  };
  const Case cases[] = {
      {"", "vantorix: --db : le chemin de la base de donn\u00e9es est vide\n"},
      {":memory:",
       "vantorix: --db : \u00ab :memory: \u00bb est une base en m\u00e9moire, rien n'y serait conserv\u00e9 ; "
       "indiquez un fichier\n"},
  };
  for (const auto& c : cases) {
    for (const std::vector<std::string>& tail : {std::vector<std::string>{"add", "Site", "http://site.example"},
                                                 std::vector<std::string>{"mission", "1"},
                                                 std::vector<std::string>{"crawl", "http://127.0.0.1/"}}) {
      std::vector<std::string> args = {"--db", c.value};
      args.insert(args.end(), tail.begin(), tail.end());
      const Outcome o = run(args);
      EXPECT_EQ(o.status, 1) << c.value << " " << tail[0];
      EXPECT_EQ(o.out, "");
      EXPECT_EQ(o.err, c.error);
    }
  }
  // Nothing was written anywhere, not even the default database.
  EXPECT_FALSE(fs::exists(dir_.path() / "home"));
}

// The other names SQLite gives a database that lives in memory or in a
// temporary file: refused when the store opens, with the text of ":memory:",
// and nothing is shown as done; a "file:" name of a real file keeps its rows.
TEST_F(SafeText, DatabaseUriNamesThatKeepNothingAreRefused) {
  const std::string refusal =
      "vantorix: --db : \u00ab :memory: \u00bb est une base en m\u00e9moire, rien n'y serait conserv\u00e9 ; "
      "indiquez un fichier\n";
  for (const std::string value : {"file::memory:", "file:x?mode=memory", "file:", "file:x.db?vfs=memdb",
                                   "file::memory:?cache=shared"}) {
    for (const std::vector<std::string>& tail : {std::vector<std::string>{"add", "Site", "http://site.example"},
                                                 std::vector<std::string>{"diff", "1"},
                                                 std::vector<std::string>{"mission", "1"}}) {
      SCOPED_TRACE(value + " " + tail[0]);
      std::vector<std::string> args = {"--db", value};
      args.insert(args.end(), tail.begin(), tail.end());
      const Outcome o = run(args);
      EXPECT_EQ(o.status, 1);
      EXPECT_EQ(o.out, "");
      EXPECT_EQ(o.err, refusal);
    }
  }
  // Nothing was written in the working folder or in the default database.
  for (const auto& e : fs::directory_iterator(dir_.path())) EXPECT_EQ(e.path().filename(), "home");
  EXPECT_FALSE(fs::exists(dir_.path() / "home" / ".local"));

  const std::string uri = "file:" + db();
  const Outcome added = run({"--db", uri, "add", "Site", "http://site.example"});
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(added.out, "site 1  Site  http://site.example\n");
  const Outcome again = run({"--db", uri, "add", "Autre", "http://site.example"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "vantorix: database: UNIQUE constraint failed: sites.origin\n");
  EXPECT_TRUE(fs::exists(db()));
}

// An existing database where nothing can be written: the open succeeds and
// the first write, in the schema step, fails; the error names the file.
TEST_F(SafeText, DatabaseThatCannotBeWrittenIsNamed) {
  const fs::path folder = dir_.path() / "ro";
  fs::create_directories(folder);
  const std::string db_path = (folder / "base.db").string();
  const auto read_only = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                         fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
  const bool root = ::geteuid() == 0;
  const bool can_unshare = root && run_command("unshare", {"-m", "true"}, dir_.path()).status == 0;
  const bool can_setpriv = root && run_command("bash", {"-c", "command -v setpriv"}, dir_.path()).status == 0;

  // On a read-only file system (a mount of its own), the file opens for
  // reading only.
  if (can_unshare) {
    const std::string script =
        "mount -t tmpfs tmpfs \"$D\" && \"$VX\" --db \"$D/base.db\" add S http://site.example > /dev/null && "
        "mount -o remount,ro \"$D\" && exec \"$VX\" --db \"$D/base.db\" add T http://other.example";
    const Outcome o = run_command("unshare", {"-m", "bash", "-c", script}, dir_.path(), dir_.path() / "home",
                                  {"VX=" + program_path(), "D=" + folder.string()});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "vantorix: database: unable to open database file: " + db_path + "\n");
  }

  // In a folder its user may not write in, the file opens for writing but
  // its journal cannot be made. The superuser writes anywhere: the program
  // then runs as nobody.
  if (root && !can_setpriv) GTEST_SKIP() << "setpriv is not installed";
  ASSERT_EQ(run({"--db", db_path, "add", "S", "http://site.example"}).status, 0);
  fs::permissions(db_path, fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
  fs::permissions(dir_.path(), read_only | fs::perms::owner_write);
  fs::permissions(folder, read_only);
  const std::vector<std::string> args = {"--db", db_path, "add", "T", "http://other.example"};
  Outcome o;
  if (root) {
    std::vector<std::string> as_nobody = {"--reuid=65534", "--regid=65534", "--clear-groups", program_path()};
    as_nobody.insert(as_nobody.end(), args.begin(), args.end());
    o = run_command("setpriv", as_nobody, dir_.path(), dir_.path() / "home");
  } else {
    o = run(args);
  }
  fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "vantorix: database: attempt to write a readonly database: " + db_path + "\n");
}

}  // namespace
