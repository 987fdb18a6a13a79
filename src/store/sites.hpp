#pragma once
// The portfolio sites (table `sites`): added and read, never changed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/result.hpp"
#include "records/rows.hpp"
#include "store/db.hpp"

namespace vx {

// The origin without any trailing "/" (nothing else is changed).
std::string_view trim_origin(std::string_view origin);

// The site id a text names: the whole text is an optional "+" or "-"
// followed by ASCII digits, within the signed 64-bit range; else nothing.
std::optional<std::int64_t> read_site_id(std::string_view text);

// The important pages as stored: a compact JSON array of strings.
std::string important_to_json(const std::vector<std::string>& important);
// Lenient: anything but one JSON array of strings (blanks around it allowed)
// reads as an empty list.
std::vector<std::string> important_from_json(std::string_view text);

// The site with that origin (after trimming), or nothing.
Result<std::optional<Site>> find_site_by_origin(Store& store, std::string_view origin);

// Stores a new site (origin trimmed, created now) and returns it as read back.
// An origin already stored fails with SQLite's UNIQUE constraint message.
Result<Site> insert_site(Store& store, std::string name, std::string origin, std::vector<std::string> important);

// True for the error of an insert_site that met an origin already stored.
bool is_duplicate_origin(const AuditError& error);

// The site with that id; "site {id} introuvable" when there is none.
Result<Site> get_site(Store& store, std::int64_t id);

// Every site, oldest first.
Result<std::vector<Site>> list_sites(Store& store);

Site clone_site(const Site& site);

// {"created_at", "id", "important", "name", "origin"}.
nlohmann::json site_json(const Site& site);

}  // namespace vx
