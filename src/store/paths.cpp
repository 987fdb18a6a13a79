/*
 * Works out the default places of the database and the reports from the user's data folder.
 * local_data_dir finds that folder, db_path_under appends the fixed subfolders and file name, and
 * reports_dir starts from the parent of the result. Paths are only computed here; no folder is
 * created.
 */
#include "store/paths.hpp"

#include <cstdlib>

#include "records/text.hpp"

#ifdef _WIN32
#include <objbase.h>
#include <shlobj.h>
#endif

namespace vx {

std::optional<std::filesystem::path> local_data_dir() {
#ifdef _WIN32
  PWSTR wide = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &wide);
  std::optional<std::filesystem::path> dir;
  if (hr == S_OK && wide != nullptr) dir = std::filesystem::path(std::wstring(wide));
  CoTaskMemFree(wide);  // released in every case
  return dir;
#else
  // An empty variable counts as unset. With XDG_DATA_HOME=data the path is relative, so HOME is
  // tried next.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0') {
    std::filesystem::path p(xdg);
    if (p.is_absolute()) return p;  // a relative value is to be ignored
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    // HOME is taken as given, without the absolute-path test above.
    return std::filesystem::path(home) / ".local" / "share";
  }
  return std::nullopt;
#endif
}

std::filesystem::path db_path_under(const std::optional<std::filesystem::path>& data_dir) {
  const std::filesystem::path base = data_dir ? *data_dir : std::filesystem::path(".");
  return base / "quelvian" / "vantorix" / "vantorix.db";
}

std::filesystem::path default_db_path() { return db_path_under(local_data_dir()); }

std::filesystem::path reports_dir() {
  const std::filesystem::path parent = default_db_path().parent_path();
  if (parent.empty()) return std::filesystem::path("reports");
  return parent / "reports";
}

std::string db_path_text(const std::filesystem::path& db_path) {
  const std::string& native = db_path.native();
  if (text::is_valid_utf8(native)) return native;
  return "vantorix.db";
}

}  // namespace vx
