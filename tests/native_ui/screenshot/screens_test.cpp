// The window drawn for real: each test starts its own X server (Xvfb, with
// Mesa's software OpenGL), opens a GLFW window with the window's look, runs
// frames of the real drawing code over a real database, clicks through it
// with pointer input given to ImGui, writes PNG screenshots under the build
// folder and checks where the palette's colours appear. One test runs the
// built program itself and inspects its X window; one runs an audit from a
// site card against a fixture site inside a network namespace of its own.

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <signal.h>
#include <sqlite3.h>
#include <stb_image_write.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "native_ui/actions.hpp"
#include "native_ui/draw.hpp"
#include "native_ui/look.hpp"
#include "native_ui/runner.hpp"
#include "native_ui/state.hpp"
#include "native_ui/screenshot/portfolio_fixture.hpp"
#include "native_ui/screenshot/x_pixels.hpp"
#include "records/version.hpp"
#include "support/program.hpp"
#include "support/site_namespace.hpp"
#include "support/virtual_display.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vx;
using namespace vx::native_ui;
using vx::test::Outcome;
using vx::test::run_command;
using vx::test::slurp;
using vx::test::spit;
using vx::test::TempFolder;
using vx::test::VirtualDisplay;

const fs::path SHOTS = fs::path(VX_BINARY_DIR) / "window-screens";

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};
Rgb rgb_of(ImU32 c) {
  return Rgb{static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF)};
}
std::ostream& operator<<(std::ostream& o, const Rgb& c) { return o << "rgb(" << c.r << ", " << c.g << ", " << c.b << ")"; }

// A screenshot, top row first.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;

  Rgb at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
    return Rgb{rgba[i], rgba[i + 1], rgba[i + 2]};
  }
  // Pixels of exactly that colour inside [x0, x1) × [y0, y1).
  int count(Rgb c, int x0, int y0, int x1, int y1) const {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(width, x1); ++x) n += at(x, y) == c ? 1 : 0;
    return n;
  }
  int count(Rgb c) const { return count(c, 0, 0, width, height); }
  // Pixels within `tolerance` of that colour in every channel (glyphs are
  // anti-aliased: few of their pixels have the exact colour).
  int count_near(Rgb c, int x0, int y0, int x1, int y1, int tolerance = 24) const {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(width, x1); ++x) {
        const Rgb p = at(x, y);
        n += std::abs(p.r - c.r) <= tolerance && std::abs(p.g - c.g) <= tolerance && std::abs(p.b - c.b) <= tolerance;
      }
    return n;
  }
  std::size_t distinct_colours() const {
    std::set<std::uint32_t> seen;
    for (std::size_t i = 0; i < rgba.size(); i += 4)
      seen.insert(rgba[i] | (rgba[i + 1] << 8) | (static_cast<std::uint32_t>(rgba[i + 2]) << 16));
    return seen.size();
  }
  void save(const std::string& name) const {
    fs::create_directories(SHOTS);
    const std::string path = (SHOTS / (name + ".png")).string();
    ASSERT_NE(stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4), 0) << path;
  }
};

// The window's drawing over one GLFW window and ImGui context, with the
// pointer driven by the test.
class Screen {
 public:
  explicit Screen(const std::string& display) {
    setenv("DISPLAY", display.c_str(), 1);
    if (glfwInit() != GLFW_TRUE) return;
    // The OpenGL context and renderer set-up of the program's window.
    const char* glsl_version = nullptr;
    window_ = create_gl_window(WINDOW_WIDTH, WINDOW_HEIGHT, WINDOW_TITLE, &glsl_version);
    if (window_ == nullptr) return;
    glfwMakeContextCurrent(window_);
    glfwSwapInterval(0);
    ImGui::CreateContext();
    install_theme();
    fonts_ok_ = load_fonts();
    ImGui_ImplGlfw_InitForOpenGL(window_, true);
    ImGui_ImplOpenGL3_Init(glsl_version);
  }
  ~Screen() {
    if (window_ == nullptr) return;
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window_);
    glfwTerminate();
  }
  bool ready() const { return window_ != nullptr; }
  // What the drawing of the last frame asked for.
  bool last_prompt() const { return last_prompt_; }
  bool fonts_ok() const { return fonts_ok_; }

  // One frame: the job messages, the drawing, the GL rendering. Returns what
  // the drawing asked for (true: the next frame at once). The notice is
  // counted down by a display refresh per frame, so that a busy machine's
  // slow frames do not take it away before a test has looked at it; a test
  // of the countdown itself asks for the real frame intervals.
  bool frame(NativeApp& app, bool capture = false) {
    const auto interval = [&] { return real_time_ ? ImGui::GetIO().DeltaTime : 1.0f / 60.0f; };
    return frame_of([&] { return draw_window(app); }, [&] { update(app, interval()); }, capture);
  }
  void count_real_time() { real_time_ = true; }

  // One frame of any drawing, captured.
  Image picture(const std::function<void()>& draw) {
    for (int i = 0; i < 3; ++i) {
      frame_of([&] {
        draw();
        return false;
      }, [] {}, i == 2);
    }
    return last_;
  }

 private:
  bool frame_of(const std::function<bool()>& draw, const std::function<void()>& before, bool capture) {
    glfwPollEvents();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = mouse_;
    io.MouseDown[0] = down_;
    ImGui::NewFrame();
    before();
    const bool prompt = draw();
    last_prompt_ = prompt;
    targets_.assign(frame_targets().begin(), frame_targets().end());
    ImGui::Render();
    int w = 0;
    int h = 0;
    glfwGetFramebufferSize(window_, &w, &h);
    paint_frame(w, h);
    if (capture) {
      last_.width = w;
      last_.height = h;
      std::vector<std::uint8_t> flipped(static_cast<std::size_t>(w) * h * 4);
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, flipped.data());
      last_.rgba.resize(flipped.size());
      for (int y = 0; y < h; ++y)
        std::copy_n(flipped.begin() + static_cast<std::ptrdiff_t>(y) * w * 4, w * 4,
                    last_.rgba.begin() + static_cast<std::ptrdiff_t>(h - 1 - y) * w * 4);
    }
    glfwSwapBuffers(window_);
    return prompt;
  }

 public:
  const Image& last_image() const { return last_; }
  void frames(NativeApp& app, int n) {
    for (int i = 0; i < n; ++i) frame(app);
  }
  // A few frames, the last one captured and saved.
  Image shot(NativeApp& app, const std::string& name) {
    frames(app, 3);
    frame(app, true);
    last_.save(name);
    return last_;
  }

  // The nth clickable target of the last frame with that caption.
  const Target* find(const std::string& caption, std::size_t nth = 0) const {
    for (const Target& t : targets_) {
      if (caption == t.caption && nth-- == 0) return &t;
    }
    return nullptr;
  }
  std::size_t count(const std::string& caption) const {
    std::size_t n = 0;
    for (const Target& t : targets_) n += caption == t.caption ? 1 : 0;
    return n;
  }

  // Press and release over a point: the click happens on the release frame.
  void click_at(NativeApp& app, ImVec2 p) {
    mouse_ = p;
    frame(app);
    down_ = true;
    frame(app);
    down_ = false;
    frame(app);
  }
  void click(NativeApp& app, const std::string& caption, std::size_t nth = 0) {
    const Target* t = find(caption, nth);
    ASSERT_NE(t, nullptr) << "no target \"" << caption << "\" #" << nth;
    click_at(app, ImVec2((t->min.x + t->max.x) * 0.5f, (t->min.y + t->max.y) * 0.5f));
  }
  void park_pointer() { mouse_ = ImVec2(-FLT_MAX, -FLT_MAX); }
  // Resizes the window and waits (up to 30 s) until the X server has it.
  void resize(int width, int height) {
    glfwSetWindowSize(window_, width, height);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      glfwPollEvents();
      int w = 0;
      int h = 0;
      glfwGetFramebufferSize(window_, &w, &h);
      if (w == width && h == height) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  GLFWwindow* window_ = nullptr;
  bool fonts_ok_ = false;
  ImVec2 mouse_{-FLT_MAX, -FLT_MAX};
  bool down_ = false;
  bool last_prompt_ = false;
  bool real_time_ = false;
  std::vector<Target> targets_;
  Image last_;
};

const Rgb BACKDROP = rgb_of(col::BACKDROP);
const Rgb ACCENT = rgb_of(col::ACCENT);
const Rgb GOOD = rgb_of(col::GOOD);
const Rgb WARN = rgb_of(col::WARN);
const Rgb BAD = rgb_of(col::BAD);
const Rgb SURFACE = rgb_of(col::SURFACE);
const Rgb CARD = rgb_of(col::CARD);
const Rgb NAV_SELECTED = rgb_of(col::NAV_SELECTED);
const Rgb SEPARATOR{60, 60, 60};
const Rgb TEXT = rgb_of(col::TEXT);
const Rgb VIOLET = rgb_of(col::VIOLET);

// Every screenshot has the fixed chrome: backdrop panels, separators, the
// accent logo, the navigation with one selected entry.
void expect_chrome(const Image& img, int selected_nav) {
  ASSERT_EQ(img.width, 1280);
  ASSERT_EQ(img.height, 840);
  EXPECT_GT(img.distinct_colours(), 40u) << "blank screenshot";
  EXPECT_EQ(img.at(640, 30), BACKDROP) << "top panel";
  EXPECT_EQ(img.at(100, 400), BACKDROP) << "side panel";
  EXPECT_EQ(img.at(640, 57), SEPARATOR) << "line under the top panel";
  EXPECT_EQ(img.at(640, 58), BACKDROP);
  EXPECT_EQ(img.at(215, 400), SEPARATOR) << "line right of the side panel";
  EXPECT_EQ(img.at(14, 29), ACCENT) << "logo";
  EXPECT_GT(img.count(VIOLET, 60, 10, 400, 50), 10) << "brand's third run";
  EXPECT_GT(img.count(GOOD, 1000, 10, 1268, 50), 10) << "local-data badge";
  // Each navigation button is 36 high with 4 points and the item spacing
  // after it; the selected one has its fill.
  for (int i = 0; i < 4; ++i) {
    const int top = 58 + 12 + 6 + i * 44;
    const int filled = img.count(NAV_SELECTED, 12, top, 200, top + 36);
    if (i == selected_nav) {
      EXPECT_GT(filled, 3000) << "navigation " << i << " should be selected";
    } else {
      EXPECT_EQ(filled, 0) << "navigation " << i << " should not be selected";
    }
  }
  EXPECT_GT(img.count(SURFACE, 12, 600, 204, 828), 500) << "disclaimer at the bottom of the column";
}

class WindowScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = std::make_unique<VirtualDisplay>();
    if (display_->name().empty()) GTEST_SKIP() << "Xvfb could not start";
    screen_ = std::make_unique<Screen>(display_->name());
    ASSERT_TRUE(screen_->ready()) << "no GLFW window on " << display_->name();
    EXPECT_TRUE(screen_->fonts_ok()) << "DejaVu fonts missing (fonts-dejavu-core)";
    db_ = (folder_.path() / "portfolio.db").string();
    window_fixture::build_screens_portfolio(db_);
    app_ = create_app_state(db_);
    ASSERT_EQ(app_.portfolio.rows.size(), 3u);
  }
  void TearDown() override {
    screen_.reset();
    display_.reset();
  }

  TempFolder folder_;
  std::string db_;
  std::unique_ptr<VirtualDisplay> display_;
  std::unique_ptr<Screen> screen_;
  NativeApp app_;
};

TEST_F(WindowScreens, HomeViewShowsFiguresSituationsAndGauges) {
  const Image img = screen_->shot(app_, "home");
  expect_chrome(img, 0);
  // Gauges of both audited sites: 87/64/42 and 59/80/100, one in each colour
  // at least; the summary figures and sections on surface, cards on card.
  const int x0 = 217;
  EXPECT_GT(img.count(GOOD, x0, 58, 1280, 840), 200);
  EXPECT_GT(img.count(WARN, x0, 58, 1280, 840), 150);
  EXPECT_GT(img.count(BAD, x0, 58, 1280, 840), 100);
  EXPECT_GT(img.count(SURFACE, x0, 58, 1280, 160), 10000) << "summary figures";
  EXPECT_GT(img.count(CARD, x0, 160, 1280, 840), 10000) << "site cards";
  EXPECT_GT(img.count(VIOLET, x0, 160, 760, 840), 20) << "dot of a situation of another kind";
  // Compact cards carry two buttons, no "Créer missions".
  EXPECT_EQ(screen_->count("Auditer"), 3u);
  EXPECT_EQ(screen_->count("Dossier"), 3u);
  EXPECT_EQ(screen_->count("Cr\u00e9er missions"), 0u);
  // Four equal figure columns across the central panel's inner width.
  const Target* dossier = screen_->find("Dossier");
  ASSERT_NE(dossier, nullptr);
  EXPECT_GT(dossier->min.x, 640.0f) << "latest scores are in the right-hand column";
}

TEST_F(WindowScreens, EmptyPortfolioShowsSectionsWithoutCards) {
  NativeApp empty = create_app_state(folder_.path() / "empty.db");
  Image img = screen_->shot(empty, "home_empty");
  expect_chrome(img, 0);
  EXPECT_EQ(screen_->count("Auditer"), 0u);
  EXPECT_EQ(img.count(CARD), 0) << "no site card";
  EXPECT_GT(img.count(SURFACE, 217, 58, 1280, 160), 10000) << "the four figures";
  EXPECT_GT(img.count(SURFACE, 217, 160, 1280, 840), 5000) << "the two sections";
  for (View v : {View::Sites, View::Missions}) {
    empty.view = v;
    img = screen_->shot(empty, v == View::Sites ? "sites_empty" : "missions_empty");
    EXPECT_EQ(img.count(CARD), 0);
    EXPECT_GT(img.count(SURFACE, 217, 58, 1280, 840), 3000) << "one section";
    EXPECT_GT(img.count_near(rgb_of(col::MUTED), 217, 58, 1280, 840), 20) << "the muted empty text";
  }
}

TEST_F(WindowScreens, NavigationSwitchesViewsInTheSameFrame) {
  screen_->frames(app_, 2);
  screen_->click(app_, "Sites");
  EXPECT_EQ(app_.view, View::Sites);
  Image img = screen_->shot(app_, "sites");
  expect_chrome(img, 1);
  EXPECT_EQ(screen_->count("Cr\u00e9er missions"), 3u) << "full cards carry three buttons";
  EXPECT_GT(img.count(CARD, 217, 58, 1280, 840), 20000);
  EXPECT_GT(img.count(BAD, 217, 58, 1280, 840), 100);

  screen_->click(app_, "Missions");
  EXPECT_EQ(app_.view, View::Missions);
  img = screen_->shot(app_, "missions");
  expect_chrome(img, 2);
  // Two open missions have the button; the badges show in their colours.
  EXPECT_EQ(screen_->count("V\u00e9rifier"), 2u);
  EXPECT_GT(img.count_near(WARN, 217, 58, 1280, 840), 40) << "OPEN badges";
  EXPECT_GT(img.count_near(GOOD, 217, 58, 1280, 840), 40) << "VERIFIED badge and verification texts";
  EXPECT_GT(img.count_near(BAD, 217, 58, 1280, 840), 40) << "UNVERIFIABLE badge";
  // Mission cards fill the width: their "Vérifier" sits at the right edge.
  const Target* verify = screen_->find("V\u00e9rifier");
  ASSERT_NE(verify, nullptr);
  EXPECT_NEAR(verify->max.x, 1280 - 16 - 14, 16.0f);

  // One full text at a time; a second click on the same card keeps it open.
  const std::int64_t second = app_.portfolio.missions.at(1).id;
  const std::int64_t third = app_.portfolio.missions.at(2).id;
  screen_->click(app_, "Voir le dossier complet", 1);
  EXPECT_EQ(app_.expanded_mission, second);
  screen_->frames(app_, 1);
  const float third_pushed_down = screen_->find("Voir le dossier complet", 2)->min.y;
  screen_->click(app_, "Voir le dossier complet", 2);
  EXPECT_EQ(app_.expanded_mission, third);
  screen_->click(app_, "Voir le dossier complet", 2);
  EXPECT_EQ(app_.expanded_mission, third);
  screen_->frames(app_, 1);
  EXPECT_LT(screen_->find("Voir le dossier complet", 2)->min.y, third_pushed_down) << "card 2 closed again";
  screen_->shot(app_, "missions_expanded");

  screen_->click(app_, "Ajouter un site");
  EXPECT_EQ(app_.view, View::NewSite);
  img = screen_->shot(app_, "new_site");
  expect_chrome(img, 3);
  // The form is 520 wide: its fields fill it less the section's margins.
  for (const char* field : {"Nom", "Origine", "Pages importantes (virgules)"}) {
    const Target* t = screen_->find(field);
    ASSERT_NE(t, nullptr) << field;
    EXPECT_FLOAT_EQ(t->max.x - t->min.x, 520.0f - 2 * 16.0f) << field;
  }
  EXPECT_GT(img.count(rgb_of(col::rgb(9, 10, 18)), 217, 58, 800, 500), 3000) << "sunken text fields";
}

TEST_F(WindowScreens, FormNoticeAppearsBottomRightAndSaves) {
  app_.view = View::NewSite;
  screen_->frames(app_, 2);
  app_.new_name = "   ";
  screen_->click(app_, "Enregistrer");
  ASSERT_EQ(app_.toast, std::optional<std::string>("Nom et URL sont requis."));
  // The overlay appears on the click's frame: the drawing asks for the next
  // frame at once, and not again once it shows.
  EXPECT_TRUE(screen_->last_prompt());
  EXPECT_FALSE(screen_->frame(app_));
  const Image img = screen_->shot(app_, "notice");
  // Accent border and surface fill in the bottom-right corner, 18 points in.
  EXPECT_GT(img.count(ACCENT, 800, 700, 1263, 823), 200);
  EXPECT_GT(img.count(SURFACE, 800, 700, 1263, 823), 2000);
  EXPECT_EQ(img.count(ACCENT, 1263, 823, 1280, 840), 0);
  EXPECT_EQ(img.at(1261, 805), ACCENT) << "right border 18 points from the edge";
  EXPECT_EQ(img.at(1262, 805), BACKDROP);
  EXPECT_EQ(img.at(1200, 821), ACCENT) << "bottom border 18 points from the edge";
  EXPECT_EQ(img.at(1200, 822), BACKDROP);
  EXPECT_GT(img.count_near(TEXT, 800, 700, 1263, 823), 15) << "notice text";

  app_.new_name = "Nouvelle";
  app_.new_origin = "https://nouvelle.example";
  screen_->click(app_, "Enregistrer");
  EXPECT_EQ(app_.view, View::Sites);
  EXPECT_EQ(app_.toast, std::optional<std::string>("Nouvelle enregistr\u00e9"));
  screen_->frames(app_, 2);
  EXPECT_EQ(screen_->count("Auditer"), 4u);
}

// "Enregistrer" while another connection holds the database: the save
// waits out the store's busy time inside that frame, and its notice still
// shows for its whole time afterwards.
TEST_F(WindowScreens, LockedDatabaseNoticeIsShown) {
  screen_->count_real_time();
  app_.view = View::NewSite;
  app_.new_name = "Verrou";
  app_.new_origin = "https://verrou.example";
  screen_->frames(app_, 2);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(db_.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  const auto start = std::chrono::steady_clock::now();
  screen_->click(app_, "Enregistrer");
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_GT(waited, 4.0) << "the save waited on the lock";
  ASSERT_TRUE(app_.toast.has_value());
  EXPECT_NE(app_.toast->find("database is locked"), std::string::npos) << *app_.toast;
  EXPECT_EQ(app_.view, View::NewSite);

  // The next frames follow a frame of several seconds: the notice is drawn,
  // with its full time still to run but for the frames since.
  const auto shot_start = std::chrono::steady_clock::now();
  const Image img = screen_->shot(app_, "notice_locked");
  const float since = std::chrono::duration<float>(std::chrono::steady_clock::now() - shot_start).count();
  ASSERT_LT(since, NOTICE_ERROR_SECS) << "frames too slow to see the notice";
  ASSERT_TRUE(app_.toast.has_value()) << "the notice went before it was seen";
  EXPECT_GE(app_.toast_secs, NOTICE_ERROR_SECS - since - 0.001f);
  EXPECT_EQ(img.at(1261, 805), ACCENT) << "notice frame in the bottom-right corner";
  EXPECT_GT(img.count_near(TEXT, 800, 700, 1263, 823), 15) << "notice text";
}

// A site card's row: the three gauges when the site was audited, then 10
// points of space (after the item spacing) and the site's name; without a
// snapshot the name still comes after those 10 points.
TEST_F(WindowScreens, SiteCardNameFollowsGaugesAndSpace) {
  app_.view = View::Sites;
  const Image img = screen_->shot(app_, "sites_cards");
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  struct Case {
    const char* site;
    float offset;  // of the name from the card's inner left edge
  };
  const Case cases[] = {
      {"audited", 3 * 58.0f + 2 * spacing + spacing + 10.0f},
      {"audited, long name", 3 * 58.0f + 2 * spacing + spacing + 10.0f},
      {"never audited", 10.0f},
  };
  const Rgb strong{255, 255, 255};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The card's first button starts at its inner left edge, under the name.
    const Target* button = screen_->find("Auditer", i);
    ASSERT_NE(button, nullptr) << cases[i].site;
    const int inner = static_cast<int>(button->min.x);
    const int expected = inner + static_cast<int>(cases[i].offset);
    int leftmost = -1;
    for (int x = expected - 8; x < expected + 40 && leftmost < 0; ++x) {
      if (img.count_near(strong, x, static_cast<int>(button->min.y) - 100, x + 1,
                         static_cast<int>(button->min.y) - 10, 16) > 0) {
        leftmost = x;
      }
    }
    EXPECT_GE(leftmost, expected - 1) << cases[i].site;
    EXPECT_LE(leftmost, expected + 2) << cases[i].site;
  }
}

// While a job's busy text is present, the central panel opens with the
// spinner and the text in accent, 8 points above the view; an empty text
// still gives the row. Without it the view starts at the panel's margin.
TEST_F(WindowScreens, BusyRowSitsAboveTheView) {
  const int panel_top = 58 + 16;
  struct Case {
    const char* name;
    std::optional<std::string> status;
    bool text;
  };
  const Case cases[] = {
      {"busy", std::string("Audit en cours\u2026"), true},
      {"empty busy text", std::string(), false},
      {"no job", std::nullopt, false},
  };
  for (const Case& c : cases) {
    app_.status = c.status;
    const Image img = screen_->shot(app_, std::string("busy_") + (c.status ? (c.text ? "text" : "empty") : "none"));
    // The row is as high as an interactive widget; after it come the item
    // spacing and 8 points, then the first figure frame's top stroke.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float row_h = font(BODY)->FontSize + 2 * style.FramePadding.y;
    int figure_top = -1;
    for (int y = panel_top - 2; y < panel_top + 80 && figure_top < 0; ++y)
      if (img.at(300, y) == rgb_of(col::LINE)) figure_top = y;
    const int expected = c.status ? panel_top + static_cast<int>(row_h + style.ItemSpacing.y + 8) : panel_top;
    EXPECT_NEAR(figure_top, expected, 1) << c.name;
    const int accent = img.count_near(ACCENT, 232 + static_cast<int>(row_h), panel_top, 600, figure_top, 60);
    if (c.text) {
      EXPECT_GT(accent, 30) << c.name;
    } else {
      EXPECT_EQ(accent, 0) << c.name;
    }
  }
}

// A notice's text wraps at 360 points: a long one gives a frame of at most
// 360 points plus its margins, on several lines; a short one a narrower one.
TEST_F(WindowScreens, NoticeWrapsAt360Points) {
  struct Case {
    const char* text;
    int min_width, max_width;
    bool several_lines;
  };
  const Case cases[] = {
      {"Court.", 30, 120, false},
      {"impossible d'ouvrir la base : le fichier est verrouill\u00e9 par un autre programme depuis trop "
       "longtemps, r\u00e9essayez plus tard",
       300, 360 + 2 * 12 + 2, true},
  };
  for (const Case& c : cases) {
    set_notice(app_, c.text, NOTICE_ERROR_SECS);
    screen_->frames(app_, 2);
    const Image img = screen_->shot(app_, "notice_wrap");
    // The frame's bottom stroke is 18 points above the window's bottom edge;
    // scan it for the frame's width and the middle column for its height.
    const int bottom = 840 - 18 - 1;
    int left = -1;
    for (int x = 0; x < 1280 - 18 && left < 0; ++x)
      if (img.at(x, bottom) == ACCENT) left = x;
    const int width = 1280 - 18 - left;
    EXPECT_GE(width, c.min_width) << c.text;
    EXPECT_LE(width, c.max_width) << c.text;
    int top = -1;
    for (int y = 600; y < bottom && top < 0; ++y)
      if (img.at(left + width / 2, y) == ACCENT) top = y;
    const int height = bottom + 1 - top;
    const float line = ImGui::GetTextLineHeight();
    EXPECT_EQ(height > 2 * 12 + 1.5f * line, c.several_lines) << c.text << " height " << height;
  }
}

// A notice around a 20,000-character error (the database refuses the save
// with that message): the overlay shows its start and its end in a few rows.
TEST_F(WindowScreens, LongNoticeShowsItsStartAndEnd) {
  std::string message;
  while (message.size() < 20000) message += "Nom-tr\u00e8s-long ";
  message.pop_back();
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(db_.c_str(), &other), SQLITE_OK);
  const std::string trigger =
      "CREATE TRIGGER refuse_sites BEFORE INSERT ON sites BEGIN SELECT RAISE(ABORT, '" + message + "'); END";
  EXPECT_EQ(sqlite3_exec(other, trigger.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  app_.view = View::NewSite;
  app_.new_name = "Long";
  app_.new_origin = "https://long.example";
  screen_->frames(app_, 2);
  screen_->click(app_, "Enregistrer");
  ASSERT_EQ(app_.toast, std::optional<std::string>("database: " + message));
  EXPECT_EQ(app_.portfolio.rows.size(), 3u);
  const Image img = screen_->shot(app_, "notice_long");
  // The frame's bottom stroke 18 points above the window's bottom edge, its
  // top a few rows higher.
  const int bottom = 840 - 18 - 1;
  int left = -1;
  for (int x = 0; x < 1280 - 18 && left < 0; ++x)
    if (img.at(x, bottom) == ACCENT) left = x;
  ASSERT_GT(left, 0) << "no notice";
  int top = -1;
  for (int y = 58; y < bottom && top < 0; ++y)
    if (img.at((left + 1280 - 18) / 2, y) == ACCENT) top = y;
  ASSERT_GT(top, 58) << "the notice runs off the top";
  const float line = ImGui::GetTextLineHeight();
  EXPECT_LT(bottom - top, 2 * 12 + 14 * line) << "about ten rows";
  // Its eight rows of text give about 37 such pixels each.
  EXPECT_GT(img.count_near(TEXT, left, top, 1280 - 18, bottom), 240) << "notice text";
}

// At the smallest size the window allows, the chrome keeps its places: the
// disclaimer at the bottom of the column, the figures side by side, the
// missions' buttons at the right edge.
TEST_F(WindowScreens, SmallestWindowKeepsTheLayout) {
  screen_->resize(900, 600);
  Image img = screen_->shot(app_, "home_900x600");
  ASSERT_EQ(img.width, 900);
  ASSERT_EQ(img.height, 600);
  EXPECT_EQ(img.at(450, 57), SEPARATOR);
  EXPECT_EQ(img.at(215, 300), SEPARATOR);
  EXPECT_GT(img.count(SURFACE, 12, 500, 204, 588), 500) << "disclaimer at the bottom";
  EXPECT_EQ(img.at(14, 29), ACCENT);
  EXPECT_GT(img.count_near(GOOD, 780, 10, 888, 50), 20) << "local-data badge at the right edge";
  // Four figure frames on one row.
  const int row = 100;
  int edges = 0;
  for (int x = 217; x < 899; ++x) edges += img.at(x, row) == rgb_of(col::LINE) ? 1 : 0;
  EXPECT_EQ(edges, 8) << "two side strokes per figure";

  app_.view = View::Missions;
  img = screen_->shot(app_, "missions_900x600");
  const Target* verify = screen_->find("V\u00e9rifier");
  ASSERT_NE(verify, nullptr);
  EXPECT_NEAR(verify->max.x, 900 - 16 - 14 - ImGui::GetStyle().ScrollbarSize, 16.0f);
}

// The central area's scrolling window, once a frame has drawn it.
ImGuiWindow* central_scroll() {
  for (ImGuiWindow* w : GImGui->Windows)
    if (std::string(w->Name).find("##central_scroll") != std::string::npos) return w;
  return nullptr;
}

// Scrolls the central area to its end over a few frames.
void scroll_to_end(Screen& screen, NativeApp& app) {
  for (int i = 0; i < 5; ++i) {
    if (ImGuiWindow* w = central_scroll()) ImGui::SetScrollY(w, 1e6f);  // clamped to the end
    screen.frames(app, 1);
  }
}

// A mission's full text far beyond 16,384 glyphs (65,536 vertices, the
// reach of ImGui's 16-bit indices in one go) is drawn to its last line.
TEST_F(WindowScreens, LongMissionTextIsDrawnToItsEnd) {
  EXPECT_NE(ImGui::GetIO().BackendFlags & ImGuiBackendFlags_RendererHasVtxOffset, 0)
      << "the renderer should draw large meshes in parts";
  // Lines of about 80 glyphs with few blanks, so that most glyphs are drawn;
  // the last line is the widest.
  std::string body = "## Constat\n";
  std::size_t glyphs = 0;
  for (int i = 0; glyphs < 21000; ++i) {
    const std::string line = "Ligne " + std::to_string(i) +
                             " : r\u00e9ponse-inattendue-de-la-page-importante/versions.html-v\u00e9rifi\u00e9e-encore\n";
    body += line;
    glyphs += line.size() - 3;  // three two-byte letters
  }
  body += "DERNI\u00c8RE LIGNE " + std::string(60, 'W');
  ASSERT_GT(glyphs, 20000u);
  MissionRecord m = app_.portfolio.missions.at(0);
  m.body_md = body;
  m.verify_result.reset();
  app_.portfolio.missions = {m};
  app_.expanded_mission = m.id;
  app_.view = View::Missions;
  screen_->park_pointer();
  screen_->frames(app_, 3);

  ImGuiWindow* scroll = central_scroll();
  ASSERT_NE(scroll, nullptr);
  ASSERT_GT(scroll->ScrollMax.y, 2000.0f) << "the whole text is laid out";
  scroll_to_end(*screen_, app_);
  const Image img = screen_->shot(app_, "mission_long_text_end");
  ASSERT_FLOAT_EQ(scroll->Scroll.y, scroll->ScrollMax.y);

  // The card's bottom stroke, then its 14-point margin, and above it the
  // last line: 12-point muted text along its whole width.
  int stroke = -1;
  for (int y = 839; y > 400 && stroke < 0; --y)
    if (img.at(300, y) == rgb_of(col::LINE)) stroke = y;
  ASSERT_GT(stroke, 0) << "no card stroke";
  const int line_bottom = stroke - 14;
  const Rgb muted = rgb_of(col::MUTED);
  EXPECT_GT(img.count_near(muted, 240, line_bottom - 16, 1000, line_bottom + 1, 40), 600) << "the last line";
  // Every line above it down the area shows too.
  for (int y = line_bottom - 16 * 30; y < line_bottom; y += 16)
    EXPECT_GT(img.count_near(muted, 240, y - 16, 1000, y, 40), 150) << "text around y " << y;
}

// The dossier window's identity for ImGui, the same way the drawing makes it.
ImGuiWindow* dossier_window_of(const std::string& site_name) {
  const std::string title = "Dossier \u00b7 " + site_name;
  std::string id = "###dossier-";
  for (unsigned char c : title) {
    id.push_back("0123456789abcdef"[c >> 4]);
    id.push_back("0123456789abcdef"[c & 15]);
  }
  return ImGui::FindWindowByName(id.c_str());
}

TEST_F(WindowScreens, DossierWindowOpensClosesAndCreatesMissions) {
  screen_->frames(app_, 2);
  // The second site's name holds "##" and French signs.
  const std::string name = app_.portfolio.rows.at(1).site.name;
  screen_->click(app_, "Dossier", 1);
  ASSERT_TRUE(app_.dossier.has_value());
  EXPECT_EQ(app_.dossier->site_name, name);
  screen_->park_pointer();
  const Image img = screen_->shot(app_, "dossier");
  ImGuiWindow* w = dossier_window_of(name);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->Active);
  EXPECT_FLOAT_EQ(w->Size.x, 560.0f);
  EXPECT_FLOAT_EQ(w->Size.y, 420.0f);
  // Drawn over the panels with the window fill and the line-coloured border.
  const int cx = static_cast<int>(w->Pos.x + w->Size.x / 2);
  const int bottom = static_cast<int>(w->Pos.y + w->Size.y) - 3;
  EXPECT_EQ(img.at(cx, bottom), SURFACE);
  EXPECT_EQ(img.at(static_cast<int>(w->Pos.x), static_cast<int>(w->Pos.y + w->Size.y / 2)), rgb_of(col::LINE));
  EXPECT_GT(img.count(ACCENT, static_cast<int>(w->Pos.x), static_cast<int>(w->Pos.y),
                      static_cast<int>(w->Pos.x + w->Size.x), static_cast<int>(w->Pos.y + w->Size.y)),
            1500)
      << "the primary button";
  EXPECT_EQ(app_.dossier->pages.size(), 3u);

  // A click inside a panel does not raise the panel over the dossier window.
  screen_->click_at(app_, ImVec2(w->Pos.x + w->Size.x - 20, w->Pos.y + w->Size.y + 40));
  screen_->park_pointer();
  const Image after = screen_->shot(app_, "dossier_after_panel_click");
  EXPECT_EQ(after.at(cx, bottom), SURFACE);

  // The close button in the title bar.
  const ImGuiStyle& style = ImGui::GetStyle();
  const float font = ImGui::GetFontSize();
  screen_->click_at(app_, ImVec2(w->Pos.x + w->Size.x - style.FramePadding.x - font * 0.5f,
                                 w->Pos.y + style.FramePadding.y + font * 0.5f));
  EXPECT_FALSE(app_.dossier.has_value());
  EXPECT_EQ(app_.view, View::Todo);

  // Again, then "Créer missions" from the window: missions view, window gone.
  screen_->click(app_, "Dossier", 0);
  ASSERT_TRUE(app_.dossier.has_value());
  screen_->frames(app_, 2);
  const std::size_t before = app_.portfolio.missions.size();
  std::size_t in_window = 0;
  for (std::size_t i = 0; screen_->find("Cr\u00e9er missions", i) != nullptr; ++i) in_window = i;
  screen_->click(app_, "Cr\u00e9er missions", in_window);
  EXPECT_FALSE(app_.dossier.has_value());
  EXPECT_EQ(app_.view, View::Missions);
  ASSERT_TRUE(app_.toast.has_value());
  EXPECT_TRUE(std::regex_match(*app_.toast, std::regex("\\d+ mission\\(s\\)"))) << *app_.toast;
  EXPECT_GT(app_.portfolio.missions.size(), before);
  screen_->shot(app_, "missions_created");
}

// The rightmost column left of `from` (and right of `to`) where every
// pixel of rows [y0, y1) is the frames' stroke colour, or -1.
int stroke_column(const Image& img, int from, int to, int y0, int y1) {
  for (int x = from; x > to; --x) {
    if (img.count(rgb_of(col::LINE), x, y0, x + 1, y1) == y1 - y0) return x;
  }
  return -1;
}

// Pixels of text (strong, body or muted, anti-aliased) inside a rectangle.
int text_pixels(const Image& img, int x0, int y0, int x1, int y1) {
  return img.count_near(rgb_of(col::STRONG), x0, y0, x1, y1, 40) + img.count_near(TEXT, x0, y0, x1, y1, 40) +
         img.count_near(rgb_of(col::MUTED), x0, y0, x1, y1, 30);
}

// A site of a 300-character name and a 400-character origin (with and
// without blanks), its situation, and a mission with a long title: each
// text wraps within its card, and the cards and sections keep their right
// strokes inside the window.
TEST_F(WindowScreens, LongNamesWrapInsideTheirCards) {
  std::string name;
  while (name.size() < 300) name += "Atelier des noms vraiment tr\u00e8s longs ";
  name.resize(300);
  std::string origin = "https://";
  while (origin.size() < 400) origin += "sous-domaine-interminable.";
  origin.resize(396);
  origin += ".fr";
  const std::string title = "Aligner la version annonc\u00e9e par " + name;
  {
    using namespace window_fixture;
    Store store = must(open_store(db_), "open");
    const Site site = must(insert_site(store, name, origin, {}), "site");
    snapshot(store, site.id, origin, 90, 70, 50, "2026-03-01T10:00:00Z", {page(origin + "/", 200, "Accueil", 400)});
    snapshot(store, site.id, origin, 90, 70, 50, "2026-03-08T10:00:00Z", {page(origin + "/", 404, "", 0)});
    NewMission m;
    m.site_id = site.id;
    m.title = title;
    m.body_md = mission_body(9);
    m.expected_json = "{}";
    must(insert_mission(store, m), "mission");
  }
  app_ = create_app_state(db_);
  std::size_t row = 0;
  while (row < app_.portfolio.rows.size() && app_.portfolio.rows[row].site.name != name) ++row;
  ASSERT_LT(row, app_.portfolio.rows.size());
  ASSERT_TRUE(std::any_of(app_.portfolio.situations.begin(), app_.portfolio.situations.end(),
                          [&](const ActionItem& i) { return i.site_name == name; }))
      << "the long name has a situation";
  screen_->park_pointer();
  const int panel_right = 1280 - 16;  // the central panel's inner right edge

  // Sites view: the full card, in the section frame. Right of the card's
  // stroke come the section's margin and stroke, then nothing.
  app_.view = View::Sites;
  Image img = screen_->shot(app_, "long_names_sites");
  const Target* audit = screen_->find("Auditer", row);
  ASSERT_NE(audit, nullptr);
  // Rows of the card clear of its rounded corners: above its buttons.
  const int band0 = static_cast<int>(audit->min.y) - 40;
  const int band1 = static_cast<int>(audit->min.y);
  const int section = stroke_column(img, 1279, 900, band0, band1);
  ASSERT_GT(section, 0) << "no section stroke right of the card";
  EXPECT_LT(section, panel_right);
  const int card = stroke_column(img, section - 1, 900, band0, band1);
  EXPECT_EQ(card, section - static_cast<int>(SECTION_FRAME.margin)) << "the card's stroke, the section's margin in";
  EXPECT_EQ(text_pixels(img, card + 1, 58, 1280, 840), 0) << "text right of the card";
  // The name and the origin take several rows, all above the buttons.
  const Target* last_button = screen_->find("Cr\u00e9er missions", row);
  ASSERT_NE(last_button, nullptr);
  EXPECT_EQ(text_pixels(img, static_cast<int>(last_button->max.x) + 4, static_cast<int>(audit->min.y) - 4, card,
                        static_cast<int>(audit->max.y) + 4),
            0)
      << "text beside the buttons";
  const int name_top = static_cast<int>(audit->min.y) - 200;
  EXPECT_GT(img.count_near(rgb_of(col::STRONG), card - 120, name_top, card, static_cast<int>(audit->min.y), 40), 40)
      << "the name's rows reach the card's right side";

  // Home view: compact cards in the right section, situations in the left;
  // nothing crosses the gap between the two sections.
  app_.view = View::Todo;
  screen_->frames(app_, 2);
  scroll_to_end(*screen_, app_);
  img = screen_->shot(app_, "long_names_home");
  audit = screen_->find("Auditer", row);
  ASSERT_NE(audit, nullptr);
  const int home_section = stroke_column(img, 1279, 900, static_cast<int>(audit->min.y) - 40,
                                         static_cast<int>(audit->min.y));
  ASSERT_GT(home_section, 0);
  EXPECT_LT(home_section, panel_right);
  EXPECT_EQ(text_pixels(img, home_section + 1, 58, 1280, 840), 0) << "text right of the sections";
  const int right_section_left = static_cast<int>(audit->min.x) - static_cast<int>(SECTION_FRAME.margin) -
                                 static_cast<int>(CARD_FRAME.margin);
  int left_section = right_section_left - 1;
  while (left_section > 400 && img.count(BACKDROP, left_section, 160, left_section + 1, 840) == 840 - 160) --left_section;
  EXPECT_GE(right_section_left - left_section - 1, static_cast<int>(ImGui::GetStyle().ItemSpacing.x))
      << "only the backdrop between the two sections";
  int left_stroke = 0;
  for (int y = 160; y < 840; ++y) left_stroke += img.at(left_section, y) == rgb_of(col::LINE);
  EXPECT_GT(left_stroke, 200) << "the situations' section keeps its right stroke";

  // Missions view: the long title wraps under its first row, beside the
  // badge and left of "Vérifier", which it never covers.
  app_.view = View::Missions;
  img = screen_->shot(app_, "long_names_missions");
  std::size_t open_before = 0;
  for (const MissionRecord& m : app_.portfolio.missions) {
    if (m.title == title) break;
    open_before += m.status == "open" ? 1 : 0;
  }
  const Target* verify = screen_->find("V\u00e9rifier", open_before);
  ASSERT_NE(verify, nullptr);
  const int vy0 = static_cast<int>(verify->min.y);
  const int vy1 = static_cast<int>(verify->max.y);
  const int mission_card = stroke_column(img, 1279, 900, vy0, vy1);
  ASSERT_GT(mission_card, 0);
  EXPECT_LT(mission_card, panel_right);
  EXPECT_EQ(text_pixels(img, mission_card + 1, vy0, 1280, vy1 + 60), 0);
  EXPECT_EQ(img.count_near(rgb_of(col::STRONG), static_cast<int>(verify->min.x), vy0, static_cast<int>(verify->max.x),
                           vy1, 40),
            0)
      << "the title over the button";
  EXPECT_GT(img.count_near(rgb_of(col::STRONG), 300, vy1 + 2, static_cast<int>(verify->min.x), vy1 + 40, 40), 40)
      << "the title's next rows";

  // The dossier window: the origin wraps inside it, above its buttons.
  app_.view = View::Sites;
  screen_->frames(app_, 2);
  screen_->click(app_, "Dossier", row);
  ASSERT_TRUE(app_.dossier.has_value());
  screen_->park_pointer();
  img = screen_->shot(app_, "long_names_dossier");
  ImGuiWindow* w = dossier_window_of(name);
  ASSERT_NE(w, nullptr);
  const Target* in_window = nullptr;
  for (std::size_t i = 0; screen_->find("Auditer", i) != nullptr; ++i) {
    if (screen_->find("Auditer", i)->window == w->ID) in_window = screen_->find("Auditer", i);
  }
  ASSERT_NE(in_window, nullptr);
  const int wx0 = static_cast<int>(w->Pos.x);
  const int wx1 = static_cast<int>(w->Pos.x + w->Size.x);
  int origin_rows = 0;
  for (int y = static_cast<int>(w->Pos.y) + 20; y < static_cast<int>(in_window->min.y); ++y) {
    origin_rows += img.count_near(rgb_of(col::MUTED), wx0, y, wx1, y + 1, 30) > 0;
  }
  EXPECT_GT(origin_rows, 3 * 8) << "the origin on several rows";
  EXPECT_GT(img.count_near(rgb_of(col::MUTED), wx1 - 80, static_cast<int>(w->Pos.y) + 20, wx1,
                           static_cast<int>(in_window->min.y), 30),
            10)
      << "the origin's rows reach the window's right side";
  // The title fills its bar up to the close button (it ends in an ellipsis).
  const float bar_h = ImGui::GetFontSize() + 2 * ImGui::GetStyle().FramePadding.y;
  const int close_left = wx1 - static_cast<int>(ImGui::GetStyle().FramePadding.x + 2 * ImGui::GetFontSize());
  EXPECT_GT(img.count_near(TEXT, close_left - 40, static_cast<int>(w->Pos.y), close_left,
                           static_cast<int>(w->Pos.y + bar_h), 40),
            5)
      << "the title's end";
}

// A run of pixels down a column: its first row and its length.
struct PixelRun {
  int top;
  int length;
  bool operator==(const PixelRun&) const = default;
};

// Rows of an image, inside [x0, x1) × [y0, y1), that hold pixels within
// `tolerance` of a text colour, grouped into lines: runs of such rows.
std::vector<PixelRun> text_lines(const Image& img, Rgb colour, int x0, int y0, int x1, int y1, int tolerance) {
  std::vector<PixelRun> lines;
  for (int y = y0; y < y1; ++y) {
    if (img.count_near(colour, x0, y, x1, y + 1, tolerance) == 0) continue;
    // Rows of one line of glyphs may be a few pixels apart (accents).
    if (!lines.empty() && lines.back().top + lines.back().length + 3 >= y) {
      lines.back().length = y - lines.back().top + 1;
    } else {
      lines.push_back(PixelRun{y, 1});
    }
  }
  return lines;
}

// At the smallest window, a name of ordinary words on a compact card of the
// home view goes under the gauges, where it breaks only between words, and
// the card stays a few lines tall; the full card of the sites view still
// has the room beside its gauges. Pictures: cards_900x600_*.
TEST_F(WindowScreens, CardNamesAtTheSmallestSizeBreakBetweenWords) {
  const std::string name = "Boutique des commer\u00e7ants ind\u00e9pendants de la vall\u00e9e de l'H\u00e9rault";
  {
    using namespace window_fixture;
    Store store = must(open_store(db_), "open");
    const std::string origin = "https://vallee-herault.example";
    const Site site = must(insert_site(store, name, origin, {}), "site");
    snapshot(store, site.id, origin, 91, 72, 55, "2026-03-01T10:00:00Z", {page(origin + "/", 200, "Accueil", 400)});
  }
  app_ = create_app_state(db_);
  std::size_t row = 0;
  while (row < app_.portfolio.rows.size() && app_.portfolio.rows[row].site.name != name) ++row;
  ASSERT_LT(row, app_.portfolio.rows.size());
  ASSERT_GT(row, 0u);
  screen_->resize(900, 600);
  screen_->park_pointer();
  const float gauges = 3 * 58.0f + 3 * ImGui::GetStyle().ItemSpacing.x + 10.0f;
  const float word = widest_word(name, 16.0f, true);

  for (const View view : {View::Todo, View::Sites}) {
    const bool home = view == View::Todo;
    SCOPED_TRACE(home ? "home" : "sites");
    app_.view = view;
    screen_->frames(app_, 2);
    // The card's name above its first button, below the previous card's.
    const auto card_rows = [&](const Image& img) -> std::pair<int, int> {
      const Target* audit = screen_->find("Auditer", row);
      const Target* above = screen_->find("Dossier", row - 1);
      if (audit == nullptr || above == nullptr) return {0, 0};
      (void)img;
      return {static_cast<int>(above->max.y) + 4, static_cast<int>(audit->min.y) - 2};
    };
    // The card is brought into view: the central area scrolled to it.
    for (int i = 0; i < 5; ++i) {
      const Target* audit = screen_->find("Auditer", row);
      ImGuiWindow* w = central_scroll();
      if (audit == nullptr || w == nullptr) break;
      if (audit->max.y < 580.0f && audit->min.y > 300.0f) break;
      ImGui::SetScrollY(w, std::max(0.0f, w->Scroll.y + audit->min.y - 450.0f));
      screen_->frames(app_, 1);
    }
    const Image img = screen_->shot(app_, home ? "cards_900x600_home" : "cards_900x600_sites");
    const Target* audit = screen_->find("Auditer", row);
    ASSERT_NE(audit, nullptr);
    const auto [top, bottom] = card_rows(img);
    ASSERT_LT(top, bottom);
    const int inner = static_cast<int>(audit->min.x);
    // The name's glyphs are strong white; only their cores are taken, which
    // the gauges' numbers (in text colour) do not reach.
    const Rgb strong = rgb_of(col::STRONG);
    const int core = 8;
    const std::vector<PixelRun> lines = text_lines(img, strong, inner - 2, top, 900, bottom, core);
    ASSERT_FALSE(lines.empty()) << "no name";
    int leftmost = 900;
    int rightmost = 0;
    for (int x = inner - 2; x < 900; ++x) {
      if (img.count_near(strong, x, top, x + 1, bottom, core) > 0) {
        leftmost = std::min(leftmost, x);
        rightmost = std::max(rightmost, x);
      }
    }
    if (home) {
      EXPECT_LE(std::abs(leftmost - inner), 2) << "the name under the gauges, at the card's inner left edge";
    } else {
      EXPECT_LE(std::abs(leftmost - (inner + static_cast<int>(gauges))), 2) << "the name beside the gauges";
    }
    // The room the name wraps in holds its widest word: ImGui then breaks
    // it only at blanks. The lines drawn are those of such a wrap.
    const float room = static_cast<float>(rightmost - leftmost + 1);
    EXPECT_LE(word, room + 24.0f) << "a word wider than the name's room";
    const float line_h = font(16.0f, true)->FontSize;
    EXPECT_LE(lines.size(), 4u) << "the name on a few lines";
    EXPECT_LT(bottom - top, static_cast<int>(68 + 6 * line_h + 60)) << "a card a few lines tall";
  }
}

// A page title of 300 characters in the dossier's pages table: the status
// and word-count columns keep their width and stay inside the window, their
// numbers drawn whole; the title ends in an ellipsis within its column. At
// the dossier's first size and wider and narrower. Pictures:
// dossier_long_title_*.
TEST_F(WindowScreens, LongPageTitleKeepsTheCountsInTheDossier) {
  std::string title;
  while (title.size() < 300) title += "Un titre de page vraiment tr\u00e8s long ";
  title.resize(300);
  const std::string name = "Titres longs";
  {
    using namespace window_fixture;
    Store store = must(open_store(db_), "open");
    const std::string origin = "https://titres.example";
    const Site site = must(insert_site(store, name, origin, {}), "site");
    snapshot(store, site.id, origin, 80, 80, 80, "2026-03-01T10:00:00Z",
             {page(origin + "/", 200, title, 117), page(origin + "/b", 404, "Court", 32)});
  }
  app_ = create_app_state(db_);
  std::size_t row = 0;
  while (row < app_.portfolio.rows.size() && app_.portfolio.rows[row].site.name != name) ++row;
  ASSERT_LT(row, app_.portfolio.rows.size());
  app_.view = View::Sites;
  screen_->frames(app_, 2);
  screen_->click(app_, "Dossier", row);
  ASSERT_TRUE(app_.dossier.has_value());
  screen_->park_pointer();
  screen_->frames(app_, 2);
  ImGuiWindow* w = dossier_window_of(name);
  ASSERT_NE(w, nullptr);
  ImFont* body = font(BODY);
  const float count_w = body->CalcTextSizeA(body->FontSize, FLT_MAX, 0.0f, "117").x;

  for (const float width : {560.0f, 1100.0f, 360.0f}) {
    SCOPED_TRACE(width);
    ImGui::SetWindowPos(w, ImVec2(120, 80));  // the whole window on the screen
    ImGui::SetWindowSize(w, ImVec2(width, 420));
    const Image img = screen_->shot(app_, "dossier_long_title_" + std::to_string(static_cast<int>(width)));
    ImGuiTable* table = nullptr;
    for (int i = 0; i < GImGui->Tables.GetMapSize(); ++i) {
      ImGuiTable* t = GImGui->Tables.TryGetMapData(i);
      if (t != nullptr && t->OuterWindow == w) table = t;
    }
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->ColumnsCount, 3);
    const float inner_right = w->Pos.x + w->Size.x - ImGui::GetStyle().WindowPadding.x;
    const ImGuiTableColumn& words = table->Columns[2];
    EXPECT_LE(words.WorkMaxX, inner_right + 0.5f) << "the word counts inside the window";
    EXPECT_LE(words.MaxX, w->InnerClipRect.Max.x + 0.5f) << "the word counts inside the window";
    EXPECT_GE(words.WorkMaxX - words.WorkMinX, count_w - 0.5f) << "room for the widest count";
    EXPECT_LE(table->Columns[1].MaxX, words.MinX + 0.5f);
    // The numbers, in text colour, between the column's left edge and the
    // window's; nothing of the title beyond its column.
    const int y0 = static_cast<int>(table->OuterRect.Min.y);
    const int y1 = static_cast<int>(table->OuterRect.Max.y);
    EXPECT_GT(img.count_near(TEXT, static_cast<int>(words.MinX), y0, static_cast<int>(inner_right), y1, 40), 20)
        << "the counts drawn";
    EXPECT_GT(img.count_near(TEXT, static_cast<int>(table->Columns[1].MinX), y0,
                             static_cast<int>(table->Columns[1].MaxX), y1, 40),
              100)
        << "the title drawn";
  }
}

// A long wrapped label, drawn in pieces, takes the place the whole text
// takes as one ImGui text: same width, same height, whatever falls at the
// joins (a blank line, a line that wraps, a final line feed, a line longer
// than a piece, a run of blank lines longer than a piece).
TEST(WindowLabels, LongWrappedLabelTakesThePlaceOfOneText) {
  VirtualDisplay display;
  if (display.name().empty()) GTEST_SKIP() << "Xvfb could not start";
  Screen screen(display.name());
  ASSERT_TRUE(screen.ready());
  const std::string words = "mot-assez-long r\u00e9ponse inattendue de la page importante ";
  std::string wrapping;  // lines of several rows at 600 points
  for (int i = 0; i < 40; ++i) wrapping += words + words + words + "\n";
  std::string blanks;  // blank lines everywhere, joins included
  for (int i = 0; i < 1200; ++i) blanks += i % 3 == 0 ? "\n" : "ligne courte\n";
  std::string one_line;  // a single line over two pieces long
  while (one_line.size() < 20000) one_line += words;
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"wrapping lines", wrapping + wrapping + wrapping + wrapping},
      {"blank lines, final line feed", blanks},
      {"blank lines, no final line feed", blanks + "fin"},
      {"one long line", "d\u00e9but\n" + one_line + "\nfin"},
      {"blank lines before a long line", std::string(9000, '\n') + one_line},
  };
  for (const Case& c : cases) {
    ASSERT_GT(c.text.size(), 8192u) << c.name;
    ImVec2 pieces;
    ImVec2 whole;
    screen.picture([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(640, 840));
      ImGui::Begin("labels", nullptr, ImGuiWindowFlags_NoDecoration);
      label(c.text, 12.0f, col::MUTED, false, true);
      pieces = ImGui::GetItemRectSize();
      const float after_pieces = ImGui::GetCursorPosY();
      ImGui::PushFont(font(12.0f));
      ImGui::PushTextWrapPos(region_right() - ImGui::GetWindowPos().x);
      ImGui::TextUnformatted(c.text.data(), c.text.data() + c.text.size());
      ImGui::PopTextWrapPos();
      ImGui::PopFont();
      whole = ImGui::GetItemRectSize();
      // The item spacing after the label is the usual one.
      EXPECT_FLOAT_EQ(ImGui::GetItemRectMin().y, after_pieces) << c.name;
      ImGui::End();
    });
    EXPECT_FLOAT_EQ(pieces.x, whole.x) << c.name;
    EXPECT_FLOAT_EQ(pieces.y, whole.y) << c.name;
  }
}

// The gauge's arc: its length from the clamped score in 48 segments from
// twelve o'clock clockwise, its colour from the score itself.
TEST(WindowGauges, ArcLengthAndColourFollowTheScore) {
  VirtualDisplay display;
  if (display.name().empty()) GTEST_SKIP() << "Xvfb could not start";
  Screen screen(display.name());
  ASSERT_TRUE(screen.ready());
  const std::vector<std::int32_t> scores{-5, 2, 3, 59, 60, 79, 80, 100, 150};
  const Image img = screen.picture([&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1280, 840));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, col::CARD);
    ImGui::Begin("gauges", nullptr, ImGuiWindowFlags_NoDecoration);
    for (std::size_t i = 0; i < scores.size(); ++i) {
      ImGui::SetCursorScreenPos(ImVec2(20.0f + 70.0f * i, 20.0f));
      score_badge(scores[i], "GEO");
    }
    ImGui::End();
    ImGui::PopStyleColor();
  });
  img.save("gauges");

  // The colour on the ring at `degrees` clockwise from twelve o'clock.
  const auto ring = [&](std::size_t i, double degrees) {
    const double a = degrees * 3.14159265358979 / 180.0;
    const int x = static_cast<int>(std::floor(20.0 + 70.0 * i + 29.0 + 20.0 * std::sin(a)));
    const int y = static_cast<int>(std::floor(20.0 + 26.0 - 20.0 * std::cos(a)));
    return img.at(x, y);
  };
  const auto near = [](Rgb p, Rgb c) {
    return std::abs(p.r - c.r) <= 30 && std::abs(p.g - c.g) <= 30 && std::abs(p.b - c.b) <= 30;
  };
  const auto arc = [&](Rgb p) { return near(p, GOOD) || near(p, WARN) || near(p, BAD); };
  // The track is white at alpha 22 with premultiplied colour (83, 83, 83):
  // it adds 83 to the card fill and keeps 233/255 of it.
  const auto over_card = [](int fill) { return static_cast<int>(std::lround(83 + fill * 233.0 / 255.0)); };
  const Rgb card = rgb_of(col::CARD);
  const Rgb track{over_card(card.r), over_card(card.g), over_card(card.b)};
  const auto on_track = [&](Rgb p) {
    return std::abs(p.r - track.r) <= 3 && std::abs(p.g - track.g) <= 3 && std::abs(p.b - track.b) <= 3;
  };
  struct Case {
    std::size_t index;
    double degrees;
    std::optional<Rgb> colour;  // absent: only the track
  };
  const Case cases[] = {
      {0, 4, {}},    {0, 90, {}},    {0, 180, {}},   {1, 4, {}},   // -5 and 2: no arc
      {2, 4, BAD},   {2, 90, {}},                                    // 3: one segment
      {3, 180, BAD}, {3, 270, {}},                                   // 59: red, 28 segments
      {4, 90, WARN}, {4, 270, {}},   {5, 270, WARN},                 // 60, 79: amber
      {6, 270, GOOD}, {6, 330, {}},                                  // 80: green, 38 segments
      {7, 356, GOOD}, {8, 356, GOOD}, {8, 180, GOOD},                // 100, 150: closed circle
  };
  for (const Case& c : cases) {
    const Rgb p = ring(c.index, c.degrees);
    if (c.colour.has_value()) {
      EXPECT_TRUE(near(p, *c.colour)) << "score " << scores[c.index] << " at " << c.degrees << "°: " << p;
    } else {
      EXPECT_FALSE(arc(p)) << "score " << scores[c.index] << " at " << c.degrees << "°: " << p;
      EXPECT_TRUE(on_track(p)) << "score " << scores[c.index] << " at " << c.degrees << "°: " << p << ", track "
                               << track;
    }
  }
}

// Polls `done` every few milliseconds until it holds or `secs` have gone;
// whether it held. Waits are generous: a program started under the
// sanitizers on a busy machine takes long to show anything.
bool wait_for(const std::function<bool()>& done, double secs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(secs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// What `read` gives once it gives the same accepted value three times in a
// row, 30 ms apart, or nothing after `secs`. A picture read from the X
// server while the program copies its next frame there may be half old,
// half new; a value read three times over is the settled picture's.
template <class T>
std::optional<T> steady_value(const std::function<std::optional<T>()>& read, double secs) {
  std::optional<T> last;
  int same = 0;
  const bool settled = wait_for([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const std::optional<T> now = read();
    same = now.has_value() && now == last ? same + 1 : 0;
    last = now;
    return now.has_value() && same >= 2;
  }, secs);
  return settled ? last : std::nullopt;
}

// The X window id of the built program's window once it exists, or empty.
std::string program_window_id(const fs::path& cwd) {
  std::string id;
  wait_for([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const Outcome tree = run_command("xwininfo", {"-root", "-tree"}, cwd);
    std::smatch m;
    if (!std::regex_search(tree.out, m, std::regex("(0x[0-9a-f]+) \"" + std::string(PRODUCT_NAME) + "\""))) {
      return false;
    }
    id = m[1];
    return true;
  }, 120.0);
  return id;
}


// The built program, started without a subcommand on the display over the
// database, and stopped when the test ends.
struct RunningProgram {
  pid_t pid = -1;
  RunningProgram(const VirtualDisplay& display, const std::string& db) {
    setenv("DISPLAY", display.name().c_str(), 1);
    pid = fork();
    if (pid == 0) {
      execl(VX_BINARY_DIR "/vantorix", "vantorix", "--db", db.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;
  ~RunningProgram() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
};

// Key codes and their symbols by level (see XPixels::map_keys).
using KeySymbols = std::vector<std::pair<int, std::vector<std::string>>>;

// The built program on a display of the test's own, over the screens
// portfolio in a temporary folder, with its X window found.
class ProgramWindow : public ::testing::Test {
 protected:
  // Skips the test when Xvfb cannot start; a fatal failure when the program
  // or its window does not come. The caller checks for both. With a layout,
  // the display's keyboard is given that XKB layout before the program
  // starts (the display is the test's own: nothing else sees it).
  // With `keys`, those keys are then given those symbols (XPixels::map_keys).
  void start(const std::string& layout = "", const KeySymbols& keys = {}) {
    display.emplace();
    if (display->name().empty()) GTEST_SKIP() << "Xvfb could not start";
    if (!layout.empty()) {
      const Outcome o = run_command(
          "sh", {"-c", "setxkbmap -display \"$1\" -layout \"$2\" -print | xkbcomp - \"$1\"", "sh", display->name(), layout},
          folder.path());
      ASSERT_EQ(o.status, 0) << "layout " << layout << ": " << o.err;
      // Some X servers answer that upload with an error that xkbcomp does
      // not report, and keep their layout: the layout's keys are also given
      // through the core keyboard map, which every server takes.
      const Outcome compiled = run_command(
          "sh", {"-c", "setxkbmap -display \"$1\" -layout \"$2\" -print | xkbcomp -w0 -xkb - -", "sh", display->name(),
                 layout},
          folder.path());
      ASSERT_EQ(compiled.status, 0) << "layout " << layout << ": " << compiled.err;
      vx::test::XPixels keyboard(display->name());
      ASSERT_TRUE(keyboard.map_layout(compiled.out)) << "layout " << layout;
    }
    if (!keys.empty()) {
      vx::test::XPixels keyboard(display->name());
      ASSERT_TRUE(keyboard.map_keys(keys)) << "key symbols";
    }
    const std::string db = (folder.path() / "portfolio.db").string();
    window_fixture::build_screens_portfolio(db);
    program.emplace(*display, db);
    ASSERT_GT(program->pid, 0);
    id = program_window_id(folder.path());
    ASSERT_FALSE(id.empty()) << "no window titled \"" << PRODUCT_NAME << "\"";
    x.emplace(display->name());
    ASSERT_TRUE(x->ok());
    // A key whose release comes late is not typed again.
    EXPECT_FALSE(x->key_repeat()) << "the display repeats held keys";
  }

  // start(), then waits for the program's first picture; skips the test
  // without xdotool.
  void start_for_xdotool(const std::string& layout = "", const KeySymbols& keys = {}) {
    if (!fs::exists("/usr/bin/xdotool")) GTEST_SKIP() << "no xdotool";
    ASSERT_NO_FATAL_FAILURE(start(layout, keys));
    if (IsSkipped()) return;
    ASSERT_TRUE(wait_for([&] { return nav_selected(0); }, 120.0)) << "the first picture never showed";
  }

  // Runs xdotool on the test's display; it must succeed.
  void xdotool(const std::vector<std::string>& words) {
    const Outcome o = run_command("xdotool", words, folder.path());
    EXPECT_EQ(o.status, 0) << o.err;
  }
  // Navigation entry i: the middle of its row, and whether the window shows
  // its fill, right of its caption.
  static int nav_y(int i) { return 58 + 12 + 6 + 44 * i + 18; }
  bool nav_selected(int i) {
    const auto p = x->at(id, 190, nav_y(i));
    return p.has_value() && *p == vx::test::Pixel{NAV_SELECTED.r, NAV_SELECTED.g, NAV_SELECTED.b};
  }
  // Clicks navigation entry i and waits until the window shows it selected.
  void open_view(int i) {
    xdotool({"mousemove", "--window", id, "100", std::to_string(nav_y(i)), "click", "1"});
    ASSERT_TRUE(wait_for([&] { return nav_selected(i); }, 60.0)) << "navigation entry " << i;
  }

  // The new-site form's three fields and its button, as rows of the
  // window: the fields' sunken fill down a column right of their texts,
  // then the button's accent fill further left. The form's view is open.
  struct Form {
    std::vector<PixelRun> fields;
    int button_y = 0;
  };
  std::optional<Form> read_form();
  // A click right of a field's text puts the cursor at its end.
  void click_field(const Form& form, std::size_t field) {
    const PixelRun& r = form.fields.at(field);
    xdotool({"mousemove", "--window", id, "730", std::to_string(r.top + r.length / 2), "click", "1"});
  }
  // Fills the form with keys: a click at the end of the name, the keys
  // (xdotool commands, 100 ms apart), then, unless empty, `typed_origin`
  // typed over the origin field's text; saves and waits until the window
  // shows the sites. The site saved under `saved` must have `origin`.
  void save_with_keys(const std::string& what, const std::vector<std::vector<std::string>>& name_keys,
                      const std::string& typed_origin, const std::string& saved, const std::string& origin);

  // In this order, so that the program stops before its display does.
  std::optional<VirtualDisplay> display;
  TempFolder folder;
  std::optional<RunningProgram> program;
  std::string id;  // of the program's X window
  std::optional<vx::test::XPixels> x;
};

// Where runs of pixels that `in_run` accepts lie down a column: their first
// row and their length, top to bottom.
std::vector<PixelRun> runs_down(const std::vector<vx::test::Pixel>& column, int y0,
                           const std::function<bool(const vx::test::Pixel&)>& in_run) {
  std::vector<PixelRun> out;
  for (int i = 0; i < static_cast<int>(column.size()); ++i) {
    if (!in_run(column[static_cast<std::size_t>(i)])) continue;
    if (!out.empty() && out.back().top + out.back().length == y0 + i) {
      ++out.back().length;
    } else {
      out.push_back(PixelRun{y0 + i, 1});
    }
  }
  return out;
}

// The origin saved for the site of that name, or nothing.
std::optional<std::string> saved_origin(const std::string& db, const std::string& name) {
  sqlite3* conn = nullptr;
  std::optional<std::string> origin;
  if (sqlite3_open_v2(db.c_str(), &conn, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(conn, "SELECT origin FROM sites WHERE name = ?1", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
      origin = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(conn);
  return origin;
}

// The built program, started without a subcommand on a display of the
// test's own: its X window's title, size and size hints, and its first
// picture as the X server holds it.
TEST_F(ProgramWindow, TitleSizeHintsAndFirstPicture) {
  ASSERT_NO_FATAL_FAILURE(start());
  if (IsSkipped()) return;

  // The window exists before it is shown and before its size limits are
  // set: wait for both.
  Outcome info;
  Outcome props;
  wait_for([&] {
    info = run_command("xwininfo", {"-id", id}, folder.path());
    props = run_command("xprop", {"-id", id, "WM_NAME", "WM_NORMAL_HINTS", "WM_CLASS"}, folder.path());
    if (info.out.find("IsViewable") != std::string::npos && props.out.find("minimum size") != std::string::npos) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return false;
  }, 120.0);
  EXPECT_NE(info.out.find("Width: 1280"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Height: 840"), std::string::npos) << info.out;
  EXPECT_NE(props.out.find("WM_NAME(STRING) = \"" + std::string(PRODUCT_NAME) + "\""), std::string::npos) << props.out;
  EXPECT_NE(props.out.find("minimum size: 900 by 600"), std::string::npos) << props.out;
  EXPECT_NE(props.out.find("com.quelvian.Vantorix"), std::string::npos) << props.out;

  // The first picture: the X server holds black until the first frame is
  // shown, which may take a while on a busy machine.
  fs::create_directories(SHOTS);
  const std::string png = (SHOTS / "program.png").string();
  const std::string expected = "srgb(5,6,12) srgb(34,211,238) srgb(60,60,60)";
  Outcome pixels;
  Outcome shot;
  wait_for([&] {
    shot = run_command("import", {"-window", id, png}, folder.path());
    if (shot.status != 0) return true;
    pixels = run_command("convert",
                         {png, "-format", "%[pixel:p{640,30}] %[pixel:p{14,29}] %[pixel:p{215,400}]", "info:"},
                         folder.path());
    if (pixels.out == expected) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return false;
  }, 120.0);
  ASSERT_EQ(shot.status, 0) << shot.err;
  EXPECT_EQ(pixels.out, expected) << "backdrop, logo, separator; " << pixels.err;
}

// Quick clicks on the navigation of the built program, given by xdotool as
// a user's pointer would: press and release come together, and with
// "mousemove" the pointer is gone before the program's next frame. Every
// click takes effect; the time from the click to the picture showing the new
// selection is printed.
TEST_F(ProgramWindow, QuickClicksOnTheNavigationAllTakeEffect) {
  ASSERT_NO_FATAL_FAILURE(start_for_xdotool());
  if (IsSkipped()) return;
  struct Case {
    const char* name;
    bool move_away;
  };
  int target = 1;  // alternately "Sites" and "Missions"
  for (const Case c : {Case{"click then away", true}, Case{"click in place", false}}) {
    int taken = 0;
    std::vector<double> delays;
    std::vector<double> xdotool_secs;  // of that, the time xdotool itself takes
    for (int k = 0; k < 10; ++k, target = 3 - target) {
      xdotool({"mousemove", "--window", id, "100", std::to_string(nav_y(target))});
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
      const auto start = std::chrono::steady_clock::now();
      if (c.move_away) {
        xdotool({"click", "1", "mousemove", "--window", id, "640", "30"});
      } else {
        xdotool({"click", "1"});
      }
      xdotool_secs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      if (wait_for([&] { return nav_selected(target) && !nav_selected(3 - target); }, 30.0)) {
        ++taken;
        delays.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      }
    }
    EXPECT_EQ(taken, 10) << c.name;
    std::sort(delays.begin(), delays.end());
    std::sort(xdotool_secs.begin(), xdotool_secs.end());
    if (!delays.empty()) {
      std::printf("%s: %d/10 clicks took effect, click to picture %.0f ms median, %.0f ms at most "
                  "(xdotool returns after %.0f ms median)\n",
                  c.name, taken, 1000 * delays[delays.size() / 2], 1000 * delays.back(),
                  1000 * xdotool_secs[xdotool_secs.size() / 2]);
    }
  }
}

std::optional<ProgramWindow::Form> ProgramWindow::read_form() {
  const auto fields_column = x->column(id, 700, 58, 600);
  if (!fields_column.has_value()) return std::nullopt;
  const Rgb sunken = rgb_of(col::rgb(9, 10, 18));
  Form form;
  form.fields = runs_down(*fields_column, 58, [&](const vx::test::Pixel& p) {
    return p == vx::test::Pixel{sunken.r, sunken.g, sunken.b};
  });
  if (form.fields.size() != 3) return std::nullopt;
  const int below = form.fields[2].top + form.fields[2].length;
  const auto button_column = x->column(id, 260, below, 600);
  if (!button_column.has_value()) return std::nullopt;
  const std::vector<PixelRun> buttons = runs_down(*button_column, below, [&](const vx::test::Pixel& p) {
    return p == vx::test::Pixel{ACCENT.r, ACCENT.g, ACCENT.b};
  });
  if (buttons.empty()) return std::nullopt;
  form.button_y = buttons.front().top + buttons.front().length / 2;
  return form;
}

void ProgramWindow::save_with_keys(const std::string& what, const std::vector<std::vector<std::string>>& name_keys,
                                   const std::string& typed_origin, const std::string& saved,
                                   const std::string& origin) {
  if (!nav_selected(3)) {
    ASSERT_NO_FATAL_FAILURE(open_view(3));
  }
  std::optional<Form> form;
  ASSERT_TRUE(wait_for([&] { return (form = read_form()).has_value(); }, 30.0)) << what << ": no form";
  click_field(*form, 0);
  for (const std::vector<std::string>& words : name_keys) {
    xdotool(words);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!typed_origin.empty()) {
    click_field(*form, 1);
    xdotool({"key", "--delay", "0", "ctrl+a"});
    xdotool({"type", typed_origin});
  }
  xdotool({"mousemove", "--window", id, "280", std::to_string(form->button_y), "click", "1"});
  // Once saved, the window shows the sites.
  EXPECT_TRUE(wait_for([&] { return nav_selected(1); }, 60.0)) << what << ": not saved";
  const std::optional<std::string> found = saved_origin((folder.path() / "portfolio.db").string(), saved);
  EXPECT_TRUE(found.has_value()) << what << ": no site named \"" << saved << "\"; saved: "
                                 << run_command("sqlite3", {"portfolio.db", "SELECT name, origin FROM sites"},
                                                folder.path())
                                        .out;
  if (found.has_value()) {
    EXPECT_EQ(*found, origin) << what;
  }
}

// xdotool commands for keys as xdotool sends them, each press with its
// release at once (as remote desktops and input tools do), so that the
// program reads them in one poll; keys follow each other 50 ms apart (the
// windowing library drops a key pressed again within the same millisecond
// of the X server's clock, as only synthetic input can).
using Words = std::vector<std::string>;
Words keys(const Words& names) {
  Words words;
  for (const std::string& name : names) {
    if (!words.empty()) words.insert(words.end(), {"sleep", "0.05"});
    words.insert(words.end(), {"key", "--delay", "0", name});
  }
  return words;
}
Words type(const std::string& text) { return Words{"type", text}; }

// The new-site form of the built program edited with quick keys: every key
// takes effect as a held one does, ctrl+a included. The sites saved in the
// database tell.
TEST_F(ProgramWindow, QuickKeysEditTheFormAsHeldKeysDo) {
  ASSERT_NO_FATAL_FAILURE(start_for_xdotool());
  if (IsSkipped()) return;
  std::vector<Words> edit(8, keys({"BackSpace"}));  // the whole of "Quelvian", 0.1 s apart
  for (const Words& w : {type("abcd"), keys({"Left", "Left", "Delete"}), type("X")}) edit.push_back(w);
  ASSERT_NO_FATAL_FAILURE(save_with_keys("backspaces 0.1 s apart, arrows and delete", edit, "https://un.example",
                                         "abXd", "https://un.example"));
  ASSERT_NO_FATAL_FAILURE(save_with_keys("ctrl+a", {keys({"ctrl+a"}), type("ancien"), keys({"ctrl+a"}), type("neuf")},
                                         "https://deux.example", "neuf", "https://deux.example"));
}

// A name typed with these keys, then saved with this origin: what the
// store holds as the name.
struct KeyedSave {
  const char* name;
  std::vector<Words> name_keys;
  const char* origin;
  const char* saved;
};

// With the French (AZERTY) layout on the display, the shortcuts follow the
// keys' labels: ctrl plus the key labelled A selects all, ctrl plus the key
// labelled Q (where A sits on a US keyboard) does not, ctrl plus the key
// labelled Z undoes. xdotool sends keys by the character, so on the
// layout's own key.
TEST_F(ProgramWindow, ShortcutsFollowTheFrenchLayout) {
  if (!fs::exists("/usr/bin/setxkbmap") || !fs::exists("/usr/bin/xkbcomp")) GTEST_SKIP() << "no setxkbmap/xkbcomp";
  ASSERT_NO_FATAL_FAILURE(start_for_xdotool("fr"));
  if (IsSkipped()) return;
  const KeyedSave cases[] = {
      {"ctrl+a selects all", {keys({"ctrl+a"}), type("ancien"), keys({"ctrl+a"}), type("neuf")},
       "https://un.example", "neuf"},
      {"ctrl+q does not", {keys({"ctrl+a"}), type("vieux"), keys({"ctrl+q"}), type("neuf")}, "https://deux.example",
       "vieuxneuf"},
      {"ctrl+z undoes", {keys({"ctrl+a"}), type("ancien"), keys({"ctrl+a", "BackSpace", "ctrl+z"})},
       "https://trois.example", "ancien"},
  };
  for (const KeyedSave& c : cases) {
    ASSERT_NO_FATAL_FAILURE(save_with_keys(c.name, c.name_keys, c.origin, c.saved, c.origin));
  }
}

// On the French layout, AltGr (the right Alt's key) shifts to the third
// level: ù gives the dead circumflex there, à the at sign, e the euro sign.
// The layout also puts the third level's shift on a key of its own, which
// no keyboard has: it gets nothing, so that xdotool sends AltGr as the right
// Alt's key, as a keyboard does.
const KeySymbols FRENCH_ALTGR_KEYS = {
    {108, {"ISO_Level3_Shift"}},
    {92, {}},
};
// A key pressed while AltGr is held.
Words altgr_with(const std::string& key) {
  return Words{"keydown", "ISO_Level3_Shift", "key", key, "keyup", "ISO_Level3_Shift"};
}

// Alt or AltGr pressed and released alone changes nothing: the name field
// keeps the keyboard, and what follows is typed into it. AltGr still types
// the layout's signs, and before a dead key composes with the next letter.
TEST_F(ProgramWindow, AltAndAltGrAloneLeaveTheFieldTyping) {
  ASSERT_NO_FATAL_FAILURE(start_for_xdotool("fr", FRENCH_ALTGR_KEYS));
  if (IsSkipped()) return;
  const KeyedSave cases[] = {
      {"AltGr alone", {keys({"ctrl+a"}), type("a1"), keys({"ISO_Level3_Shift"}), type("z")}, "https://un.example",
       "a1z"},
      {"left Alt alone", {keys({"ctrl+a"}), type("b1"), keys({"Alt_L"}), type("z")}, "https://deux.example", "b1z"},
      {"AltGr signs", {keys({"ctrl+a"}), type("c"), altgr_with("agrave"), altgr_with("e"), type("d")},
       "https://trois.example", "c@\u20acd"},
      {"AltGr and a dead key", {keys({"ctrl+a"}), type("d"), altgr_with("ugrave"), keys({"o"}), type("z")},
       "https://quatre.example", "d\u00f4z"},
  };
  for (const KeyedSave& c : cases) {
    ASSERT_NO_FATAL_FAILURE(save_with_keys(c.name, c.name_keys, c.origin, c.saved, c.origin));
  }
}

// Tab from the name to the origin, then the origin's keys at once: the first
// of them reaches the origin too (ImGui moves the focus in the frame after
// the Tab and would drop what that frame types).
TEST_F(ProgramWindow, KeysRightAfterTabReachTheNextField) {
  ASSERT_NO_FATAL_FAILURE(start_for_xdotool());
  if (IsSkipped()) return;
  for (const char* delay : {"0", "1", "3"}) {
    const std::string name = std::string("Tabulation ") + delay;
    const std::string origin = std::string("wqz.ex") + delay;
    // Tab selects the origin's whole text: what is typed replaces it.
    ASSERT_NO_FATAL_FAILURE(save_with_keys(
        std::string("keys ") + delay + " ms apart",
        {keys({"ctrl+a"}), type(name), {"key", "--delay", "0", "Tab", "type", "--delay", delay, origin}}, "", name,
        origin));
  }
}

// A quick drag of the missions' scrollbar: press, motion and release in one
// xdotool command, so that they reach the program together. The grab
// follows the pointer (ImGui ends a drag without applying the motion of its
// release frame).
TEST_F(ProgramWindow, QuickScrollbarDragMovesTheView) {
  ASSERT_NO_FATAL_FAILURE(start_for_xdotool());
  if (IsSkipped()) return;
  // At the smallest size, with the first card's full text open, the
  // missions take about twice the view.
  xdotool({"windowsize", id, "900", "600"});
  ASSERT_NO_FATAL_FAILURE(open_view(2));
  xdotool({"mousemove", "--window", id, "300", "159", "click", "1"});  // "Voir le dossier complet"
  xdotool({"mousemove", "--window", id, "100", "500"});

  // The scrollbar's grab: the longest run of its colours (at rest, hovered,
  // held) down the columns near the right edge.
  const auto grab_colour = [](const vx::test::Pixel& p) {
    for (const Rgb c : {Rgb{20, 24, 40}, Rgb{28, 34, 56}, Rgb{34, 42, 70}})
      if (p == vx::test::Pixel{c.r, c.g, c.b}) return true;
    return false;
  };
  const auto grab = [&](int column_x) -> std::optional<PixelRun> {
    const auto column = x->column(id, column_x, 58, 600);
    if (!column.has_value()) return std::nullopt;
    std::optional<PixelRun> longest;
    for (const PixelRun& r : runs_down(*column, 58, grab_colour))
      if (!longest || r.length > longest->length) longest = r;
    return longest;
  };
  // The grab once the picture has settled (the card's text open, the
  // window at its new size): the column where its run is longest.
  struct Grab {
    int x;
    PixelRun run;
    bool operator==(const Grab&) const = default;
  };
  const std::optional<Grab> before = steady_value<Grab>([&]() -> std::optional<Grab> {
    std::optional<Grab> best;
    for (int cx = 860; cx < 900; ++cx) {
      const std::optional<PixelRun> r = grab(cx);
      if (r && r->length > 40 && r->length < 400 && (!best || r->length > best->run.length)) best = Grab{cx, *r};
    }
    return best;
  }, 60.0);
  ASSERT_TRUE(before.has_value()) << "no scrollbar with room to move";
  // The track starts 3 points (ImGui's inset) below the central area's
  // top, which is the panel's top margin below the header.
  const int track_top = 58 + 16 + 3;
  ASSERT_EQ(before->run.top, track_top) << "the view starts at its top";

  const std::string gx = std::to_string(before->x);
  const int from = before->run.top + before->run.length / 2;
  xdotool({"mousemove", "--window", id, gx, std::to_string(from), "mousedown", "1", "mousemove", "--window", id, gx,
           std::to_string(from + 120), "mouseup", "1"});
  std::optional<PixelRun> after;
  EXPECT_TRUE(wait_for([&] {
    after = grab(before->x);
    return after && after->top > before->run.top + 40;
  }, 60.0)) << "the grab stayed at y " << (after ? after->top : -1);
}

// A quick drag of the dossier window by its title bar: press, motion and
// release in one xdotool command. The window lands where the pointer let it
// go.
TEST_F(ProgramWindow, QuickDragMovesTheDossierWindow) {
  ASSERT_NO_FATAL_FAILURE(start_for_xdotool());
  if (IsSkipped()) return;
  ASSERT_NO_FATAL_FAILURE(open_view(1));
  xdotool({"mousemove", "--window", id, "405", "227", "click", "1"});  // the first card's "Dossier"

  // The title bar (ImGui's dark title colours, focused or not) down a column.
  const auto title = [](const vx::test::Pixel& p) {
    return p == vx::test::Pixel{41, 74, 122} || p == vx::test::Pixel{10, 10, 10};
  };
  const auto title_bar = [&](int column_x) -> std::optional<PixelRun> {
    const auto column = x->column(id, column_x, 58, 840);
    if (!column.has_value()) return std::nullopt;
    for (const PixelRun& r : runs_down(*column, 58, title))
      if (r.length >= 12) return r;
    return std::nullopt;
  };
  const std::optional<PixelRun> before = steady_value<PixelRun>([&] { return title_bar(300); }, 60.0);
  ASSERT_TRUE(before.has_value()) << "no dossier window";

  const int from = before->top + before->length / 2;
  xdotool({"mousemove", "--window", id, "300", std::to_string(from), "mousedown", "1", "mousemove", "--window", id,
           "500", std::to_string(from + 150), "mouseup", "1"});
  std::optional<PixelRun> after;
  EXPECT_TRUE(wait_for([&] {
    after = title_bar(500);
    return after && after->top == before->top + 150;
  }, 60.0)) << "the title bar is at y " << (after ? after->top : -1) << ", was at " << before->top;
}

// Inside the network namespace made by run_window_site.sh (it sets
// VX_WINDOW_SITE_DB): the new-site form adds the fixture site, "Auditer" on
// its card runs the audit job against it, and the snapshot shows up.
TEST(WindowAgainstSite, AuditFromSiteCardShowsNewSnapshot) {
  const char* db = std::getenv("VX_WINDOW_SITE_DB");
  if (db == nullptr) GTEST_SKIP() << "runs only inside the namespace of WindowInNamespace";
  VirtualDisplay display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb could not start";
  Screen screen(display.name());
  ASSERT_TRUE(screen.ready());
  NativeApp app = create_app_state(db);
  app.view = View::NewSite;
  app.new_name = "Site Exemple";
  app.new_origin = "http://site.example";
  app.new_important = "/versions.html, /gone.html";
  screen.frames(app, 2);
  screen.click(app, "Enregistrer");
  ASSERT_EQ(app.view, View::Sites);
  ASSERT_EQ(app.portfolio.rows.size(), 1u);
  EXPECT_FALSE(app.portfolio.rows[0].latest.has_value());
  screen.shot(app, "audit_before");

  screen.click(app, "Auditer");
  screen.park_pointer();
  bool saw_busy = false;
  Image busy;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
  while (!app.portfolio.rows[0].latest.has_value() && std::chrono::steady_clock::now() < deadline) {
    screen.frame(app, !saw_busy);
    if (!saw_busy && app.status.has_value()) {
      // That frame applied the job's busy message and drew the busy row.
      saw_busy = true;
      busy = screen.last_image();
      busy.save("audit_busy");
    }
    // Only the save's confirmation may show: a failed job would replace it.
    if (app.toast.has_value()) {
      ASSERT_EQ(*app.toast, "Site Exemple enregistr\u00e9");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(app.portfolio.rows[0].latest.has_value()) << "no snapshot after the audit";
  EXPECT_TRUE(saw_busy) << "the busy row never showed";
  if (saw_busy) {
    EXPECT_GT(busy.count_near(ACCENT, 217, 58, 700, 110, 40), 10) << "busy text in accent";
  }
  EXPECT_FALSE(app.status.has_value());

  const Image done = screen.shot(app, "audit_done");
  const int coloured = done.count(GOOD, 217, 58, 1280, 840) + done.count(WARN, 217, 58, 1280, 840) +
                       done.count(BAD, 217, 58, 1280, 840);
  EXPECT_GT(coloured, 300) << "gauges of the new snapshot";
  screen.click(app, "Dossier");
  ASSERT_TRUE(app.dossier.has_value());
  EXPECT_EQ(app.dossier->pages.size(), 3u);
  screen.shot(app, "audit_dossier");
}

TEST(WindowInNamespace, AuditJobAgainstFixtureSite) {
  vx::test::SiteNamespace site;
  if (!site.skip_reason().empty()) GTEST_SKIP() << site.skip_reason();
  site.run(VX_SOURCE_DIR "/tests/native_ui/screenshot/run_window_site.sh",
           {"SELF=" + fs::read_symlink("/proc/self/exe").string()});
  const Outcome& o = *site.script();
  EXPECT_EQ(o.status, 0) << site.trouble();
  EXPECT_NE(o.out.find("[  PASSED  ] 1 test"), std::string::npos) << o.out;
  // The fixture site server saw the audit's requests.
  EXPECT_NE(slurp(site.out_dir() / "requests.log").find("/versions.html"), std::string::npos);
}

}  // namespace
