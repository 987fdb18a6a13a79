// Message application and the notice countdown, driven with explicit frame
// intervals.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "native_ui/state.hpp"
#include "support/db_fixture.hpp"

namespace vx::native_ui {
namespace {

using testing_product::TempDir;

Portfolio portfolio_with_site(std::int64_t id, const std::string& name) {
  Portfolio p;
  PortfolioRow row;
  row.site.id = id;
  row.site.name = name;
  p.rows.push_back(row);
  return p;
}

NativeApp fresh_app() {
  NativeApp app;
  auto [tx, rx] = make_channel<WorkerMessage>();
  app.tx = std::move(tx);
  app.rx = std::move(rx);
  return app;
}

TEST(Update, BusyReloadedAndClearedInOneFrame) {
  NativeApp app = fresh_app();
  app.tx.send(Busy{"Audit en cours\u2026"});
  app.tx.send(Reloaded{portfolio_with_site(4, "Neuf")});
  app.tx.send(Busy{std::nullopt});
  update(app, 0.016f);
  EXPECT_FALSE(app.status.has_value());
  ASSERT_EQ(app.portfolio.rows.size(), 1u);
  EXPECT_EQ(app.portfolio.rows[0].site.name, "Neuf");
  EXPECT_FALSE(app.toast.has_value());
  EXPECT_FALSE(app.rx.try_receive().has_value());
}

TEST(Update, BusyTextStaysUntilCleared) {
  NativeApp app = fresh_app();
  app.tx.send(Busy{"premier"});
  app.tx.send(Busy{"second"});
  update(app, 0.1f);
  EXPECT_EQ(app.status, "second");
  update(app, 10.0f);
  EXPECT_EQ(app.status, "second");
  app.tx.send(Busy{std::string()});
  update(app, 0.1f);
  EXPECT_EQ(app.status, "");  // an empty text is still a busy text
  app.tx.send(Busy{std::nullopt});
  update(app, 0.1f);
  EXPECT_FALSE(app.status.has_value());
}

TEST(Update, FailedReplacesAnyNoticeAndIsCountedDownFromItsFirstFrame) {
  NativeApp app = fresh_app();
  set_notice(app, "erreur d'action", NOTICE_ERROR_SECS);
  update(app, 0.1f);
  update(app, 0.2f);
  EXPECT_FLOAT_EQ(app.toast_secs, 4.0f - 0.2f);
  app.tx.send(Failed{"un"});
  app.tx.send(Failed{"deux"});
  update(app, 0.5f);
  EXPECT_EQ(app.toast, "deux");
  // This frame is the first to draw it: the interval before it is not counted.
  EXPECT_FLOAT_EQ(app.toast_secs, 3.4f);
  update(app, 0.5f);
  EXPECT_FLOAT_EQ(app.toast_secs, 3.4f - 0.5f);
  // A failure leaves the portfolio as it was.
  EXPECT_TRUE(app.portfolio.rows.empty());
}

// The frame after the one that set the notice draws it first; the countdown
// runs over the intervals of the frames after that one.
TEST(Update, CountdownRemovesTheNoticeAtZeroOrBelow) {
  struct Case {
    float secs;
    std::vector<float> frames;  // after the notice's first frame
    bool shown_after;
  };
  const Case cases[] = {
      {3.0f, {1.0f, 1.0f}, true},
      {3.0f, {1.0f, 1.0f, 1.0f}, false},  // exactly 0 removes it
      {3.0f, {2.5f, 0.25f}, true},
      {3.0f, {120.0f}, false},            // long interval (window hidden)
      {3.4f, {3.3f}, true},
      {0.0f, {0.0f}, false},
      {4.0f, {0.0f, 0.0f}, true},         // no time passed
  };
  for (const Case& c : cases) {
    NativeApp app = fresh_app();
    set_notice(app, "avis", c.secs);
    update(app, 0.016f);
    EXPECT_TRUE(app.toast.has_value()) << c.secs << ": its first frame";
    for (float f : c.frames) update(app, f);
    EXPECT_EQ(app.toast.has_value(), c.shown_after) << c.secs << " after " << c.frames.size() << " frames";
  }
}

// An action that waited on a locked database sets its notice inside a frame
// of about 5 s: the next frame's interval does not eat the notice before it
// is ever drawn, nor does the interval before a failed job's message.
TEST(Update, LongFrameBeforeTheFirstDrawingDoesNotCount) {
  NativeApp app = fresh_app();
  set_notice(app, "database is locked", NOTICE_ERROR_SECS);
  update(app, 5.2f);
  ASSERT_TRUE(app.toast.has_value());
  EXPECT_FLOAT_EQ(app.toast_secs, NOTICE_ERROR_SECS);
  update(app, 3.9f);
  EXPECT_TRUE(app.toast.has_value());
  update(app, 0.1f);
  EXPECT_FALSE(app.toast.has_value());

  app.tx.send(Failed{"audit impossible"});
  update(app, 6.0f);
  ASSERT_EQ(app.toast, "audit impossible");
  update(app, 3.3f);
  EXPECT_TRUE(app.toast.has_value());
  update(app, 0.2f);
  EXPECT_FALSE(app.toast.has_value());

  // A newer notice starts its own countdown from its first frame.
  set_notice(app, "un", 3.0f);
  update(app, 0.016f);
  update(app, 2.0f);
  set_notice(app, "deux", 3.0f);
  update(app, 5.0f);
  EXPECT_EQ(app.toast, "deux");
  EXPECT_FLOAT_EQ(app.toast_secs, 3.0f);
}

TEST(Update, SetNoticeCountsEveryNotice) {
  NativeApp app = fresh_app();
  const auto before = app.notice_serial;
  set_notice(app, "a", 3.0f);
  set_notice(app, "a", 3.0f);
  EXPECT_EQ(app.notice_serial, before + 2);
  app.tx.send(Failed{"b"});
  update(app, 0.0f);
  EXPECT_EQ(app.notice_serial, before + 3);
}

TEST(Update, DrainsMessagesSentFromJobThreadsAfterTheWindowStarted) {
  NativeApp app = fresh_app();
  WorkerSender job = app.tx;
  std::thread([job] { job.send(Failed{"de loin"}); }).join();
  update(app, 0.0f);
  EXPECT_EQ(app.toast, "de loin");
}

TEST(CreateAppState, DefaultsAndAnUnopenableDatabase) {
  TempDir dir;
  // A plain file where the database folder should be: the store cannot open.
  std::ofstream(dir.path() / "file") << "x";
  NativeApp app = create_app_state(dir.path() / "file" / "vantorix.db");
  EXPECT_EQ(app.view, View::Todo);
  EXPECT_TRUE(app.portfolio.rows.empty());
  EXPECT_TRUE(app.portfolio.situations.empty());
  EXPECT_TRUE(app.portfolio.missions.empty());
  EXPECT_FALSE(app.toast.has_value());
  EXPECT_FALSE(app.status.has_value());
  EXPECT_FALSE(app.dossier.has_value());
  EXPECT_FALSE(app.expanded_mission.has_value());
  EXPECT_EQ(app.new_name, "Quelvian");
  EXPECT_EQ(app.new_origin, "https://www.quelvian.com");
  EXPECT_EQ(app.new_important, "/llms.txt, /versions");
  EXPECT_EQ(app.db_path, dir.path() / "file" / "vantorix.db");
  // The channel is connected from the start.
  EXPECT_TRUE(app.tx.send(Busy{"x"}));
  update(app, 0.0f);
  EXPECT_EQ(app.status, "x");
}

TEST(CreateAppState, LoadsThePortfolio) {
  TempDir dir;
  const auto db = dir.path() / "vantorix.db";
  {
    auto store = open_store(db.string());
    ASSERT_TRUE(store.ok());
    ASSERT_TRUE(insert_site(*store, "Un", "https://un.test", {}).ok());
  }
  NativeApp app = create_app_state(db);
  ASSERT_EQ(app.portfolio.rows.size(), 1u);
  EXPECT_EQ(app.portfolio.rows[0].site.name, "Un");
}

TEST(View, Labels) {
  EXPECT_STREQ(view_label(View::Todo), "\u00c0 traiter");
  EXPECT_STREQ(view_label(View::Sites), "Sites");
  EXPECT_STREQ(view_label(View::Missions), "Missions");
  EXPECT_STREQ(view_label(View::NewSite), "Ajouter un site");
  EXPECT_EQ(static_cast<int>(View::NewSite), 3);
}

}  // namespace
}  // namespace vx::native_ui
