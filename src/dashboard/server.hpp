#pragma once
// The dashboard's HTTP server on 127.0.0.1: the Host and Content-Type checks,
// one request routed at a time in arrival order, and the `serve` start-up
// (banner, default browser).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "dashboard/router.hpp"
#include "fetch/http_client.hpp"
#include "records/error.hpp"
#include "records/result.hpp"
#include "store/db.hpp"

namespace vx {

inline constexpr std::string_view HOST_REFUSED = "h\u00f4te refus\u00e9 (tableau de bord local uniquement)";
inline constexpr std::string_view JSON_REQUIRED = "Content-Type application/json requis";

// Whether a Host value (already in ASCII lower case) names this dashboard:
// exactly "127.0.0.1:{port}" or "localhost:{port}".
bool host_allowed(std::string_view host_lower, std::uint16_t port);

// Whether a Content-Type value (already in ASCII lower case) declares JSON:
// it begins with "application/json".
bool json_content_type(std::string_view type_lower);

// The request target cut before its first "?"; nothing else is changed.
std::string_view target_path(std::string_view target);

// The listening server. Reading requests is concurrent (the server's own
// threads); routing and answering happen one request at a time, in arrival
// order, on the thread that calls run().
class DashboardServer {
 public:
  ~DashboardServer();
  DashboardServer(const DashboardServer&) = delete;
  DashboardServer& operator=(const DashboardServer&) = delete;

  // Listens on 127.0.0.1:{port}; port 0 lets the system choose a free one.
  // A failed bind gives the system's message (e.g. "Address already in use").
  static Result<std::unique_ptr<DashboardServer>> listen(std::uint16_t port);

  std::uint16_t port() const;
  // "127.0.0.1:{port}".
  std::string address() const;

  // Serves with this state until stop() or until the server stops accepting
  // connections; the state is released on return.
  void run(DashboardState state);
  // Makes run() return once the requests in progress are answered. Any thread.
  void stop();

 private:
  struct Impl;
  explicit DashboardServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Asks the desktop's URL handler (xdg-open, found through PATH) to open `url`
// in the default browser. Never waits for it; every failure is silent.
void open_in_browser(const std::string& url);

// `serve`: listens, prints the two banner lines on standard output, opens the
// browser and serves until the process is stopped. Fails only when it cannot
// listen, before printing anything.
Status<> serve_dashboard(Store store, HttpClient client, std::uint16_t port);

}  // namespace vx
