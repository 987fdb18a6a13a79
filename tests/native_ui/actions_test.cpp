// The window's synchronous actions on a real database file: the new-site
// form, "Dossier" and "Créer missions".

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "native_ui/actions.hpp"
#include "support/db_fixture.hpp"
#include "support/site_fields.hpp"
#include "store/missions.hpp"
#include "store/sites.hpp"
#include "store/store.hpp"

namespace vx::native_ui {
namespace {

using testing_product::DbTest;
using testing_product::page;
using testing_product::TempDir;

// The text is split at commas, each piece is trimmed and empty pieces are dropped. Order,
// duplicates and blanks inside a piece are kept, and trimming covers Unicode blanks such as U+00A0
// and U+2003.
TEST(ImportantPages, Parsing) {
  using V = std::vector<std::string>;
  const std::pair<const char*, V> cases[] = {
      {"/llms.txt, /versions", V{"/llms.txt", "/versions"}},
      {"", V{}},
      {" , ,, ", V{}},
      {",a,,  b  ,c,", V{"a", "b", "c"}},
      {"a,a", V{"a", "a"}},
      {"\u00a0/tarifs\u2003,\t/prix\n", V{"/tarifs", "/prix"}},
      {"une page, deux mots", V{"une page", "deux mots"}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_important_pages(text), expected) << text;
}

// The fixture's store_ and the app work on the same database file, so a test can prepare rows
// through one and check in the file what an action did through the other.
class ActionsTest : public DbTest {
 protected:
  // The base part runs first because the app state is built from db_path_.
  void SetUp() override {
    DbTest::SetUp();
    app_ = create_app_state(db_path_);
  }

  // Read from the database, not from app_.portfolio. A failed read fails the test and gives an
  // empty list, so the caller can go on.
  std::vector<Site> sites() {
    auto s = list_sites(store_);
    EXPECT_TRUE(s.ok());
    return s.ok() ? *s : std::vector<Site>{};
  }

  // The toast is optional: when none is shown, the text comparison fails too.
  void expect_notice(const std::string& text, float secs) {
    EXPECT_EQ(app_.toast, text);
    EXPECT_FLOAT_EQ(app_.toast_secs, secs);
  }

  // A site whose two snapshots differ in one title: one mission to create.
  std::int64_t changed_site() {
    // Same address and status a day apart, only the title going from "Avant" to "Après".
    const auto id = add_site("Chang\u00e9", "https://change.test");
    save(id, {page("https://change.test/", 200, "Avant")}, "2026-03-01T10:00:00Z");
    save(id, {page("https://change.test/", 200, "Apr\u00e8s")}, "2026-03-02T10:00:00Z");
    return id;
  }

  NativeApp app_;
};

TEST_F(ActionsTest, SaveNewSiteTwiceWithTheInitialTexts) {
  app_.view = View::NewSite;
  // No field is filled in first: the form's texts are those create_app_state put there.
  save_new_site(app_);
  expect_notice("Quelvian enregistr\u00e9", 3.0f);
  EXPECT_EQ(app_.view, View::Sites);
  // The new row is visible at once, so a successful save also reloads the portfolio.
  ASSERT_EQ(app_.portfolio.rows.size(), 1u);
  EXPECT_EQ(app_.portfolio.rows[0].site.origin, "https://www.quelvian.com");
  EXPECT_EQ(app_.portfolio.rows[0].site.important, (std::vector<std::string>{"/llms.txt", "/versions"}));
  // The texts stay.
  EXPECT_EQ(app_.new_name, "Quelvian");
  EXPECT_EQ(app_.new_important, "/llms.txt, /versions");

  app_.view = View::NewSite;
  // The form still holds the same texts, so this save meets the site just stored. The refusal
  // keeps the form open, where a success would go to the site list.
  save_new_site(app_);
  expect_notice("Ce site est d\u00e9j\u00e0 dans le portefeuille.", 3.0f);
  EXPECT_EQ(app_.view, View::NewSite);
  EXPECT_EQ(sites().size(), 1u);
}

TEST_F(ActionsTest, BlankFieldsAreRefusedBeforeTheDatabase) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "https://a.test"}, {"  \u00a0", "https://a.test"}, {"Nom", ""}, {"Nom", "\t \u3000"}};
  for (const auto& [name, origin] : cases) {
    // Cleared on each round, or the previous round's identical text would satisfy the check.
    app_.toast.reset();
    app_.new_name = name;
    app_.new_origin = origin;
    app_.view = View::NewSite;
    save_new_site(app_);
    expect_notice("Nom et URL sont requis.", 3.0f);
    EXPECT_EQ(app_.view, View::NewSite);
  }
  EXPECT_TRUE(sites().empty());
  // Not even opened: a missing database file stays missing.
  app_.db_path = dir_.path() / "absent.db";
  // The form still holds the last case, whose origin is only blanks, so the refusal comes before
  // any attempt to open the file.
  save_new_site(app_);
  EXPECT_FALSE(std::filesystem::exists(app_.db_path));
}

TEST_F(ActionsTest, TextsAreStoredAsTyped) {
  app_.new_name = " Mon site";
  app_.new_origin = "https://mon.test";
  app_.new_important = ",a, b ,,";
  save_new_site(app_);
  // The name keeps its leading space both in the notice and in the stored row. Only the important
  // pages are trimmed, so ",a, b ,," is stored as "a" and "b".
  expect_notice(" Mon site enregistr\u00e9", 3.0f);
  const auto s = sites();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].name, " Mon site");
  EXPECT_EQ(s[0].important, (std::vector<std::string>{"a", "b"}));
}

// The form on each case of the shared table of field limits, its important
// pages typed with blanks around them (trimmed before they are counted): a
// refusal shows its text for 4 s, stores nothing and leaves the form as typed.
TEST_F(ActionsTest, SiteFieldLimits) {
  for (const test::SiteFieldsCase& c : test::site_fields_cases()) {
    SCOPED_TRACE(c.label);
    // Each case has a database of its own, so a site stored by one case cannot make the next a
    // duplicate.
    test::SiteFieldsDatabase db(c);
    std::string typed_important;
    // Pages "/a" and "/b" are typed as "  /a ,  /b ,". The last comma leaves an empty piece, which
    // parsing drops.
    for (const std::string& page : c.important) typed_important += "  " + page + " ,";
    app_.db_path = db.path();
    app_.new_name = c.name;
    app_.new_origin = c.origin;
    app_.new_important = typed_important;
    app_.view = View::NewSite;

    save_new_site(app_);
    if (c.error) {
      expect_notice(*c.error, NOTICE_ERROR_SECS);
      EXPECT_EQ(app_.view, View::NewSite);
    } else {
      expect_notice(c.name + " enregistr\u00e9", NOTICE_CONFIRM_SECS);
      EXPECT_EQ(app_.view, View::Sites);
    }
    // The three texts stay as typed after a success as well as after a refusal.
    EXPECT_EQ(app_.new_name, c.name);
    EXPECT_EQ(app_.new_origin, c.origin);
    EXPECT_EQ(app_.new_important, typed_important);
    db.expect_outcome(c);
  }
}

TEST_F(ActionsTest, OriginDifferingByTrailingSlashesIsAlreadyThere) {
  add_site("Un", "https://un.test");
  app_.new_name = "Autre";
  // Trailing slashes do not count when origins are compared, so this is the site added above in
  // spite of its other name.
  app_.new_origin = "https://un.test//";
  save_new_site(app_);
  expect_notice("Ce site est d\u00e9j\u00e0 dans le portefeuille.", 3.0f);
  EXPECT_EQ(sites().size(), 1u);
}

TEST_F(ActionsTest, StoreThatCannotOpenShowsItsErrorForFourSeconds) {
  std::ofstream(dir_.path() / "file") << "x";
  // The parent of this path is a regular file, so no database can be opened or created there.
  app_.db_path = dir_.path() / "file" / "vantorix.db";
  save_new_site(app_);
  ASSERT_TRUE(app_.toast.has_value());
  EXPECT_FALSE(app_.toast->empty());
  EXPECT_FLOAT_EQ(app_.toast_secs, 4.0f);
  // Neither action reached its change of view: the app is still on the one it started with.
  EXPECT_EQ(app_.view, View::Todo);

  // Cleared so that the second action has to show an error of its own.
  app_.toast.reset();
  create_missions_action(app_, 1, false);
  ASSERT_TRUE(app_.toast.has_value());
  EXPECT_FLOAT_EQ(app_.toast_secs, 4.0f);
  EXPECT_EQ(app_.view, View::Todo);
}

TEST_F(ActionsTest, InsertionFailureShowsItsErrorForFourSeconds) {
  // The trigger lets the store open and read as usual and makes only the insertion fail. Its
  // message must come through in the notice.
  exec("CREATE TRIGGER refuse_sites BEFORE INSERT ON sites BEGIN SELECT RAISE(ABORT, 'refus du test'); END");
  save_new_site(app_);
  ASSERT_TRUE(app_.toast.has_value());
  EXPECT_NE(app_.toast->find("refus du test"), std::string::npos);
  EXPECT_FLOAT_EQ(app_.toast_secs, 4.0f);
  EXPECT_EQ(app_.view, View::Todo);
}

TEST_F(ActionsTest, DossierReplacesOrKeepsThePrevious) {
  const auto a = add_site("A", "https://a.test");
  const auto b = add_site("B", "https://b.test");
  open_dossier(app_, a);
  ASSERT_TRUE(app_.dossier.has_value());
  EXPECT_EQ(app_.dossier->site_name, "A");
  EXPECT_FALSE(app_.toast.has_value());
  open_dossier(app_, b);
  EXPECT_EQ(app_.dossier->site_id, b);
  // No site has this id. The error is shown and the dossier of B stays open.
  open_dossier(app_, 404);
  expect_notice("site 404 introuvable", 4.0f);
  ASSERT_TRUE(app_.dossier.has_value());
  EXPECT_EQ(app_.dossier->site_id, b);
}

TEST_F(ActionsTest, CreateMissionsFromTheCardAndFromTheDossier) {
  const auto id = changed_site();
  open_dossier(app_, id);
  // The last argument tells where the action was started: false from the card, true from the
  // dossier window, which then closes on success.
  create_missions_action(app_, id, false);
  expect_notice("1 mission(s)", 3.0f);
  EXPECT_EQ(app_.view, View::Missions);
  EXPECT_EQ(app_.portfolio.missions.size(), 1u);
  EXPECT_TRUE(app_.dossier.has_value());  // the card leaves the dossier alone

  // Nothing new the second time; from the dossier window it closes.
  app_.view = View::Sites;
  // The change already has its mission, so the count is 0. That is still a success: the view
  // changes and the dossier closes.
  create_missions_action(app_, id, true);
  expect_notice("0 mission(s)", 3.0f);
  EXPECT_EQ(app_.view, View::Missions);
  EXPECT_FALSE(app_.dossier.has_value());
}

TEST_F(ActionsTest, CreateMissionsFailureChangesNothingElse) {
  const auto id = changed_site();
  // Reading the snapshots still works; the failure comes only when the mission is written.
  exec("CREATE TRIGGER refuse_missions BEFORE INSERT ON missions BEGIN SELECT RAISE(ABORT, 'refus'); END");
  open_dossier(app_, id);
  app_.view = View::Sites;
  const auto rows = app_.portfolio.rows.size();
  // Started as from the dossier window, which a success would close. After the failure the
  // dossier, the view and the rows must all be as before.
  create_missions_action(app_, id, true);
  ASSERT_TRUE(app_.toast.has_value());
  EXPECT_NE(app_.toast->find("refus"), std::string::npos);
  EXPECT_FLOAT_EQ(app_.toast_secs, 4.0f);
  EXPECT_EQ(app_.view, View::Sites);
  EXPECT_TRUE(app_.dossier.has_value());
  EXPECT_EQ(app_.portfolio.rows.size(), rows);
}

// A database path that is not valid UTF-8: the form, "Dossier", "Créer
// missions" and the jobs all work on "vantorix.db" in the working folder.
TEST(NonUnicodePath, ActionsAndJobsUseTheLocalFile) {
  TempDir dir;
  // Back to the previous working folder however the test ends.
  test::InFolder in_folder(dir.path());
  {
    // The bytes FF and FE cannot occur in UTF-8. The folder "sub" does not exist either, so its
    // absence at the end shows that nothing was written under the given path.
    NativeApp app = create_app_state(dir.path() / "sub" / "\xff\xfe.db");
    app.new_name = "Local";
    app.new_origin = "https://local.test";
    save_new_site(app);
    EXPECT_EQ(app.toast, std::optional<std::string>("Local enregistr\u00e9"));
    ASSERT_EQ(app.portfolio.rows.size(), 1u) << "reloaded from the local file";
    const std::int64_t id = app.portfolio.rows[0].site.id;

    open_dossier(app, id);
    ASSERT_TRUE(app.dossier.has_value());
    EXPECT_EQ(app.dossier->site_name, "Local");

    // The site was just added and has no snapshots to compare, so no mission is created, yet the
    // action succeeds.
    create_missions_action(app, id, true);
    EXPECT_EQ(app.toast, std::optional<std::string>("0 mission(s)"));
    EXPECT_EQ(app.view, View::Missions);

    // A job on an unknown site reaches the store (else the failure would be
    // the store's) and reports the site as not found.
    audit_worker(JobInput{app.tx, app.db_path, id + 100, build_http_client});
    // The worker reports through app.tx; this update takes the message in and turns it into the
    // toast.
    update(app, 0.0f);
    EXPECT_EQ(app.toast, std::optional<std::string>("site " + std::to_string(id + 100) + " introuvable"));
    EXPECT_FLOAT_EQ(app.toast_secs, 3.4f);

    // Opened by its full path, to show that the site went into this very file.
    auto store = open_store((dir.path() / "vantorix.db").string());
    ASSERT_TRUE(store.ok());
    auto sites = list_sites(*store);
    ASSERT_TRUE(sites.ok());
    EXPECT_EQ(sites->size(), 1u);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "sub"));
}

}  // namespace
}  // namespace vx::native_ui
