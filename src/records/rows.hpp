#pragma once
// The rows of the local database as plain values: a portfolio site, the
// summary of a stored audit, one page observation and one mission, each
// followed by its JSON form (`map_json`, see report.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/report.hpp"

namespace vx {

// One row of table `sites`.
struct Site {
  std::int64_t id = 0;
  std::string name;
  std::string origin;                  // never ends with "/" when stored by insert_site
  std::vector<std::string> important;  // important pages, as given
  std::string created_at;              // RFC 3339 UTC, whole seconds, "Z"
  bool operator==(const Site&) const = default;
};

template <class IO>
void map_json(IO& io, Site& r) {
  io.record("Site");
  io.member("id", r.id);
  io.member("name", r.name);
  io.member("origin", r.origin);
  io.member("important", r.important);
  io.member("created_at", r.created_at);
}

// One row of table `snapshots`, without its report text.
struct Snapshot {
  std::int64_t id = 0;
  std::int64_t site_id = 0;
  std::string rule_version;
  std::string created_at;  // the report's timestamp
  std::int32_t tech_score = 0;
  std::int32_t content_score = 0;
  std::int32_t geo_score = 0;
  bool operator==(const Snapshot&) const = default;
};

template <class IO>
void map_json(IO& io, Snapshot& r) {
  io.record("Snapshot");
  io.member("id", r.id);
  io.member("site_id", r.site_id);
  io.member("rule_version", r.rule_version);
  io.member("created_at", r.created_at);
  io.member("tech_score", r.tech_score);
  io.member("content_score", r.content_score);
  io.member("geo_score", r.geo_score);
}

// One row of table `page_obs`, without its id and snapshot id.
struct PageObs {
  std::string url;
  std::uint16_t status = 0;  // 0 when the page could not be fetched
  std::string title;
  std::string h1;
  std::int64_t word_count = 0;
  std::int32_t content_score = 0;
  std::vector<Claim> claims;
  bool operator==(const PageObs&) const = default;
};

template <class IO>
void map_json(IO& io, PageObs& r) {
  io.record("PageObs");
  io.member("url", r.url);
  io.member("status", r.status);
  io.member("title", r.title);
  io.member("h1", r.h1);
  io.member("word_count", r.word_count);
  io.member("content_score", r.content_score);
  io.member("claims", r.claims);
}

// One row of table `missions`.
struct MissionRecord {
  std::int64_t id = 0;
  std::int64_t site_id = 0;
  std::optional<std::int64_t> snapshot_id;
  std::string status;
  std::string title;
  std::string body_md;
  std::string expected_json;  // kept as text, never parsed by the store
  std::string created_at;
  std::optional<std::string> verified_at;
  std::optional<std::string> verify_result;
  bool operator==(const MissionRecord&) const = default;
};

template <class IO>
void map_json(IO& io, MissionRecord& r) {
  io.record("MissionRecord");
  io.member("id", r.id);
  io.member("site_id", r.site_id);
  io.member("snapshot_id", r.snapshot_id);
  io.member("status", r.status);
  io.member("title", r.title);
  io.member("body_md", r.body_md);
  io.member("expected_json", r.expected_json);
  io.member("created_at", r.created_at);
  io.member("verified_at", r.verified_at);
  io.member("verify_result", r.verify_result);
}

}  // namespace vx
