/*
 * Job results reach the state through the channel that create_app_state makes: update drains it
 * and hands each message to apply_message, where a failure becomes a notice that the same update
 * starts counting.
 */
#include "native_ui/state.hpp"

#include <type_traits>
#include <utility>
#include <variant>

namespace vx::native_ui {

const char* view_label(View v) {
  switch (v) {
    case View::Todo: return "\u00c0 traiter";
    case View::Sites: return "Sites";
    case View::Missions: return "Missions";
    case View::NewSite: return "Ajouter un site";
  }
  return "";
}

NativeApp create_app_state(std::filesystem::path db_path) {
  NativeApp app;
  auto [tx, rx] = make_channel<WorkerMessage>();
  app.tx = std::move(tx);
  app.rx = std::move(rx);
  if (auto p = load_portfolio(db_path)) app.portfolio = std::move(*p);
  // Moved last, because load_portfolio still reads the path on the line before.
  app.db_path = std::move(db_path);
  return app;
}

void set_notice(NativeApp& app, std::string text, float secs) {
  app.toast = std::move(text);
  app.toast_secs = secs;
  app.toast_counting = false;
  ++app.notice_serial;
}

void apply_message(NativeApp& app, WorkerMessage message) {
  std::visit(
      [&](auto&& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, Busy>) {
          app.status = std::move(m.text);
        } else if constexpr (std::is_same_v<M, Failed>) {
          set_notice(app, std::move(m.text), NOTICE_JOB_SECS);
        } else {
          app.portfolio = std::move(m.portfolio);
        }
      },
      std::move(message));
}

void update(NativeApp& app, float frame_secs) {
  while (auto m = app.rx.try_receive()) apply_message(app, std::move(*m));
  if (app.toast && !app.toast_counting) {
    app.toast_counting = true;
  } else if (app.toast) {
    app.toast_secs -= frame_secs;
    // Written as a negation so that a NaN time also removes the notice. With 3.0 s and frames of
    // 0.25 s, the first frame starts the count and the thirteenth removes it.
    if (!(app.toast_secs > 0.0f)) app.toast.reset();
  }
}

}  // namespace vx::native_ui
