// Runs the URL parser over the Web Platform Tests cases in
// urltestdata.json and compares every getter with the expected value.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "url/url.hpp"

namespace {

using nlohmann::json;

bool is_surrogate_escape(const std::string& s, std::size_t i, unsigned lo, unsigned hi) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return false;
  const unsigned v = static_cast<unsigned>(std::stoul(s.substr(i + 2, 4), nullptr, 16));
  return v >= lo && v <= hi;
}

// The cases hold lone surrogates, which a browser turns into U+FFFD before
// parsing; the JSON reader refuses them, so they are replaced up front.
std::string replace_lone_surrogates(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i];
      continue;
    }
    if (s[i + 1] != 'u') {
      out += s.substr(i, 2);
      ++i;
      continue;
    }
    if (is_surrogate_escape(s, i, 0xD800, 0xDBFF) && is_surrogate_escape(s, i + 6, 0xDC00, 0xDFFF)) {
      out += s.substr(i, 12);
      i += 11;
    } else if (is_surrogate_escape(s, i, 0xD800, 0xDFFF)) {
      out += "\\uFFFD";
      i += 5;
    } else {
      out += s.substr(i, 6);
      i += 5;
    }
  }
  return out;
}

json load_cases() {
  std::ifstream in(std::string(VX_SOURCE_DIR) + "/tests/data/urltestdata.json", std::ios::binary);
  if (!in) return json::array();
  std::stringstream ss;
  ss << in.rdbuf();
  return json::parse(replace_lone_surrogates(ss.str()));
}

// Compares one case; returns an empty text on success, else what differed.
std::string run_case(const json& c) {
  const std::string input = c.at("input").get<std::string>();
  std::optional<vx::url::Url> base;
  if (!c.at("base").is_null()) {
    auto b = vx::url::parse(c.at("base").get<std::string>());
    if (!b) {
      if (c.value("failure", false)) return {};
      return "base does not parse";
    }
    base = std::move(*b);
  }
  auto r = vx::url::parse(input, base ? &*base : nullptr);
  if (c.value("failure", false)) {
    if (r) return "expected failure, got " + r->href();
    return {};
  }
  if (!r) return std::string("failed: ") + std::string(vx::url_error_text(r.error()));
  const auto& u = *r;
  std::string diff;
  auto check = [&](const char* name, const std::string& got) {
    if (!c.contains(name)) return;
    const auto want = c.at(name).get<std::string>();
    if (want != got) diff += std::string(name) + ": got '" + got + "' want '" + want + "'; ";
  };
  check("href", u.href());
  check("origin", u.origin());
  check("protocol", u.protocol());
  check("username", u.username);
  check("password", u.password);
  check("host", u.host_and_port());
  check("hostname", u.hostname());
  check("port", u.port_string());
  check("pathname", u.pathname());
  check("search", u.search());
  check("hash", u.hash());
  if (diff.empty()) {
    // The serialisation parses back to itself.
    auto again = vx::url::parse(u.href());
    if (!again || again->href() != u.href()) diff = "href does not parse back to itself";
  }
  return diff;
}

TEST(UrlWpt, EveryCasePasses) {
  const json cases = load_cases();
  ASSERT_TRUE(cases.is_array());
  int total = 0, passed = 0;
  for (const auto& c : cases) {
    if (!c.is_object()) continue;
    ++total;
    const std::string diff = run_case(c);
    if (diff.empty()) {
      ++passed;
    } else {
      ADD_FAILURE() << "input " << c.at("input").dump() << " base " << c.at("base").dump() << ": " << diff;
    }
  }
  EXPECT_EQ(total, 601);
  std::cout << "[ url-wpt  ] " << passed << " of " << total << " cases pass\n";
  EXPECT_EQ(passed, total);
}

}  // namespace
