/*
 * Carries out the window's actions on the shared NativeApp state. Audit and verification only pack
 * a JobInput and hand it to a job. Creating missions and saving a site open a store, leave early
 * with a notice on failure, and on success post a notice, reload the portfolio and switch the
 * view.
 */
#include "native_ui/actions.hpp"

#include <utility>

#include "product/missions.hpp"
#include "product/portfolio.hpp"
#include "records/error.hpp"
#include "records/text.hpp"
#include "store/paths.hpp"
#include "store/store.hpp"

namespace vx::native_ui {

namespace {

JobInput job_input(const NativeApp& app, std::int64_t id) {
  return JobInput{app.tx, app.db_path, id, app.make_client};
}

// Replaces the portfolio when the reload works; a failed reload is dropped.
void reload(NativeApp& app) {
  // The old portfolio stays in place on failure, so callers may show a success notice above a list
  // that lacks the change.
  if (auto p = load_portfolio(app.db_path)) app.portfolio = std::move(*p);
}

}  // namespace

void start_audit(NativeApp& app, std::int64_t site_id) { start_audit_job(job_input(app, site_id)); }

void start_verify(NativeApp& app, std::int64_t mission_id) { start_verify_job(job_input(app, mission_id)); }

void open_dossier(NativeApp& app, std::int64_t site_id) {
  auto d = load_dossier(app.db_path, site_id);
  if (!d) {
    set_notice(app, d.error().text(), NOTICE_ERROR_SECS);
    return;
  }
  app.dossier = std::move(*d);
}

void create_missions_action(NativeApp& app, std::int64_t site_id, bool close_dossier) {
  // Declared outside the block because the store and the id list end with it, before reload goes
  // back to the database.
  std::size_t created = 0;
  {
    auto store = open_store(db_path_text(app.db_path));
    if (!store) {
      set_notice(app, store.error().text(), NOTICE_ERROR_SECS);
      return;
    }
    auto ids = create_missions(*store, site_id);
    if (!ids) {
      set_notice(app, ids.error().text(), NOTICE_ERROR_SECS);
      return;
    }
    created = ids->size();
  }
  set_notice(app, std::to_string(created) + " mission(s)", NOTICE_CONFIRM_SECS);
  reload(app);
  app.view = View::Missions;
  if (close_dossier) app.dossier.reset();
}

std::vector<std::string> parse_important_pages(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    // For "/a, ,/b," the commas at 2, 4 and 7 give "/a", a blank, "/b" and a final empty piece,
    // leaving "/a" and "/b". A trailing comma sets start to the text's length, which substr
    // accepts.
    const std::size_t comma = text.find(',', start);
    const std::string_view piece =
        text::trim(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (!piece.empty()) out.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

void save_new_site(NativeApp& app) {
  // Trimming serves only this test; register_site receives the name and origin as typed.
  if (text::trim(app.new_name).empty() || text::trim(app.new_origin).empty()) {
    set_notice(app, "Nom et URL sont requis.", NOTICE_CONFIRM_SECS);
    return;
  }
  std::vector<std::string> important = parse_important_pages(app.new_important);
  std::string saved_name;
  {
    auto store = open_store(db_path_text(app.db_path));
    if (!store) {
      set_notice(app, store.error().text(), NOTICE_ERROR_SECS);
      return;
    }
    auto registered = register_site(*store, app.new_name, app.new_origin, std::move(important));
    if (!registered) {
      set_notice(app, registered.error().text(), NOTICE_ERROR_SECS);
      return;
    }
    // A known site is not an error, but it returns before the reload and view change, leaving the
    // form on screen.
    if (registered->already_there) {
      set_notice(app, "Ce site est d\u00e9j\u00e0 dans le portefeuille.", NOTICE_CONFIRM_SECS);
      return;
    }
    // Copied out because registered ends with this block; the notice shows the name from the
    // returned site record.
    saved_name = registered->site.name;
  }
  set_notice(app, saved_name + " enregistr\u00e9", NOTICE_CONFIRM_SECS);
  reload(app);
  app.view = View::Sites;
}

}  // namespace vx::native_ui
