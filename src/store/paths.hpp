#pragma once
// Where the database file and the exported reports live by default.

#include <filesystem>
#include <optional>
#include <string>

namespace vx {

// The user's local data folder: on Windows the local application-data known
// folder; elsewhere $XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share. Nothing when it cannot be found.
std::optional<std::filesystem::path> local_data_dir();

// The database file under a data folder: <dir>/quelvian/vantorix/vantorix.db,
// with "." in place of the folder when there is none.
std::filesystem::path db_path_under(const std::optional<std::filesystem::path>& data_dir);

// The default database file (never fails).
std::filesystem::path default_db_path();

// The folder "reports" beside the default database file, whatever file the
// program works on; the relative folder "reports" when that file has no parent.
std::filesystem::path reports_dir();

// The text the store is opened from: the path itself when it is valid UTF-8,
// else the relative file "vantorix.db".
std::string db_path_text(const std::filesystem::path& db_path);

}  // namespace vx
