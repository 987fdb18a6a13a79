/*
 * Checks how sites are stored in and read back from a real SQLite file, using the fresh database
 * that the fixture opens for each test. Sites go in through insert_site, and the Site it returns
 * is compared with what the other readers or a direct SELECT find. To put other content in a
 * column, a test overwrites it with its own UPDATE and reads the row again. The JSON test at the
 * end needs no database.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "records/json_write.hpp"
#include "store/sites.hpp"
#include "store_fixture.hpp"

namespace vx {
namespace {

using testing::StoreTest;

// Reads the column's raw text without the store's own parsing, so that a test can compare exact
// bytes. The id must name a stored site, because the row is used without a further check.
std::string stored_important(Store& store, std::int64_t id) {
  auto st = Statement::prepare(store, "SELECT important_json FROM sites WHERE id=?1");
  EXPECT_TRUE(st.ok() && st->bind_all(id).ok());
  auto row = st->step();
  EXPECT_TRUE(row.ok() && *row);
  return *st->column_text(0);
}

TEST_F(StoreTest, InsertSiteTrimsTrailingSlashesAndReadsBack) {
  auto site = insert_site(store_, "Exemple", "https://example.org///", {"/tarifs", "https://example.org/a\"b"});
  ASSERT_TRUE(site.ok()) << site.error().text();
  EXPECT_EQ(site->origin, "https://example.org");
  EXPECT_EQ(site->name, "Exemple");
  EXPECT_EQ(site->important, (std::vector<std::string>{"/tarifs", "https://example.org/a\"b"}));
  // insert_site is given no time, so only the shape is checked: a value such as
  // 2026-03-01T09:05:00Z has 20 characters.
  EXPECT_EQ(site->created_at.size(), 20u);
  EXPECT_EQ(site->created_at.back(), 'Z');
  EXPECT_EQ(stored_important(store_, site->id), R"(["/tarifs","https://example.org/a\"b"])");

  // The lookup trims its argument as the insert does, so each of these forms finds the one stored
  // row.
  for (const char* form : {"https://example.org", "https://example.org/", "https://example.org///"}) {
    auto found = find_site_by_origin(store_, form);
    ASSERT_TRUE(found.ok()) << form;
    ASSERT_TRUE(found->has_value()) << form;
    EXPECT_EQ(**found, *site);
  }
  auto missing = find_site_by_origin(store_, "https://EXAMPLE.org");  // no case folding
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->has_value());
}

TEST_F(StoreTest, OriginOfSlashesOnlyAndEmptyImportantList) {
  auto site = insert_site(store_, "x", "///", {});
  ASSERT_TRUE(site.ok());
  // Trimming takes away all three slashes, and the empty origin that is left is still accepted and
  // stored.
  EXPECT_EQ(site->origin, "");
  EXPECT_TRUE(site->important.empty());
  EXPECT_EQ(stored_important(store_, site->id), "[]");
}

TEST_F(StoreTest, DuplicateOriginIsRefusedAndLeavesNoRow) {
  ASSERT_TRUE(insert_site(store_, "A", "https://example.org", {}).ok());
  // The trailing slash is trimmed before the insert, so this origin collides with the first one.
  auto dup = insert_site(store_, "B", "https://example.org/", {});
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.error().kind(), ErrorKind::Database);
  EXPECT_EQ(dup.error().text(), "database: UNIQUE constraint failed: sites.origin");
  // This is SQLite's extended result code; the plain SQLITE_CONSTRAINT would not tell a duplicate
  // from other broken constraints.
  EXPECT_EQ(dup.error().database_error().code, SQLITE_CONSTRAINT_UNIQUE);
  EXPECT_TRUE(is_duplicate_origin(dup.error()));
  // A site that is not found gives an error of kind Message, which carries no constraint code and
  // must not pass for a duplicate.
  EXPECT_FALSE(is_duplicate_origin(get_site(store_, 42).error()));
  EXPECT_EQ(list_sites(store_)->size(), 1u);
}

TEST_F(StoreTest, ImportantPagesAreReadLeniently) {
  struct Case {
    const char* stored;
    std::vector<std::string> expected;
  };
  // Text that is not exactly one JSON array of strings reads as an empty list, and the site still
  // loads. One wrong element discards its valid neighbours too: ["/a", 3] gives nothing, not "/a".
  // White space around the array is accepted, a byte order mark is not.
  const Case cases[] = {
      {"not json", {}},
      {R"({"a":"b"})", {}},
      {R"(["/a", 3])", {}},
      {R"(["/a"] x)", {}},
      {R"([["/a"]])", {}},
      {R"([] [])", {}},
      {"[]", {}},
      {"\xEF\xBB\xBF[\"/a\"]", {}},
      {"", {}},
      {" \t\n[\"/a\",\"/b\"]\r\n ", {"/a", "/b"}},
      {R"(["\u00e9"])", {"\xC3\xA9"}},
  };
  auto site = insert_site(store_, "A", "https://a.example", {"/x"});
  ASSERT_TRUE(site.ok());
  for (const Case& c : cases) {
    auto st = Statement::prepare(store_, "UPDATE sites SET important_json=?1 WHERE id=?2");
    ASSERT_TRUE(st.ok());
    ASSERT_TRUE(st->bind_all(std::string_view(c.stored), site->id).ok());
    ASSERT_TRUE(st->run().ok());
    auto got = get_site(store_, site->id);
    ASSERT_TRUE(got.ok()) << c.stored;
    EXPECT_EQ(got->important, c.expected) << c.stored;
    EXPECT_EQ(got->name, "A");
    EXPECT_EQ(got->origin, "https://a.example");
  }
}

TEST_F(StoreTest, OtherSiteColumnsAreReadStrictly) {
  auto site = insert_site(store_, "A", "https://a.example", {});
  ASSERT_TRUE(site.ok());
  // X'41' is a blob holding the byte of "A". SQLite does not convert blobs to text on storing, so
  // the column type no longer matches.
  exec("UPDATE sites SET name=X'41' WHERE id=" + std::to_string(site->id));
  auto got = get_site(store_, site->id);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().kind(), ErrorKind::Database);
  // The index counts from zero in the SELECT: id is 0, name is 1.
  EXPECT_EQ(got.error().text(), "database: invalid column type Blob at index 1, name: name");
  auto all = list_sites(store_);
  // One unreadable row fails the whole list instead of being left out.
  EXPECT_FALSE(all.ok());
}

TEST_F(StoreTest, GetAndListSites) {
  auto none = get_site(store_, 42);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().kind(), ErrorKind::Message);
  EXPECT_EQ(none.error().text(), "site 42 introuvable");
  EXPECT_TRUE(list_sites(store_)->empty());

  auto a = insert_site(store_, "A", "https://a.example", {});
  auto b = insert_site(store_, "B", "https://b.example", {"/p"});
  ASSERT_TRUE(a.ok() && b.ok());
  auto all = list_sites(store_);
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(*all, (std::vector<Site>{*a, *b}));
  EXPECT_EQ(clone_site(*b), *b);
}

TEST(SiteJson, KeysInByteOrder) {
  Site s{7, "N\u00e9", "https://a.example", {"/a", "/b"}, "2026-03-01T09:05:00Z"};
  // Members are sorted by key, not by their order in Site, so "id" precedes "important" because d
  // sorts before m. The é is expected as its two raw UTF-8 bytes, in an ordinary literal since raw
  // strings do not process escapes.
  EXPECT_EQ(value_to_compact_json(site_json(s)),
            R"({"created_at":"2026-03-01T09:05:00Z","id":7,"important":["/a","/b"],"name":"N)"
            "\xC3\xA9"
            R"(","origin":"https://a.example"})");
}

}  // namespace
}  // namespace vx
