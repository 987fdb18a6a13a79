/*
 * Pins down how a store is opened and what its connection guarantees: the schema, the folders made
 * on the way, the names refused, the error texts, foreign keys, locking and transactions. Tests on
 * StoreTest use the fixture's open store_, while those named OpenStore open their own paths in a
 * temporary folder, so that they can close, reopen and inspect the files. The last test covers the
 * default location, which depends on environment variables of the whole process.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "store/paths.hpp"
#include "store/sites.hpp"
#include "store/snapshots.hpp"
#include "store/store.hpp"
#include "store/missions.hpp"
#include "store_fixture.hpp"

namespace vx {
namespace {

using testing::StoreTest;
using testing::TempDir;

// Gives the first column of the first row, so the query must return one. A value that cannot be
// read as text becomes "<not text>", which makes the caller's comparison fail with something
// visible.
std::string single_text(Store& store, const std::string& sql) {
  auto st = Statement::prepare(store, sql);
  EXPECT_TRUE(st.ok());
  // EXPECT_TRUE records the failure but carries on, so this return keeps the failed result from
  // being used.
  if (!st) return {};
  auto row = st->step();
  EXPECT_TRUE(row.ok() && *row);
  auto t = st->column_text(0);
  return t ? *t : std::string("<not text>");
}

TEST(StoreSchema, TextIsExact) {
  // CREATE TABLE IF NOT EXISTS leaves a table that already exists as it is, so an edit to this
  // text reaches new files only. The exact size makes even a change of white space show up.
  EXPECT_EQ(STORE_SCHEMA.size(), 1898u);
  EXPECT_TRUE(STORE_SCHEMA.starts_with("\n            PRAGMA journal_mode=WAL;\n            CREATE TABLE IF NOT EXISTS sites (\n"
                                       "                id INTEGER PRIMARY KEY AUTOINCREMENT,\n"));
  EXPECT_TRUE(STORE_SCHEMA.ends_with("                verify_result TEXT\n            );\n            "));
  // 43 lines, each ended by a line break, after the leading one.
  std::size_t breaks = 0;
  for (char c : STORE_SCHEMA) breaks += c == '\n';
  EXPECT_EQ(breaks, 44u);
}

TEST_F(StoreTest, SchemaTablesAreStoredWithTheirText) {
  // SQLite stores the statement as it was written, indentation included, but without IF NOT
  // EXISTS.
  EXPECT_EQ(single_text(store_, "SELECT sql FROM sqlite_master WHERE name='page_obs'"),
            "CREATE TABLE page_obs (\n"
            "                id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
            "                snapshot_id INTEGER NOT NULL,\n"
            "                url TEXT NOT NULL,\n"
            "                status INTEGER NOT NULL,\n"
            "                title TEXT NOT NULL DEFAULT '',\n"
            "                h1 TEXT NOT NULL DEFAULT '',\n"
            "                word_count INTEGER NOT NULL DEFAULT 0,\n"
            "                content_score INTEGER NOT NULL DEFAULT 0,\n"
            "                claims_json TEXT NOT NULL DEFAULT '[]',\n"
            "                FOREIGN KEY(snapshot_id) REFERENCES snapshots(id)\n"
            "            )");
  // Exactly the four tables (plus SQLite's sequence table), the unique index
  // of sites.origin, nothing else.
  auto st = Statement::prepare(store_, "SELECT type || ':' || name FROM sqlite_master ORDER BY name");
  // Sorting is by name without the type prefix, which is why the index stands between snapshots
  // and sqlite_sequence.
  ASSERT_TRUE(st.ok());
  std::vector<std::string> objects;
  while (true) {
    auto row = st->step();
    ASSERT_TRUE(row.ok());
    // step has three outcomes: an error, true for a row, and false once the rows are used up.
    if (!*row) break;
    objects.push_back(*st->column_text(0));
  }
  EXPECT_EQ(objects, (std::vector<std::string>{"table:missions", "table:page_obs", "table:sites", "table:snapshots",
                                               "index:sqlite_autoindex_sites_1", "table:sqlite_sequence"}));
  EXPECT_EQ(single_text(store_, "PRAGMA journal_mode"), "wal");
}

TEST(OpenStore, CreatesMissingFoldersAndKeepsRowsOnReopen) {
  TempDir dir;
  const std::string path = (dir.path() / "a" / "b" / "c" / "vantorix.db").string();
  {
    // The inner block closes this connection before the second open, so the row found later must
    // have come from the file.
    auto s = open_store(path);
    ASSERT_TRUE(s.ok()) << s.error().text();
    ASSERT_TRUE(insert_site(*s, "Site", "https://example.org", {}).ok());
  }
  EXPECT_TRUE(std::filesystem::exists(path));
  auto again = open_store(path);
  ASSERT_TRUE(again.ok()) << again.error().text();
  auto sites = list_sites(*again);
  ASSERT_TRUE(sites.ok());
  ASSERT_EQ(sites->size(), 1u);
  EXPECT_EQ((*sites)[0].origin, "https://example.org");
  // Checked while the second connection is still open, because SQLite normally removes the -wal
  // file when the last connection closes.
  EXPECT_TRUE(std::filesystem::exists(path + "-wal"));
}

TEST(OpenStore, FileThatIsNotADatabaseIsLeftAlone) {
  TempDir dir;
  const std::string path = dir.file("notes.db");
  // The file must not be empty: SQLite takes an empty file for a new database and would accept it.
  const std::string content(4096, 'x');
  std::ofstream(path, std::ios::binary) << content;
  auto s = open_store(path);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().kind(), ErrorKind::Database);
  EXPECT_EQ(s.error().text(), "database: file is not a database");
  EXPECT_EQ(s.error().database_error().code, SQLITE_NOTADB);
  std::ifstream in(path, std::ios::binary);
  const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(after, content);
}

TEST(OpenStore, UnopenablePathNamesThePath) {
  TempDir dir;
  const std::string blocker = dir.file("plain-file");
  std::ofstream(blocker) << "x";
  const std::string path = blocker + "/sub/vantorix.db";  // a folder cannot be made under a file
  auto s = open_store(path);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().kind(), ErrorKind::Database);
  EXPECT_EQ(s.error().text(), "database: unable to open database file: " + path);
}

TEST(OpenStore, PathWithNulIsRefusedWithoutTouchingTheCutPath) {
  TempDir dir;
  const std::string cut = dir.file("cut.db");
  std::string path = cut;
  // Added with push_back because appending the literal "\0" would add nothing: as a C string it is
  // empty.
  path.push_back('\0');
  path += "/more.db";
  auto s = open_store(path);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().kind(), ErrorKind::Database);
  // SQLite takes the name as a C string, which ends at the first NUL, so passing this path on
  // would have created cut.db.
  EXPECT_FALSE(std::filesystem::exists(cut));
}

TEST_F(StoreTest, ForeignKeysAreEnforcedForSnapshotsAndPagesOnly) {
  auto snap = save_snapshot(store_, 999, testing::sample_report(), {});
  ASSERT_FALSE(snap.ok());
  EXPECT_EQ(snap.error().text(), "database: FOREIGN KEY constraint failed");
  // This is the extended result code, which names the kind of constraint; the plain
  // SQLITE_CONSTRAINT would not.
  EXPECT_EQ(snap.error().database_error().code, SQLITE_CONSTRAINT_FOREIGNKEY);
  // missions has no foreign key: stored as given.
  auto m = insert_mission(store_, NewMission{999, 12345, "t", "b", "{}"});
  ASSERT_TRUE(m.ok()) << m.error().text();
  // No pragma was issued: the enforcement comes from the connection setting.
  EXPECT_EQ(single_text(store_, "SELECT CAST(foreign_keys AS TEXT) FROM pragma_foreign_keys"), "1");
}

TEST_F(StoreTest, IdsAreNeverReused) {
  auto a = insert_site(store_, "A", "https://a.example", {});
  ASSERT_TRUE(a.ok());
  // This removes the highest id in the table. AUTOINCREMENT remembers it in sqlite_sequence;
  // without that, the emptied table would hand out the same id again.
  exec("DELETE FROM sites WHERE id=" + std::to_string(a->id));
  auto b = insert_site(store_, "B", "https://b.example", {});
  ASSERT_TRUE(b.ok());
  EXPECT_GT(b->id, a->id);
}

TEST_F(StoreTest, LockHeldBeyondTheBusyTimeoutIsReported) {
  // Takes the write lock at once, before anything is written, and holds it until the ROLLBACK at
  // the end.
  exec("BEGIN IMMEDIATE");
  // Opening needs no write lock once the tables exist.
  const auto start = std::chrono::steady_clock::now();
  auto other = open_store(db_path());
  ASSERT_TRUE(other.ok()) << other.error().text();
  // Waiting for the lock would take the whole busy timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(BUSY_TIMEOUT_MS));
  // The timeout belongs to one connection, so this shortens the wait of the second one only.
  ASSERT_TRUE(sqlite3_busy_timeout(other->handle(), 50) == SQLITE_OK);  // keep the test short
  auto r = insert_site(*other, "B", "https://b.example", {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "database: database is locked");
  exec("ROLLBACK");
}

TEST(OpenStore, UriNameIsOpenedBySqliteWithoutMakingFolders) {
  TempDir dir;
  const std::string file = dir.file("uri.db");
  // Read as a plain path, the "file:" name is relative and starts with a folder called "file:".
  // This is where folders would appear if open_store made them from the raw name.
  const std::filesystem::path stray = std::filesystem::path("file:" + dir.path().string());
  auto s = open_store("file:" + file + "?cache=private");
  ASSERT_TRUE(s.ok()) << s.error().text();
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_FALSE(std::filesystem::exists(stray));
}

TEST(OpenStore, DatabasesThatKeepNothingAreRefusedHoweverNamed) {
  TempDir dir;
  const test::InFolder here(dir.path());  // relative names would land here
  // Each of these names leads SQLite to a database that is gone after closing: an empty name,
  // :memory: in its several spellings, mode=memory, a URI with an empty path, or the memdb VFS.
  for (const std::string name : {"", ":memory:", "file::memory:", "file::memory:?cache=shared", "file:x?mode=memory",
                                  "file:x.db?mode=memory&cache=shared", "file:", "file:?mode=rwc",
                                  "file:/x.db?vfs=memdb", "file:y.db?vfs=memdb"}) {
    SCOPED_TRACE(name);
    auto s = open_store(name);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().kind(), ErrorKind::Message);
    EXPECT_EQ(s.error().text(), NOTHING_KEPT_REFUSAL);
  }
  // The refusal must come before a file is made; otherwise a name such as file:y.db could leave
  // something in this folder.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  // A "file:" name of a real file is kept.
  for (const std::string& name : std::vector<std::string>{"file:kept.db", "file:" + dir.file("abs.db") + "?mode=rwc"}) {
    SCOPED_TRACE(name);
    {
      auto s = open_store(name);
      ASSERT_TRUE(s.ok()) << s.error().text();
      ASSERT_TRUE(insert_site(*s, "Gardé", "https://kept.example", {}).ok());
    }
    // The first connection is closed by now, so finding the site again shows that the name leads
    // to a lasting file.
    auto again = open_store(name);
    ASSERT_TRUE(again.ok()) << again.error().text();
    EXPECT_EQ(list_sites(*again)->size(), 1u);
  }
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "kept.db"));
}

TEST_F(StoreTest, TransactionRollsBackUnlessCommitted) {
  {
    // insert_site joins the open transaction. Leaving the block without commit destroys tx, which
    // rolls the insert back.
    auto tx = Transaction::begin_immediate(store_);
    ASSERT_TRUE(tx.ok()) << tx.error().text();
    ASSERT_TRUE(insert_site(store_, "A", "https://a.example", {}).ok());
  }
  EXPECT_TRUE(list_sites(store_)->empty());
  {
    auto tx = Transaction::begin_immediate(store_);
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE(insert_site(store_, "A", "https://a.example", {}).ok());
    // After a commit the destructor of tx must undo nothing, so the row is still there below.
    ASSERT_TRUE(tx->commit().ok());
  }
  EXPECT_EQ(list_sites(store_)->size(), 1u);
}

TEST(StorePaths, DefaultLocationFollowsTheDataFolder) {
  EXPECT_EQ(db_path_under(std::filesystem::path("/data")), std::filesystem::path("/data/quelvian/vantorix/vantorix.db"));
  EXPECT_EQ(db_path_under(std::nullopt), std::filesystem::path("./quelvian/vantorix/vantorix.db"));

  const char* old_xdg = std::getenv("XDG_DATA_HOME");
  const char* old_home = std::getenv("HOME");
  // The values are copied because setenv may invalidate what getenv returned. The old pointers
  // later tell only whether a variable was set.
  const std::string saved_xdg = old_xdg ? old_xdg : "";
  const std::string saved_home = old_home ? old_home : "";

  setenv("XDG_DATA_HOME", "/xdg", 1);
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(default_db_path(), std::filesystem::path("/xdg/quelvian/vantorix/vantorix.db"));
  EXPECT_EQ(reports_dir(), std::filesystem::path("/xdg/quelvian/vantorix/reports"));
  // A relative XDG_DATA_HOME is ignored, so the path falls back to .local/share under HOME.
  setenv("XDG_DATA_HOME", "relative/ignored", 1);
  EXPECT_EQ(default_db_path(), std::filesystem::path("/home/u/.local/share/quelvian/vantorix/vantorix.db"));
  unsetenv("XDG_DATA_HOME");
  unsetenv("HOME");
  EXPECT_EQ(default_db_path(), std::filesystem::path("./quelvian/vantorix/vantorix.db"));
  EXPECT_EQ(reports_dir(), std::filesystem::path("./quelvian/vantorix/reports"));

  // A variable that was not set before stays unset, as it was removed above. The checks use
  // EXPECT, which does not return early, so this restoring code is reached even when one fails.
  if (old_xdg) setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1);
  if (old_home) setenv("HOME", saved_home.c_str(), 1);
}

}  // namespace
}  // namespace vx
