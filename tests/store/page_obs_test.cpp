/*
 * Covers page observations: writing them under a snapshot, reading them back for one snapshot or
 * several, and the JSON text that holds their claims. PageObsTest prepares a site and an empty
 * snapshot, and its tests add pages with insert_page_obs or alter stored values with raw SQL
 * before loading. The ClaimsJson test works on text alone and shows which inputs give claims and
 * which give an empty list.
 */
#include <gtest/gtest.h>

#include "store/page_obs.hpp"
#include "store/sites.hpp"
#include "store/snapshots.hpp"
#include "store_fixture.hpp"

namespace vx {
namespace {

class PageObsTest : public testing::StoreTest {
 protected:
  // The base SetUp must run first, as store_ is used right after it. The site comes before the
  // snapshot and the snapshot before its pages, because foreign keys are enforced.
  void SetUp() override {
    StoreTest::SetUp();
    auto s = insert_site(store_, "Site", "https://example.org", {});
    ASSERT_TRUE(s.ok());
    auto snap = save_snapshot(store_, s->id, testing::sample_report(), {});
    ASSERT_TRUE(snap.ok());
    snapshot_ = *snap;
  }
  // Reads the raw claims text of the page inserted last, past the JSON reader, so the table must
  // hold at least one page.
  std::string stored_claims() {
    auto st = Statement::prepare(store_, "SELECT claims_json FROM page_obs ORDER BY id DESC LIMIT 1");
    EXPECT_TRUE(st.ok() && *st->step());
    return *st->column_text(0);
  }
  std::int64_t snapshot_ = 0;
};

TEST_F(PageObsTest, PagesComeBackInInsertionOrderWithEscapedClaims) {
  PageObs home{"https://example.org", 200, "Accueil", "Bienvenue", 500, 71,
               {Claim{"product:vx", "2.1", "dit \"2.1\"\nici \x01", "https://example.org"}}};
  PageObs empty{"https://example.org/vide", 0, "", "", 0, 0, {}};
  PageObs pricing{"https://example.org/tarifs", 200, "Tarifs", "Prix", 120, -5, {}};
  for (const PageObs* p : {&home, &empty, &pricing}) ASSERT_TRUE(insert_page_obs(store_, snapshot_, *p).ok());
  // The last page inserted is pricing, which has no claims; they are stored as an empty array, not
  // as NULL.
  EXPECT_EQ(stored_claims(), "[]");

  auto got = load_page_obs(store_, snapshot_);
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_EQ(*got, (std::vector<PageObs>{home, empty, pricing}));

  // The first page's claims as stored: compact, escaped, members in order.
  auto st = Statement::prepare(store_, "SELECT claims_json, title, h1 FROM page_obs ORDER BY id LIMIT 2");
  ASSERT_TRUE(st.ok() && *st->step());
  EXPECT_EQ(*st->column_text(0),
            R"([{"key":"product:vx","value":"2.1","excerpt":"dit \"2.1\"\nici \u0001","source_url":"https://example.org"}])");
  ASSERT_TRUE(*st->step());
  EXPECT_EQ(*st->column_text(1), "");  // empty texts, not NULL
  EXPECT_EQ(*st->column_text(2), "");

  // An unknown snapshot gives an empty list and no error.
  EXPECT_TRUE(load_page_obs(store_, snapshot_ + 50)->empty());
}

TEST_F(PageObsTest, SeveralSnapshotsInOneReadMatchOneByOne) {
  auto second = save_snapshot(store_, 1, testing::sample_report(), {});
  ASSERT_TRUE(second.ok());
  // Interleaved insertions, a repeated URL, and a snapshot without pages.
  auto third = save_snapshot(store_, 1, testing::sample_report(), {});
  ASSERT_TRUE(third.ok());
  for (int i = 0; i < 4; ++i) {
    // Pages 0 and 2 go to snapshot_, pages 1 and 3 to the second one. With i % 3 the URLs are p0,
    // p1, p2, p0, so both snapshots hold a page p0 that must not be mixed up.
    const std::int64_t target = i % 2 == 0 ? snapshot_ : *second;
    PageObs p{"https://example.org/p" + std::to_string(i % 3), static_cast<std::uint16_t>(200 + i), "T", "", i, i,
              {Claim{"k", std::to_string(i), "e", "s"}}};
    ASSERT_TRUE(insert_page_obs(store_, target, p).ok());
  }
  // The ids are out of order on purpose, and the last one belongs to no snapshot.
  const std::vector<std::int64_t> ids = {*second, *third, snapshot_, snapshot_ + 90};
  auto many = load_page_obs_of(store_, ids);
  ASSERT_TRUE(many.ok()) << many.error().text();
  // Every id asked for gets an entry, even the snapshot without pages and the unknown one, so a
  // caller can use at() without checking first.
  ASSERT_EQ(many->size(), 4u);
  for (std::int64_t id : ids) {
    auto one = load_page_obs(store_, id);
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(many->at(id), *one) << id;
  }
  EXPECT_EQ(many->at(snapshot_).size(), 2u);
  EXPECT_TRUE(many->at(*third).empty());
  EXPECT_TRUE(load_page_obs_of(store_, {})->empty());
}

TEST_F(PageObsTest, UnknownSnapshotIsRefused) {
  auto r = insert_page_obs(store_, snapshot_ + 1, PageObs{"u", 200, "", "", 0, 0, {}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "database: FOREIGN KEY constraint failed");
}

TEST(ClaimsJson, LenientReading) {
  const Claim full{"k", "v", "e", "s"};
  struct Case {
    std::string text;
    std::vector<Claim> expected;
  };
  // A claim may be an object with its members in any order, or an array of exactly four strings in
  // the order key, value, excerpt, source_url.
  const Case cases[] = {
      {"[]", {}},
      {R"({"key":"k","value":"v","excerpt":"e","source_url":"s"})", {}},  // an object, not a list
      {R"([{"key":"k","value":"v","excerpt":"e","source_url":"s"}])", {full}},
      {" \n\t[ {\"source_url\":\"s\",\"excerpt\":\"e\",\"value\":\"v\",\"key\":\"k\"} ]\r\n", {full}},
      {R"([["k","v","e","s"]])", {full}},
      // Extra members are read and ignored, whatever their value.
      {R"([{"key":"k","extra":{"a":[1,{"b":null}],"c":true},"value":"v","n":1.5,"excerpt":"e","source_url":"s","z":[]}])",
       {full}},
      // One faulty claim drops the whole list.
      {R"([{"key":"k","value":"v","excerpt":"e","source_url":"s"},{"key":"k","value":"v","excerpt":"e"},)"
       R"({"key":"k","value":"v","excerpt":"e","source_url":"s"}])",
       {}},
      {R"([{"key":"k","key":"k","value":"v","excerpt":"e","source_url":"s"}])", {}},  // a member twice
      {R"([{"key":1,"value":"v","excerpt":"e","source_url":"s"}])", {}},
      {R"([["k","v","e"]])", {}},
      {R"([["k","v","e","s","t"]])", {}},
      {R"([["k","v","e",null]])", {}},
      {R"(["k"])", {}},
      {R"([{"key":"k","value":"v","excerpt":"e","source_url":"s"}] [])", {}},  // trailing text
      {R"([{"key":"k","value":"v","excerpt":"e","source_url":"s"},])", {}},    // trailing comma
      {"\xEF\xBB\xBF[]", {}},
      {"", {}},
      {"null", {}},
  };
  // Unreadable text and a real empty array both give an empty list, so a caller cannot tell them
  // apart from the result.
  for (const Case& c : cases) EXPECT_EQ(claims_from_json(c.text), c.expected) << c.text;

  // The second claim takes a backslash, a non-ASCII letter, control characters and an empty text
  // through writing and reading.
  const std::vector<Claim> round{full, Claim{"a\\b", "\xC3\xA9/", "\t\r\b\f", ""}};
  EXPECT_EQ(claims_from_json(claims_to_json(round)), round);
}

TEST_F(PageObsTest, StoredValuesReadBackAsThePartSays) {
  ASSERT_TRUE(insert_page_obs(store_, snapshot_, PageObs{"u", 200, "", "", 0, 0, {}}).ok());
  // claims_json that cannot be read: the row is kept with no claims.
  exec("UPDATE page_obs SET claims_json='{\"oops\"' WHERE snapshot_id=" + std::to_string(snapshot_));
  auto r = load_page_obs(store_, snapshot_);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->size(), 1u);
  EXPECT_TRUE((*r)[0].claims.empty());

  // Only the low 16 bits of the status are kept.
  exec("UPDATE page_obs SET status=65536 + 301");
  // 65536 + 301 is 65837, whose low 16 bits are 301.
  r = load_page_obs(store_, snapshot_);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)[0].status, 301);

  exec("UPDATE page_obs SET content_score=4294967296");
  // Unlike the status, the score is not cut down: 4294967296 is 2^32, its low 32 bits are 0, and
  // the load fails instead of giving 0.
  r = load_page_obs(store_, snapshot_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), ErrorKind::Database);

  exec("UPDATE page_obs SET content_score=1, title=X'00'");
  // The score is set back to 1 in the same update, so that the title is what fails. The index in
  // the message counts from zero, so 2 is the third column read.
  r = load_page_obs(store_, snapshot_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "database: invalid column type Blob at index 2, name: title");
}

}  // namespace
}  // namespace vx
