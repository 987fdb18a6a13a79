/*
 * Turns one audit report into a JSON file and a Markdown file in a folder, both named from the
 * report's time and host. export_site starts from a stored snapshot and export_url from an audit
 * made on the spot; both end in write_export_files, which puts the file paths into the header
 * before either document is built. Each file is written to a temporary neighbour and then renamed.
 * The RFC 3339 reader supplies the time in the file name.
 */
#include "product/export.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <random>
#include <string_view>
#include <system_error>

#include "url/url.hpp"
#include "product/markdown.hpp"
#include "product/page_audit.hpp"
#include "records/clock.hpp"
#include "records/json_write.hpp"
#include "records/text.hpp"
#include "store/snapshots.hpp"

namespace vx {
namespace {

// Reads exactly `n` decimal digits at `pos`. A range running past the end is a plain failure, so
// callers may ask beyond the text, and `out` changes only on success.
bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

// "%Y%m%dT%H%M%SZ" of a time in seconds since the epoch, in UTC; a leap
// second is written as second 60 of its minute.
std::string format_stem_time(std::int64_t epoch, bool leap_second) {
  const UtcTime u = utc_time(epoch);
  char buf[64];
  // A leap second arrives here as second 59 with the flag set, and zone offsets are whole minutes,
  // so adding one restores it: 23:59:59 with the flag gives "T235960Z".
  std::snprintf(buf, sizeof buf, "%04lld%02u%02uT%02u%02u%02uZ", static_cast<long long>(u.year), u.month, u.day,
                u.hour, u.minute, u.second + (leap_second ? 1u : 0u));
  return buf;
}

std::string host_part(std::string_view url_text) {
  auto parsed = url::parse(url_text);
  if (!parsed.ok()) return "audit";
  const url::Url& u = *parsed;
  if (u.host_type == url::HostType::None || u.host_type == url::HostType::Empty || u.host.empty()) {
    return "audit";
  }
  std::string host = u.host;
  // The underscore comes through sanitize_host as an underscore, so port 8080 on example.com ends
  // up as "example.com_8080".
  if (u.port) host += "_" + std::to_string(*u.port);
  return host;
}

// Keeps ASCII letters, digits, "-" and "."; one "_" for every other character.
std::string sanitize_host(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.';
    // A slash is not kept, so the host cannot add a folder level to the file name.
    if (keep) {
      out += c;
      ++i;
    } else {
      (void)text::decode_utf8(s, i);
      // The loop relies on decode_utf8 having moved `i` past the character; otherwise it would
      // never end.
      out += '_';
    }
  }
  return out;
}

AuditError io_error(int code) { return AuditError(IoError::from_errno(code)); }

// Writes `content` to a new temporary file beside `target`, flushes it to the
// disk and renames it over `target`, so that `target` is either the old file
// or the whole new one.
Status<> write_file_replacing(const std::filesystem::path& target, std::string_view content) {
  // A fresh name beside the target, created exclusively with the usual mode
  // of a new file (the process's umask applies).
  std::random_device rd;
  std::string tmpl;
  int fd = -1;
  // Only a name already taken is worth another try with new random digits; another error ends the
  // function at once. O_EXCL makes open fail rather than reuse an existing file.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".tmp-%08x%08x", rd(), rd());
    // Rename works only within one file system, hence the target's own folder. For "a.md" the name
    // looks like ".a.md.tmp-0123abcd89ef4567".
    tmpl = (target.parent_path() / ("." + target.filename().string() + suffix)).string();
    fd = ::open(tmpl.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return fail(io_error(errno));
  }
  if (fd < 0) return fail(io_error(EEXIST));
  // The error code is passed in as an argument, so errno is read before close and unlink can
  // overwrite it.
  auto abandon = [&](int code) {
    ::close(fd);
    ::unlink(tmpl.c_str());
    return fail(io_error(code));
  };
  std::size_t done = 0;
  // write may take fewer bytes than asked, so the loop resumes at `done`; a call interrupted by a
  // signal is simply repeated.
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  // The content has to reach the disk before the rename; otherwise a crash could leave the final
  // name on an incomplete file.
  if (::fsync(fd) != 0) return abandon(errno);
  if (::close(fd) != 0) {
    // The descriptor must not be closed a second time after a failed close, so this path does not
    // use `abandon`. The code is saved before unlink can change errno.
    const int code = errno;
    ::unlink(tmpl.c_str());
    return fail(io_error(code));
  }
  if (::rename(tmpl.c_str(), target.c_str()) != 0) {
    const int code = errno;
    ::unlink(tmpl.c_str());
    return fail(io_error(code));
  }
  return {};
}

}  // namespace

std::optional<std::int64_t> parse_rfc3339(std::string_view s) {
  bool leap = false;
  return parse_rfc3339_leap(s, leap);
}

std::optional<std::int64_t> parse_rfc3339_leap(std::string_view s, bool& leap_second) {
  leap_second = false;
  // 19 is the length of "YYYY-MM-DDTHH:MM:SS"; this check keeps the direct reads up to s[16]
  // within the text.
  if (s.size() < 19) return std::nullopt;
  int year, month, day, hour, minute, second;
  if (!digits(s, 0, 4, year) || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
      !digits(s, 8, 2, day)) {
    return std::nullopt;
  }
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
  if (!digits(s, 11, 2, hour) || s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' ||
      !digits(s, 17, 2, second)) {
    return std::nullopt;
  }
  // Month and day are not checked here; an impossible date is refused by epoch_seconds further
  // down.
  if (hour > 23 || minute > 59 || second > 60) return std::nullopt;
  std::size_t i = 19;
  // A fraction needs at least one digit and is then dropped: 12:00:00.9 reads as 12:00:00.
  if (i < s.size() && s[i] == '.') {
    ++i;
    const std::size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == start) return std::nullopt;
  }
  // The zone is required, so a local time without "Z" or an offset is refused.
  if (i >= s.size()) return std::nullopt;
  std::int64_t offset = 0;
  if (s[i] == 'Z' || s[i] == 'z') {
    ++i;
  } else if (s[i] == '+' || s[i] == '-') {
    int oh, om;
    // The size test must come before s[i + 3] is read, because the first digits call only vouches
    // for the two characters after the sign.
    if (!digits(s, i + 1, 2, oh) || i + 3 >= s.size() || s[i + 3] != ':' || !digits(s, i + 4, 2, om) ||
        oh > 23 || om > 59) {
      return std::nullopt;
    }
    // In seconds: "+02:00" gives 7200, and "-02:00" gives -7200.
    offset = (oh * 60 + om) * 60;
    if (s[i] == '-') offset = -offset;
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  if (second == 60) {
    // Counted as the last ordinary second of its minute, and marked.
    second = 59;
    leap_second = true;
  }
  const auto at = epoch_seconds(year, static_cast<unsigned>(month), static_cast<unsigned>(day),
                                static_cast<unsigned>(hour), static_cast<unsigned>(minute),
                                static_cast<unsigned>(second));
  if (!at) return std::nullopt;  // no such day
  // The text gives local time, so the offset is subtracted: 14:00:00+02:00 becomes 12:00:00 UTC.
  return *at - offset;
}

ExportEnvelope export_envelope(const AuditReport& report, ExportSource source) {
  ExportEnvelope env;
  env.method = report.tech.method + " \u00b7 " + report.content.method + " \u00b7 " + report.geo.method;
  env.source = std::move(source);
  return env;
}

std::string export_file_stem(const AuditReport& report) {
  std::int64_t epoch;
  bool leap = false;
  if (auto t = parse_rfc3339_leap(report.timestamp, leap)) {
    epoch = *t;
  } else {
    // An unreadable timestamp falls back to the clock, so the stem of such a report changes from
    // one call to the next.
    epoch = std::chrono::duration_cast<std::chrono::seconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  }
  return format_stem_time(epoch, leap) + "-" + sanitize_host(host_part(report.url));
}

std::string export_json(const AuditReport& report, const ExportEnvelope& env) {
  json::Writer w(true);
  w.begin_object();
  // The report's members go straight into the outer object, which puts "export" beside them rather
  // than around them.
  json::write_audit_report_members(w, report);
  w.key("export");
  json::write(w, env);
  w.end_object();
  return w.take();
}

namespace {

// Writes the two files of `report` under the header `env`, which gets their
// paths.
Result<std::pair<std::filesystem::path, std::filesystem::path>> write_export_files(
    const AuditReport& report, ExportEnvelope env, const std::filesystem::path& out_dir) {
  std::error_code ec;
  std::filesystem::create_directories(out_dir, ec);
  if (ec) return fail(io_error(ec.value()));
  // is_directory can answer false without setting an error, and ENOTDIR then stands in for the
  // missing code.
  if (!std::filesystem::is_directory(out_dir, ec)) return fail(io_error(ec ? ec.value() : ENOTDIR));

  // A readable timestamp and the same host always give the same stem, so exporting that report
  // again into the same folder replaces its files.
  const std::string stem = export_file_stem(report);
  std::filesystem::path json_path = out_dir / (stem + ".json");
  std::filesystem::path md_path = out_dir / (stem + ".md");

  // The paths' display form: the file stays valid UTF-8 JSON whatever bytes
  // the folder's name holds.
  env.report_json = text::to_valid_utf8(json_path.native());
  env.report_md = text::to_valid_utf8(md_path.native());

  // Both documents are built from `env`, so its paths must be set by now.
  std::string doc = export_json(report, env);
  doc += '\n';
  // JSON goes first; if the Markdown file then fails, the JSON file stays in place and the caller
  // gets the error.
  if (auto st = write_file_replacing(json_path, doc); !st.ok()) return fail(std::move(st).error());
  if (auto st = write_file_replacing(md_path, export_markdown(report, env)); !st.ok()) {
    return fail(std::move(st).error());
  }
  return std::make_pair(std::move(json_path), std::move(md_path));
}

}  // namespace

Result<std::pair<std::filesystem::path, std::filesystem::path>> export_report(
    const AuditReport& report, ExportSource source, const std::filesystem::path& out_dir) {
  return write_export_files(report, export_envelope(report, std::move(source)), out_dir);
}

Result<StoredExport> stored_export(Store& store, std::int64_t site_id, std::optional<std::int64_t> snapshot_id) {
  auto loaded = load_snapshot(store, site_id, snapshot_id);
  if (!loaded) return fail(std::move(loaded).error());
  const Snapshot& snap = loaded->snapshot;
  SnapshotSource source{site_id, snap.id, snap.rule_version, snap.created_at};
  // The header is built from the report's methods, so this has to run before the report is moved
  // into the result.
  ExportEnvelope envelope = export_envelope(loaded->report, std::move(source));
  return StoredExport{std::move(loaded->report), std::move(envelope)};
}

Result<std::pair<std::filesystem::path, std::filesystem::path>> export_site(Store& store, std::int64_t site_id,
                                                                             std::optional<std::int64_t> snapshot_id,
                                                                             const std::filesystem::path& out_dir) {
  auto stored = stored_export(store, site_id, snapshot_id);
  if (!stored) return fail(std::move(stored).error());
  return write_export_files(stored->report, std::move(stored->envelope), out_dir);
}

Result<std::pair<std::filesystem::path, std::filesystem::path>> export_url(PageFetcher& fetcher,
                                                                            std::string_view url,
                                                                            const std::filesystem::path& out_dir) {
  auto report = audit_url(fetcher, url, std::nullopt);
  if (!report) return fail(std::move(report).error());
  return export_report(*report, LiveSource{}, out_dir);
}

}  // namespace vx
