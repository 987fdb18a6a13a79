#pragma once
// The dashboard's HTTP server on 127.0.0.1: the Host and Content-Type checks,
// one request routed at a time in arrival order, and the `serve` start-up
// (banner, default browser).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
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
inline constexpr std::string_view ANSWERS_BUSY =
    "tableau de bord occup\u00e9 (trop de r\u00e9ponses en cours d'envoi), r\u00e9essayez dans un instant";

// Whether a Host value (already in ASCII lower case) names this dashboard:
// exactly "127.0.0.1:{port}" or "localhost:{port}".
bool host_allowed(std::string_view host_lower, std::uint16_t port);

// Whether a Content-Type value (already in ASCII lower case) declares JSON:
// it begins with "application/json".
bool json_content_type(std::string_view type_lower);

// The request target cut before its first "?"; nothing else is changed.
std::string_view target_path(std::string_view target);

// How long a connection may take over each step. The defaults are the
// program's; tests shorten them.
struct ConnectionDeadlines {
  // How long a client may send nothing while its request is read. Before
  // the end of the head, the connection is then closed unanswered; inside
  // the body, the reading ends and what came is routed.
  std::chrono::milliseconds silence{2000};
  // The whole head (request line and headers), from the connection's
  // acceptance; past it, the connection is closed unanswered.
  std::chrono::milliseconds head{10000};
  // The whole body, from the end of the head; past it, what came is routed.
  std::chrono::milliseconds body{10000};
  // An answer the client takes nothing of for this long is dropped.
  std::chrono::milliseconds stalled_answer{10000};
  // The whole answer must be taken within `answer` plus `answer_per_mib` for
  // each MiB of its body, from its first write; a client that takes it more
  // slowly, however steadily, is dropped like a stalled one, so that no
  // client holds an answer's memory for long.
  std::chrono::milliseconds answer{10000};
  std::chrono::milliseconds answer_per_mib{1000};
  // After the answer, what the client still sends is read and thrown away
  // for at most this long before the connection is closed.
  std::chrono::milliseconds linger{2000};
};

// Routes one request on the serving thread; answer_request unless a test
// puts its own in its place.
using RequestRouter =
    std::function<Answer(SharedDashboard&, std::string_view method, std::string_view path, std::string_view body)>;

// The memory all request bodies may hold together, those being read and
// those waiting to be routed, their repaired text included.
inline constexpr std::size_t BODY_CAP = 64 * 1024 * 1024;
// The most one request body may hold: the API's largest real body (a site
// with its important pages, or one URL) is a few KB.
inline constexpr std::size_t BODY_MAX = 1024 * 1024;
// The memory all answers being sent may hold together (their bodies, from
// the moment one is built until it is written whole or its connection
// ends). Past it, a request is answered 503 without being routed, and an
// answer built that does not fit beside the others is replaced by a 503,
// unless no other answer is held: one answer, however large, always goes
// out.
inline constexpr std::size_t ANSWER_CAP = 256 * 1024 * 1024;

struct ServerSettings {
  ConnectionDeadlines deadlines;
  RequestRouter route;  // empty: answer_request
  std::size_t body_cap = BODY_CAP;  // tests lower it
  std::size_t body_max = BODY_MAX;  // tests lower it
  std::size_t answer_cap = ANSWER_CAP;  // tests lower it
};

// The listening server. A few I/O threads, each running an event loop of
// its own, read the requests and write the answers, each connection on one
// loop for its whole life; the first loop's thread also accepts the
// connections, and serves only a few of them; routing happens one request
// at a time, in arrival order, on the thread that calls run().
class DashboardServer {
 public:
  ~DashboardServer();
  DashboardServer(const DashboardServer&) = delete;
  DashboardServer& operator=(const DashboardServer&) = delete;

  // Listens on 127.0.0.1:{port}; port 0 lets the system choose a free one.
  // A failed bind gives the system's message (e.g. "Address already in use").
  static Result<std::unique_ptr<DashboardServer>> listen(std::uint16_t port, ServerSettings settings = {});

  std::uint16_t port() const;
  // "127.0.0.1:{port}".
  std::string address() const;

  // Serves with this state until stop(); the state is released and the
  // listening socket closed on return.
  void run(DashboardState state);
  // Makes run() return once the request being routed is answered; the
  // connections still reading their request are closed. Any thread.
  void stop();

  // The bytes the answers being sent hold together now. Any thread.
  std::size_t answers_held() const;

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
