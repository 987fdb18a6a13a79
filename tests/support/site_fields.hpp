#pragma once
// The limits on a new site's fields as one table of cases that each way of
// creating a site (the dashboard's route, the command line's `add`, the
// window's form) runs on a database of its own: every field at its limit and
// one past it, with what is then stored or the error given.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "product/portfolio.hpp"
#include "records/rows.hpp"
#include "store/db.hpp"
#include "store/sites.hpp"
#include "store/store.hpp"
#include "support/temp_dir.hpp"

namespace vx::test {

struct SiteFieldsCase {
  std::string label;
  std::string name;
  std::string origin;
  std::vector<std::string> important;
  // A site is stored under `origin` before the case runs.
  bool origin_already_stored = false;
  // The refusal's text; none when the site is stored.
  std::optional<std::string> error;
  // The origin as stored (without its trailing "/"), when the site is.
  std::string stored_origin;
};

inline std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// An origin of exactly `bytes` bytes, not ending in "/".
inline std::string origin_of(std::size_t bytes) {
  std::string out = "https://site.test/";
  out.append(bytes - out.size(), 'o');
  return out;
}

// `count` important pages, the last one `last_bytes` long (the others short).
inline std::vector<std::string> important_pages(std::size_t count, std::size_t last_bytes = 0) {
  std::vector<std::string> out;
  for (std::size_t i = 1; i <= count; ++i) out.push_back("/page-" + std::to_string(i));
  if (last_bytes > 0) {
    out.back() = "/p";
    out.back().append(last_bytes - out.back().size(), 'p');
  }
  return out;
}

inline std::vector<SiteFieldsCase> site_fields_cases() {
  const std::string origin = "https://limites.test";
  const std::string e_acute = "\u00e9";
  auto stored = [](std::string label, std::string name, std::string o, std::vector<std::string> important,
                    std::string stored_origin = "") {
    if (stored_origin.empty()) stored_origin = o;
    return SiteFieldsCase{std::move(label), std::move(name), std::move(o), std::move(important), false,
                          std::nullopt,     std::move(stored_origin)};
  };
  auto refused = [](std::string label, std::string name, std::string o, std::vector<std::string> important,
                     std::string error) {
    return SiteFieldsCase{std::move(label), std::move(name), std::move(o), std::move(important), false,
                          std::move(error), ""};
  };
  const std::string too_long_name = repeated(e_acute, 257);
  SiteFieldsCase over_a_stored_origin = refused("name of 257 characters, origin already stored", too_long_name,
                                                origin, {}, std::string(SITE_NAME_TOO_LONG));
  over_a_stored_origin.origin_already_stored = true;
  return {
      stored("name of 256 \u00e9", repeated(e_acute, 256), origin, {}),
      stored("name of 256 U+FFFD", repeated("\uFFFD", 256), origin, {}),
      stored("name of 256 characters of 1 to 4 bytes", repeated("a\u00e9\u20ac\U0001D11E", 64), origin, {}),
      refused("name of 257 \u00e9", too_long_name, origin, {}, std::string(SITE_NAME_TOO_LONG)),
      stored("origin of 2048 bytes", "Site", origin_of(2048), {}),
      refused("origin of 2049 bytes", "Site", origin_of(2049), {}, std::string(SITE_ORIGIN_TOO_LONG)),
      stored("origin of 2048 bytes and a trailing /", "Site", origin_of(2048) + "/", {}, origin_of(2048)),
      stored("50 important pages", "Site", origin, important_pages(50)),
      refused("51 important pages", "Site", origin, important_pages(51), std::string(TOO_MANY_IMPORTANT_PAGES)),
      stored("important page of 2048 bytes", "Site", origin, important_pages(3, 2048)),
      refused("important page of 2049 bytes", "Site", origin, important_pages(3, 2049), important_page_too_long(3)),
      over_a_stored_origin,
  };
}

// The case's own database file in a fresh folder, with the site stored
// under the case's origin first when the case asks for it.
class SiteFieldsDatabase {
 public:
  explicit SiteFieldsDatabase(const SiteFieldsCase& c) : path_(dir_.file("vantorix.db")) {
    Store store = open();
    if (c.origin_already_stored) {
      auto site = insert_site(store, "D\u00e9j\u00e0 l\u00e0", c.origin, {"/avant"});
      EXPECT_TRUE(site.ok()) << site.error().text();
    }
    before_ = sites();
  }

  const std::string& path() const { return path_; }

  Store open() const {
    auto store = open_store(path_);
    EXPECT_TRUE(store.ok()) << store.error().text();
    return std::move(*store);
  }

  std::vector<Site> sites() const {
    Store store = open();
    auto list = list_sites(store);
    EXPECT_TRUE(list.ok()) << list.error().text();
    return list.ok() ? std::move(*list) : std::vector<Site>{};
  }

  // What is stored once the case ran: its site added when it is accepted,
  // nothing changed when it is refused.
  void expect_outcome(const SiteFieldsCase& c) const {
    const std::vector<Site> after = sites();
    if (c.error) {
      EXPECT_EQ(after, before_) << "something was stored";
      return;
    }
    ASSERT_EQ(after.size(), before_.size() + 1) << "the site was not stored";
    const Site& site = after.back();
    EXPECT_EQ(site.name, c.name);
    EXPECT_EQ(site.origin, c.stored_origin);
    EXPECT_EQ(site.important, c.important);
  }

 private:
  TempDir dir_;
  std::string path_;
  std::vector<Site> before_;
};

}  // namespace vx::test
