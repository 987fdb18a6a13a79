/*
 * Runs `geo-kit` on one URL and `citability` on a mix of files, folders and URLs, writing results
 * to the given stream and returning failures as a Status. Pages are fetched through a
 * PoliteFetcher that takes over the HTTP client and the command's delay. JSON goes to the stream
 * untouched, while readable text passes through print_text. Both commands can print something and
 * still fail, so output on the stream does not mean success.
 */
#include "cli/kit.hpp"

#include <algorithm>
#include <memory>
#include <system_error>

#include "analysis/citability.hpp"
#include "analysis/geo_kit.hpp"
#include "cli/console.hpp"
#include "cli/single_url.hpp"
#include "fetch/http_client.hpp"
#include "fetch/polite.hpp"
#include "product/page_audit.hpp"
#include "records/console_analysis.hpp"
#include "records/text.hpp"

namespace vx::cli {

namespace fs = std::filesystem;

namespace {

// Only the generic and system categories carry values that can be read as errno. A code from
// another category keeps its message and gets the number 0, since its value would name an
// unrelated error.
IoError io_error_of(const std::error_code& ec) {
  if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
    return IoError::from_errno(ec.value());
  }
  return IoError{0, ec.message()};
}

}  // namespace

Status<> run_geo_kit(const GeoKit& cmd, std::ostream& out) {
  auto client = build_http_client();
  if (!client) return fail(client.error());
  PoliteFetcher fetcher(std::move(*client), delay_from_ms(cmd.delay_ms));
  PoliteFetcherAdapter polite(fetcher);

  // The outcome holds either a report or a failure. The code after this branch dereferences the
  // failure without a test, so geo_kit_through must set it whenever the report is empty.
  GeoKitOutcome outcome = geo_kit_through(polite, cmd.url);
  if (outcome.report) {
    if (cmd.json) {
      auto text = write_geo_kit_json(*outcome.report);
      if (!text) return fail(text.error());
      out << *text << "\n" << std::flush;
    } else {
      print_text(out, print_geo_kit(*outcome.report));
    }
    return {};
  }

  const GeoKitFailure& failure = *outcome.failure;
  // With --json the failure object goes to the stream and the function still fails below, so a
  // caller gets both a parsable document and a failing status.
  if (cmd.json) {
    auto text = write_failure_json(failure);
    if (!text) return fail(text.error());
    out << *text << "\n" << std::flush;
  }
  std::string message = failure.error;
  if (failure.reason) message += " (" + *failure.reason + ")";
  return fail(AuditError::message(std::move(message)));
}

Result<std::vector<fs::path>> blog_files(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return fail(AuditError(io_error_of(ec)));
  std::vector<fs::path> files;
  // increment(ec) reports a read error through ec and turns the iterator into the end iterator,
  // which stops the loop. The check after the loop is therefore what tells a complete listing from
  // one cut short.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    const std::string name = text::to_valid_utf8(it->path().filename().native());
    if (name.starts_with("blog-") && name.ends_with(".html")) files.push_back(it->path());
  }
  if (ec) return fail(AuditError(io_error_of(ec)));
  // Directory iteration has no defined order. Sorting by name bytes keeps the report order stable
  // between runs: "blog-10.html" comes before "blog-2.html".
  std::sort(files.begin(), files.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
  return files;
}

// The verdict comes from the report's own `ready` flag, not from --min-score, which only reaches
// the summary. An empty list still yields the closing empty line.
std::string citability_articles_text(const std::vector<CitabilityReport>& reports) {
  std::string out;
  for (const auto& r : reports) {
    out += std::to_string(r.score) + "/10  " + r.file + "  " + (r.ready ? "pr\u00eat (\u2265 8)" : "\u00e0 \u00e9tayer") +
           "\n";
    for (const auto& flag : r.flags) out += "    - " + flag + "\n";
  }
  out += "\n";
  return out;
}

Status<> run_citability(const Citability& cmd, std::ostream& out) {
  std::vector<CitabilityReport> reports;
  std::vector<std::string> errors;
  std::unique_ptr<PoliteFetcher> fetcher;

  // Each target is tried as a folder, then as a regular file, and anything else is taken as a URL,
  // so a local path wins over a URL of the same spelling. An unreadable file or folder ends the
  // run before anything is printed, whereas a URL error is only collected.
  for (const std::string& target : cmd.targets) {
    const fs::path path(target);
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (!ec && fs::is_directory(st)) {
      auto files = blog_files(path);
      if (!files) return fail(files.error());
      for (const auto& file : *files) {
        auto report = citability_of_file(file);
        if (!report) return fail(report.error());
        reports.push_back(std::move(*report));
      }
      continue;
    }
    if (!ec && fs::is_regular_file(st)) {
      auto report = citability_of_file(path);
      if (!report) return fail(report.error());
      reports.push_back(std::move(*report));
      continue;
    }

    // Built on the first URL and kept for the later ones, so purely local runs need no HTTP client
    // and all URLs share one fetcher with its delay.
    if (!fetcher) {
      auto client = build_http_client();
      if (!client) return fail(client.error());
      fetcher = std::make_unique<PoliteFetcher>(std::move(*client), delay_from_ms(cmd.delay_ms));
    }
    PoliteFetcherAdapter polite(*fetcher);
    auto report = check_citability_url(polite, target);
    if (!report) {
      errors.push_back(target + " : " + report.error().text());
    } else {
      reports.push_back(std::move(*report));
    }
  }

  const CitabilityBatch batch = summarize_citability(std::move(reports));
  if (cmd.json) {
    auto text = write_citability_json(batch);
    if (!text) return fail(text.error());
    out << *text << "\n" << std::flush;
  } else {
    // The size is read from the batch because `reports` was moved into it. Three articles get the
    // detailed block, four get the summary alone.
    std::string text = batch.articles.size() < 4 ? citability_articles_text(batch.articles) : std::string();
    text += print_citability_report(batch, cmd.min_score, cmd.fail_list);
    print_text(out, text);
  }

  // Checked after printing, so the articles that could be scored are shown even when some URLs
  // failed.
  if (!errors.empty()) {
    std::string joined;
    for (std::size_t i = 0; i < errors.size(); ++i) {
      if (i > 0) joined += " ; ";
      joined += errors[i];
    }
    return fail(AuditError::message(std::move(joined)));
  }
  return {};
}

}  // namespace vx::cli
