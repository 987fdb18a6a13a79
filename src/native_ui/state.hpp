#pragma once
// The window's whole state and the frame steps that do not draw: applying
// the jobs' messages and counting the notice down. The drawing code reads
// this record and changes it only through the fields and actions below.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "native_ui/model.hpp"
#include "native_ui/worker.hpp"

namespace vx::native_ui {

enum class View : std::uint8_t { Todo = 0, Sites = 1, Missions = 2, NewSite = 3 };

// Navigation caption of a view: "À traiter", "Sites", "Missions", "Ajouter un site".
const char* view_label(View v);

// How long notices stay, in seconds.
inline constexpr float NOTICE_CONFIRM_SECS = 3.0f;  // confirmations and form checks
inline constexpr float NOTICE_ERROR_SECS = 4.0f;    // error of an action on the UI thread
inline constexpr float NOTICE_JOB_SECS = 3.4f;      // failed job

inline constexpr const char* DEFAULT_NEW_NAME = "Quelvian";
inline constexpr const char* DEFAULT_NEW_ORIGIN = "https://www.quelvian.com";
inline constexpr const char* DEFAULT_NEW_IMPORTANT = "/llms.txt, /versions";

struct NativeApp {
  std::filesystem::path db_path;
  std::string new_name = DEFAULT_NEW_NAME;
  std::string new_origin = DEFAULT_NEW_ORIGIN;
  std::string new_important = DEFAULT_NEW_IMPORTANT;
  std::optional<std::string> toast;
  float toast_secs = 0.0f;  // meaningful only while `toast` is present
  // Whether a frame has drawn the notice yet: its countdown starts with the
  // first frame that draws it, whatever time went before (an action that
  // waited on a locked database, for one).
  bool toast_counting = false;
  std::optional<std::string> status;  // busy text of a running job
  std::optional<Dossier> dossier;
  WorkerSender tx;
  WorkerReceiver rx;
  Portfolio portfolio;
  View view = View::Todo;
  std::optional<std::int64_t> expanded_mission;

  // Grows by one every time a notice is set; the frame loop asks for prompt
  // frames when it changes (a new overlay window is hidden for one frame).
  std::uint64_t notice_serial = 0;
  // The client the window's jobs fetch with.
  ClientMaker make_client = build_http_client;

  NativeApp() = default;
  NativeApp(NativeApp&&) = default;
  NativeApp& operator=(NativeApp&&) = default;
  NativeApp(const NativeApp&) = delete;
  NativeApp& operator=(const NativeApp&) = delete;
};

// The state at window start: form defaults, a new channel, the portfolio as
// loaded (empty, silently, when the load fails), view Todo.
NativeApp create_app_state(std::filesystem::path db_path);

// Sets the notice and its time together.
void set_notice(NativeApp& app, std::string text, float secs);

// Applies one job message.
void apply_message(NativeApp& app, WorkerMessage message);

// The non-drawing start of every frame: drains the channel without waiting,
// applying each message in turn, then counts the notice down by
// `frame_secs` (the raw interval since the previous frame's start) and
// removes it once its time is not above zero. A notice new to this frame
// (set since the previous frame's start, or by a message just applied) is
// first drawn by this frame: its countdown starts here, and the interval
// before is not counted.
void update(NativeApp& app, float frame_secs);

}  // namespace vx::native_ui
