#pragma once
// What the window's buttons do. Database-only actions run to completion on
// the UI thread with their own store connection; network actions start a job.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "native_ui/state.hpp"

namespace vx::native_ui {

// "Auditer" (site card, dossier window): starts an audit job for the site.
void start_audit(NativeApp& app, std::int64_t site_id);

// "Vérifier" (open mission card): starts a verification job.
void start_verify(NativeApp& app, std::int64_t mission_id);

// "Dossier" (site card): replaces `dossier`, or shows the error for 4 s and
// keeps the previous one.
void open_dossier(NativeApp& app, std::int64_t site_id);

// "Créer missions": creates the site's missions, notice "{n} mission(s)",
// reloads the portfolio and shows the missions view; from the dossier window
// (`close_dossier`) it also closes the dossier. Errors: notice for 4 s,
// nothing else changes.
void create_missions_action(NativeApp& app, std::int64_t site_id, bool close_dossier);

// The important pages of the new-site form: split at ",", each piece
// trimmed, empty pieces dropped, order and duplicates kept.
std::vector<std::string> parse_important_pages(std::string_view text);

// "Enregistrer" of the new-site form. A blank name or origin: "Nom et URL sont
// requis." for 3 s, before the database is opened. A field past its limit
// (register_site's check) or any other error: its text for 4 s. Nothing is
// stored then, and the form keeps its texts.
void save_new_site(NativeApp& app);

}  // namespace vx::native_ui
