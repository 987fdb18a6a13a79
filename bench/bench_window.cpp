// Window benchmarks over a portfolio of 50 sites (40 audited twice) and 200
// missions, at 1280 x 840:
// - UI build: one frame of the drawing code (ImGui::NewFrame, draw_window,
//   ImGui::Render) per view, and with the dossier window open;
// - GL render: drawing that frame's vertex lists with the OpenGL 3 backend
//   and waiting for the result (glFinish), on whatever OpenGL the display
//   offers (Mesa's llvmpipe under Xvfb);
// - load_portfolio of that database.
// The GL benchmarks need a display (run under xvfb-run); without one they
// report an error and the others still run.
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "native_ui/draw.hpp"
#include "native_ui/look.hpp"
#include "native_ui/model.hpp"
#include "native_ui/runner.hpp"
#include "native_ui/screenshot/portfolio_fixture.hpp"
#include "native_ui/state.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace vx;
using namespace vx::native_ui;

constexpr int SITES = 50;
constexpr int MISSIONS = 200;

struct Portfolio50 {
  vx::test::TempDir dir{"vx-bench-window"};
  std::string path = dir.file("portfolio.db");
  Portfolio50() { window_fixture::build_large_portfolio(path, SITES, MISSIONS); }
};

Portfolio50& database() {
  static Portfolio50 db;
  return db;
}

// One ImGui context with the window's look; with a GL window and the GLFW
// and OpenGL 3 backends when a display is there.
struct Gui {
  GLFWwindow* window = nullptr;
  const char* glsl_version = nullptr;
  Gui() {
    if (std::getenv("DISPLAY") != nullptr && glfwInit() == GLFW_TRUE) {
      // The OpenGL context the window itself draws with.
      window = create_gl_window(1280, 840, "bench", &glsl_version);
      if (window != nullptr) {
        glfwMakeContextCurrent(window);
        glfwSwapInterval(0);
      }
    }
    ImGui::CreateContext();
    install_theme();
    load_fonts();
    if (window != nullptr) {
      ImGui_ImplGlfw_InitForOpenGL(window, false);
      ImGui_ImplOpenGL3_Init(glsl_version);
    } else {
      // What the platform and renderer backends would do: a key for every
      // key ImGui's keyboard navigation reads, and the font atlas built.
      // The renderer's large-mesh support is declared as the window's
      // OpenGL 3.2 renderer declares it.
      ImGuiIO& io = ImGui::GetIO();
      for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
      io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
      unsigned char* pixels = nullptr;
      int w = 0;
      int h = 0;
      io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
  }

  // Builds one frame of the window; the draw data stays valid until the next.
  void build(NativeApp& app) {
    ImGuiIO& io = ImGui::GetIO();
    if (window != nullptr) {
      ImGui_ImplOpenGL3_NewFrame();
      ImGui_ImplGlfw_NewFrame();
    } else {
      io.DisplaySize = ImVec2(1280, 840);
    }
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    draw_window(app);
    ImGui::Render();
  }

  void render() {
    paint_frame(1280, 840);
    glFinish();
  }
};

Gui& gui() {
  static Gui g;
  return g;
}

NativeApp& app_state() {
  static NativeApp app = create_app_state(database().path);
  return app;
}

// Views by number; 4 is the home view with the dossier window open.
void set_view(NativeApp& app, std::int64_t which) {
  app.view = which == 4 ? View::Todo : static_cast<View>(which);
  if (which == 4) {
    auto d = load_dossier(app.db_path, app.portfolio.rows.front().site.id);
    if (d.ok()) app.dossier = std::move(*d);
  } else {
    app.dossier.reset();
  }
  app.expanded_mission = app.portfolio.missions.empty() ? std::nullopt
                                                        : std::optional(app.portfolio.missions.front().id);
}

const char* view_name(std::int64_t which) {
  static const char* names[] = {"home", "sites", "missions", "new_site", "home+dossier"};
  return names[which];
}

void BM_UiBuild(benchmark::State& state) {
  Gui& g = gui();
  NativeApp& app = app_state();
  set_view(app, state.range(0));
  for (int i = 0; i < 3; ++i) g.build(app);  // settle window sizes
  for (auto _ : state) {
    g.build(app);
    benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
  }
  state.SetLabel(view_name(state.range(0)));
  state.counters["vertices"] = ImGui::GetDrawData()->TotalVtxCount;
}
BENCHMARK(BM_UiBuild)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

void BM_GlRender(benchmark::State& state) {
  Gui& g = gui();
  if (g.window == nullptr) {
    state.SkipWithError("no display: run under xvfb-run for the GL render figures");
    return;
  }
  NativeApp& app = app_state();
  set_view(app, state.range(0));
  for (int i = 0; i < 3; ++i) g.build(app);
  for (auto _ : state) g.render();
  state.SetLabel(view_name(state.range(0)));
}
BENCHMARK(BM_GlRender)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

void BM_LoadPortfolio(benchmark::State& state) {
  const std::string& path = database().path;
  std::size_t rows = 0;
  for (auto _ : state) {
    auto p = load_portfolio(path);
    if (!p.ok()) {
      state.SkipWithError("load_portfolio failed");
      return;
    }
    rows = p->rows.size();
    benchmark::DoNotOptimize(rows);
  }
  state.counters["sites"] = static_cast<double>(rows);
}
BENCHMARK(BM_LoadPortfolio)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
