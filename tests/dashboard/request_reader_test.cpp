// The reading of a request, without sockets: each request of the table is
// read with its bytes split at every position (for the long ones, every
// position around each line end and the ends, and more through the rest),
// then split at two positions, one of them right after the request line,
// as a connection would hand them over; every split must give the same
// outcome, and the bodies' budget must be whole again once the body is
// let go.

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dashboard/memory_budget.hpp"
#include "dashboard/request_reader.hpp"
#include "dashboard/server.hpp"

namespace {

using namespace vx;

constexpr int ROUTED = 0;       // the body read whole or as far as it came
constexpr int HEAD_CUT = -1;    // the client stopped before the head was whole

struct Outcome {
  int status = HEAD_CUT;
  std::string body;
  MemoryShare share;  // the routed body's part of the budget
};

// Reads `bytes` cut at `cuts` (increasing) the way the connection does: each
// piece handed over, then the reader asked for its step; a GET is routed at
// the end of its head, a POST's body begun there; once the pieces run out,
// the client is taken to have closed.
Outcome read_request(std::string_view bytes, const std::vector<std::size_t>& cuts, MemoryBudget& budget,
                     std::size_t body_max) {
  RequestReader reader(budget, body_max);
  Outcome out;
  bool in_body = false;
  auto settle = [&](RequestReader::Step step) -> bool {
    if (step == RequestReader::Step::HeadDone) {
      if (reader.request().method() != boost::beast::http::verb::post) {
        out.status = ROUTED;
        return true;
      }
      in_body = true;
      step = reader.begin_body();
    }
    if (step == RequestReader::Step::Refused) {
      out.status = reader.status();
      return true;
    }
    if (step == RequestReader::Step::BodyDone) {
      ReadBody body = reader.take_body();
      out.status = ROUTED;
      out.body = std::move(body.text);
      out.share = std::move(body.share);
      return true;
    }
    return false;
  };
  std::size_t from = 0;
  std::vector<std::size_t> ends = cuts;
  ends.push_back(bytes.size());
  for (const std::size_t to : ends) {
    if (to < from) continue;
    reader.append(bytes.substr(from, to - from));
    from = to;
    if (settle(in_body ? reader.read_body() : reader.read_head())) return out;
  }
  if (in_body) settle(reader.end_body());
  return out;
}

// Where to split: every position of a short request; of a long one, every
// position within two bytes of its start, its end and each of its first
// 120 line ends (where the limits are decided), and 64 more spread through
// it (of a body of a MiB, its first 12 line ends and 16 more).
std::vector<std::size_t> split_positions(std::string_view bytes) {
  std::set<std::size_t> at;
  const std::size_t n = bytes.size();
  if (n <= 4096) {
    for (std::size_t i = 0; i <= n; ++i) at.insert(i);
  } else {
    auto around = [&](std::size_t p) {
      for (std::size_t i = p > 2 ? p - 2 : 0; i <= std::min(n, p + 2); ++i) at.insert(i);
    };
    around(0);
    around(n);
    // Fewer of a body of a MiB, whose limits the small ones also meet.
    const bool huge = n > 256 * 1024;
    std::size_t lines = 0;
    for (std::size_t i = bytes.find('\n'); i != std::string_view::npos && lines < (huge ? 12 : 120);
         i = bytes.find('\n', i + 1), ++lines) {
      around(i + 1);
    }
    const std::size_t spread = huge ? 16 : 64;
    for (std::size_t i = 0; i < n; i += n / spread) at.insert(i);
  }
  return {at.begin(), at.end()};
}

std::string hex(std::size_t n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%zx", n);
  return buf;
}

// The body of `text` in chunks of at most `piece` bytes, with its last chunk
// and `trailer`.
std::string in_chunks(const std::string& text, std::size_t piece = 16384, const std::string& trailer = "") {
  std::string out;
  for (std::size_t at = 0; at < text.size(); at += piece) {
    const std::string part = text.substr(at, piece);
    out += hex(part.size()) + "\r\n" + part + "\r\n";
  }
  return out + "0\r\n" + trailer + "\r\n";
}

const std::string HOST = "Host: 127.0.0.1:8888\r\n";
const std::string JSON = "Content-Type: application/json\r\n";
const std::string POST = "POST /api/sites HTTP/1.1\r\n" + HOST + JSON;
const std::string CHUNKED = "Transfer-Encoding: chunked\r\n";
const std::string SITE = R"({"name":"Cadre","origin":"https://cadre.example"})";
constexpr std::size_t MAX = 4096;  // the most one body may hold, in this table
const std::string U_FFFD = "\xEF\xBF\xBD";

std::string by_length(const std::string& body, const std::string& head = POST) {
  return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}
std::string chunked(const std::string& body_framing, const std::string& head = POST) {
  return head + CHUNKED + "\r\n" + body_framing;
}
std::string repeat(const std::string& s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}
// A GET with Host and `fields - 1` more fields.
std::string get_with_fields(std::size_t fields) {
  std::string out = "GET /api/home HTTP/1.1\r\n" + HOST;
  for (std::size_t i = 1; i < fields; ++i) out += "X-" + std::to_string(i) + ": v\r\n";
  return out + "\r\n";
}
// A body whose first chunk's size line (its CRLF included) is `length`
// bytes, the size written with leading zeros.
std::string chunk_line_of(std::size_t length) {
  const std::string size = hex(SITE.size());
  return chunked(std::string(length - 2 - size.size(), '0') + size + "\r\n" + SITE + "\r\n0\r\n\r\n");
}
// A body whose last piece of framing (the end of the chunk before, the last
// chunk's line, the trailer and the blank line) is `length` bytes.
std::string trailer_of(std::size_t length) {
  const std::size_t field = length - 2 - 3 - 2 - 2;  // CRLF, "0" CRLF, the field's CRLF, the blank line
  return chunked(hex(SITE.size()) + "\r\n" + SITE + "\r\n0\r\nX:" + std::string(field - 2, 't') + "\r\n\r\n");
}

struct Case {
  std::string name;
  std::string request;
  int status;                              // ROUTED or the refusal
  std::optional<std::string> body = {};    // what is routed, when it is
  std::size_t cap = 1024 * 1024;           // the bodies' budget
  std::size_t max = MAX;                   // the most one body may hold
};

std::vector<Case> cases() {
  const std::string head_of_chunked = POST + CHUNKED + "\r\n";
  const std::size_t left = HEAD_MAX - head_of_chunked.size();  // what the head leaves of its limit
  std::string long_head = "GET /api/home HTTP/1.1\r\n" + HOST;
  for (int i = 0; i < 70; ++i) long_head += "X-Pad-" + std::to_string(i) + ": " + std::string(1000, 'p') + "\r\n";
  long_head += "\r\n";
  std::string full_head = "GET /api/home HTTP/1.1\r\n" + HOST;
  for (int i = 0; i < 60; ++i) full_head += "X-Pad-" + std::to_string(i) + ": " + std::string(1000, 'p') + "\r\n";
  full_head += "\r\n";
  const std::string body_max = std::string(MAX - SITE.size(), ' ') + SITE;
  const std::string ff(1000, '\xFF');
  const std::string mib = std::string(BODY_MAX - SITE.size(), ' ') + SITE;
  return {
      // Bodies routed as they came.
      {"by length", by_length(SITE), ROUTED, SITE},
      {"in chunks", chunked(in_chunks(SITE, 7)), ROUTED, SITE},
      {"chunk extensions", chunked(hex(SITE.size()) + ";a=b;c=\"d\"\r\n" + SITE + "\r\n0;e\r\n\r\n"), ROUTED, SITE},
      {"cut short by length", POST + "Content-Length: 100\r\n\r\n" + SITE, ROUTED, SITE},
      {"cut inside a chunk", chunked("100\r\n" + SITE), ROUTED, SITE},
      {"malformed chunk ends it", chunked(hex(SITE.size()) + "\r\n" + SITE + "\r\nzz\r\n"), ROUTED, SITE},
      {"chunk data longer than its size", chunked("2\r\nabc\r\n0\r\n\r\n"), ROUTED, "ab"},
      {"GET with a body is routed without it", "GET /api/home HTTP/1.1\r\n" + HOST + "Content-Length: 4\r\n\r\nabcd",
       ROUTED, ""},
      {"HTTP/1.0 with a length",
       "POST /api/sites HTTP/1.0\r\n" + HOST + JSON + "Content-Length: " + std::to_string(SITE.size()) + "\r\n\r\n" +
           SITE,
       ROUTED, SITE},
      {"bytes after the body are left", by_length(SITE) + "GET / HTTP/1.1\r\n\r\n", ROUTED, SITE},
      // Request line and head.
      {"target of 8,000 bytes", "GET /api/" + std::string(8000, 'a') + " HTTP/1.1\r\n" + HOST + "\r\n", ROUTED, ""},
      {"target of 9,000 bytes", "GET /api/" + std::string(9000, 'a') + " HTTP/1.1\r\n" + HOST + "\r\n", 414},
      {"request line that never ends", "GET /" + std::string(20 * 1024, 'a'), 414},
      {"head within 64 KiB", full_head, ROUTED, ""},
      {"head over 64 KiB", long_head, 431},
      {"one field over 64 KiB", "GET / HTTP/1.1\r\n" + HOST + "X: " + std::string(70 * 1024, 'p') + "\r\n\r\n", 431},
      {"100 fields", get_with_fields(100), ROUTED, ""},
      {"101 fields", get_with_fields(101), 431},
      {"101 tiny fields", "GET / HTTP/1.1\r\n" + HOST + repeat("a:\r\n", 100) + "\r\n", 431},
      {"thousands of tiny fields", "GET / HTTP/1.1\r\n" + HOST + repeat("a:\r\n", 15000) + "\r\n", 431},
      {"trailer's fields past the 100", chunked(in_chunks(SITE, 16384, repeat("T: t\r\n", 99)), POST), 431},
      {"trailer's fields up to the 100", chunked(in_chunks(SITE, 16384, repeat("T: t\r\n", 97)), POST), ROUTED, SITE},
      // Malformed heads.
      {"unknown method", "BREW / HTTP/1.1\r\n" + HOST + "\r\n", 400},
      {"good Host, then evil", by_length(SITE, "POST /api/sites HTTP/1.1\r\n" + HOST + "Host: evil.example\r\n" + JSON),
       400},
      {"good Host twice", by_length(SITE, POST + HOST), 400},
      {"evil Host, then good", by_length(SITE, "POST /api/sites HTTP/1.1\r\nHost: evil.example\r\n" + HOST + JSON),
       400},
      {"blank before the colon", "GET / HTTP/1.1\r\nHost : 127.0.0.1:8888\r\n\r\n", 400},
      {"line without a colon", "GET / HTTP/1.1\r\n" + HOST + "No colon\r\n\r\n", 400},
      {"two lengths that differ", POST + "Content-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", 400},
      // Transfer codings: only chunked, once.
      {"gzip, chunked", chunked(in_chunks(SITE), POST + "Transfer-Encoding: gzip, chunked\r\n"), 501},
      {"gzip alone", POST + "Transfer-Encoding: gzip\r\n\r\n" + SITE, 501},
      {"gzip with a length",
       POST + "Transfer-Encoding: gzip\r\nContent-Length: " + std::to_string(SITE.size()) + "\r\n\r\n" + SITE, 501},
      {"a length, then gzip",
       POST + "Content-Length: " + std::to_string(SITE.size()) + "\r\nTransfer-Encoding: gzip\r\n\r\n" + SITE, 501},
      {"chunked, then gzip", POST + "Transfer-Encoding: chunked, gzip\r\n\r\n" + in_chunks(SITE), 501},
      {"chunked line, then gzip line",
       POST + "Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n\r\n" + in_chunks(SITE), 501},
      {"identity", POST + "Transfer-Encoding: identity\r\n\r\n" + SITE, 501},
      {"GET with gzip", "GET / HTTP/1.1\r\n" + HOST + "Transfer-Encoding: gzip\r\n\r\n", 501},
      {"chunked twice in one line", POST + "Transfer-Encoding: chunked, chunked\r\n\r\n" + in_chunks(SITE), 400},
      {"chunked on two lines", POST + "Transfer-Encoding: chunked\r\n" + CHUNKED + "\r\n" + in_chunks(SITE), 400},
      {"chunked with a length",
       POST + CHUNKED + "Content-Length: " + std::to_string(SITE.size()) + "\r\n\r\n" + in_chunks(SITE), 400},
      {"a length, then chunked", POST + "Content-Length: 5\r\n" + CHUNKED + "\r\n" + in_chunks(SITE), 400},
      {"empty Transfer-Encoding", POST + "Transfer-Encoding: \r\n\r\n" + SITE, 400},
      // The body's framing within what the head leaves of its limit.
      {"chunk line just within", chunk_line_of(left), ROUTED, SITE},
      {"chunk line just past", chunk_line_of(left + 1), 431},
      {"chunk line of 80,000 bytes", chunk_line_of(80000), 431},
      {"chunk extension that never ends", chunked("10;ext=" + std::string(70 * 1024, 'e')), 431},
      {"trailer just within", trailer_of(left), ROUTED, SITE},
      {"trailer just past", trailer_of(left + 1), 431},
      {"trailer of 70 KiB", chunked(in_chunks(SITE, 16384, "X-Pad: " + std::string(70 * 1024, 't') + "\r\n")), 431},
      // The most one body may hold, by length and in chunks.
      {"exactly the most by length", by_length(body_max), ROUTED, body_max},
      {"one byte more by length", by_length(body_max + " "), 413},
      {"length over it, no body sent", POST + "Content-Length: 9000000000000000000\r\n\r\n", 413},
      {"exactly the most in chunks", chunked(in_chunks(body_max, 1000)), ROUTED, body_max},
      {"one byte more in chunks", chunked(in_chunks(body_max + " ", 1000)), 413},
      {"1 MiB by length", by_length(mib), ROUTED, mib, 4 * BODY_MAX, BODY_MAX},
      {"1 MiB and a byte by length", by_length(mib + " "), 413, std::nullopt, 4 * BODY_MAX, BODY_MAX},
      {"1 MiB in chunks", chunked(in_chunks(mib, 65536)), ROUTED, mib, 4 * BODY_MAX, BODY_MAX},
      {"1 MiB and a byte in chunks", chunked(in_chunks(mib + " ", 65536)), 413, std::nullopt, 4 * BODY_MAX, BODY_MAX},
      {"one chunk announced over it", chunked("fffffffffffffff\r\nabc"), 413},
      // The bodies' budget, the repaired text counted.
      {"length over the whole budget", by_length(std::string(3000, ' ')), 503, std::nullopt, 2000},
      {"chunks past the whole budget", chunked(in_chunks(std::string(3000, ' '), 500)), 503, std::nullopt, 2000},
      {"0xFF repaired within the budget", by_length(ff), ROUTED, repeat(U_FFFD, 1000), 4000},
      {"0xFF whose repair does not fit", by_length(ff), 503, std::nullopt, 3999},
      {"0xFF in chunks whose repair does not fit", chunked(in_chunks(ff, 100)), 503, std::nullopt, 3500},
      {"mixed, repaired", by_length("a\xC3" "b\xE2\x82\xAC\xF0\x80"), ROUTED, "a" + U_FFFD + "b\xE2\x82\xAC" + U_FFFD + U_FFFD,
       64},
  };
}

void check(const Case& c, const std::vector<std::size_t>& cuts, const std::string& how) {
  MemoryBudget budget(c.cap);
  {
    const Outcome got = read_request(c.request, cuts, budget, c.max);
    ASSERT_EQ(got.status, c.status) << c.name << ", " << how;
    if (c.body) {
      ASSERT_EQ(got.body.size(), c.body->size()) << c.name << ", " << how;
      ASSERT_TRUE(got.body == *c.body) << c.name << ", " << how;
    }
    ASSERT_LE(budget.held(), c.cap) << c.name << ", " << how;
    ASSERT_EQ(budget.held(), got.share.held()) << c.name << ", " << how << ": held beside the routed body";
  }
  ASSERT_EQ(budget.held(), 0u) << c.name << ", " << how << ": budget not given back";
}

TEST(RequestReader, EveryCaseAtEverySplit) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    check(c, {}, "whole");
    if (::testing::Test::HasFatalFailure()) return;
    const std::vector<std::size_t> at = split_positions(c.request);
    for (const std::size_t p : at) {
      check(c, {p}, "split at " + std::to_string(p));
      if (::testing::Test::HasFatalFailure()) return;
    }
    // Two splits, one right after the request line.
    const std::size_t line_end = c.request.find("\r\n");
    if (line_end == std::string::npos) continue;
    const std::size_t after_line = line_end + 2;
    for (const std::size_t p : at) {
      std::vector<std::size_t> cuts = {std::min(p, after_line), std::max(p, after_line)};
      check(c, cuts, "split at " + std::to_string(cuts[0]) + " and " + std::to_string(cuts[1]));
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// Byte by byte, as the slowest client sends: every limit holds the same.
TEST(RequestReader, OneByteAtATime) {
  for (const Case& c : cases()) {
    if (c.request.size() > 100 * 1024) continue;
    std::vector<std::size_t> cuts;
    for (std::size_t i = 1; i < c.request.size(); ++i) cuts.push_back(i);
    check(c, cuts, "byte by byte");
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
