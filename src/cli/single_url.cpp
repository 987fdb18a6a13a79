/*
 * Each subcommand here builds its own HTTP client, computes its whole result, then writes it to
 * `out` as JSON or as text. The first step that fails ends the run with its error, before anything
 * is written. A crawl made for an audit is handed over to the page audit and not printed by
 * itself.
 */
#include "cli/single_url.hpp"

#include <optional>

#include "cli/console.hpp"
#include "fetch/crawl.hpp"
#include "fetch/crawl_json.hpp"
#include "fetch/http_client.hpp"
#include "product/page_audit.hpp"
#include "product/text_report.hpp"
#include "records/json_write.hpp"

namespace vx::cli {

std::chrono::milliseconds delay_from_ms(std::uint64_t delay_ms) {
  using ns = std::chrono::nanoseconds;
  // Rounded down to whole milliseconds, so that converting the result to nanoseconds cannot
  // overflow: with a 64-bit count, 9223372036855 is held at 9223372036854.
  constexpr auto LIMIT =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(ns::max()).count());
  // Compared while still unsigned: a value past the signed range could turn negative if cast
  // first, and pass under the limit.
  return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(delay_ms > LIMIT ? LIMIT : delay_ms));
}

Status<> run_audit_url(const Audit& cmd, std::ostream& out) {
  auto client = build_http_client();
  if (!client) return fail(client.error());
  std::optional<CrawlResult> crawl;
  if (cmd.crawl) {
    auto crawled = crawl_site(*client, cmd.target, cmd.max_pages, AUDIT_CRAWL_PAUSE);
    if (!crawled) return fail(crawled.error());
    crawl = std::move(*crawled);
  }
  auto report = audit_url(*client, cmd.target, std::move(crawl));
  if (!report) return fail(report.error());
  if (cmd.json) {
    auto text = audit_report_to_pretty_json(*report);
    if (!text) return fail(text.error());
    out << *text << "\n" << std::flush;
  } else {
    print_text(out, render_text_report(*report));
  }
  return {};
}

Status<> run_crawl(const Crawl& cmd, std::ostream& out) {
  auto client = build_http_client();
  if (!client) return fail(client.error());
  // Unlike the audit's crawl, whose pause is fixed, this one takes its pause from the command.
  auto crawled = crawl_site(*client, cmd.url, cmd.max_pages, delay_from_ms(cmd.delay_ms));
  if (!crawled) return fail(crawled.error());
  if (cmd.json) {
    auto text = write_crawl_json(*crawled);
    if (!text) return fail(text.error());
    out << *text << "\n" << std::flush;
  } else {
    print_text(out, "Crawl " + crawled->start + " \u2014 " + std::to_string(crawled->pages.size()) + " pages, " +
                        std::to_string(crawled->broken_links.size()) + " liens cass\u00e9s\n");
  }
  return {};
}

Status<> run_geo(const Geo& cmd, std::ostream& out) {
  auto client = build_http_client();
  if (!client) return fail(client.error());
  // The page audit runs in full, without a crawl, though only its GEO section is shown.
  auto report = audit_url(*client, cmd.url, std::nullopt);
  if (!report) return fail(report.error());
  if (cmd.json) {
    auto text = geo_report_to_pretty_json(report->geo);
    if (!text) return fail(text.error());
    out << *text << "\n" << std::flush;
  } else {
    print_text(out, "GEO " + std::to_string(report->geo.score) + " / 100\n");
  }
  return {};
}

}  // namespace vx::cli
