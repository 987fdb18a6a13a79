#include "cli/run.hpp"
#include "dashboard/server.hpp"
#include "native_ui/runner.hpp"

// The command line, with the dashboard and the window that it starts.
int main(int argc, char** argv) {
  return vx::cli::run(argc, argv, vx::cli::Frontends{vx::serve_dashboard, vx::native_ui::run_window});
}
