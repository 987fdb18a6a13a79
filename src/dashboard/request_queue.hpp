#pragma once
// The complete requests waiting for the serving thread, first in, first out,
// and the way their answers go back.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "dashboard/memory_budget.hpp"
#include "dashboard/router.hpp"

namespace vx {

class Connection;

// An answer with its part of the answers' budget, which it holds until it is
// written whole or its connection ends.
struct HeldAnswer {
  Answer answer;
  MemoryShare share;
};

// The answer refused for lack of room beside the answers being sent: 503,
// its JSON error in French.
Answer busy_answer();

// `answer` with its share of `answers` taken: its body's bytes when they fit
// beside the answers held, or when none is held; otherwise busy_answer(),
// which holds nothing, in its place (the built answer is freed at once).
HeldAnswer hold_answer(MemoryBudget& answers, Answer answer);

// The way back from the serving thread to the request's connection: hands
// the answer to the connection's own event loop. Used once.
class AnswerSlot {
 public:
  explicit AnswerSlot(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}
  void deliver(HeldAnswer answer);

 private:
  std::shared_ptr<Connection> connection_;
};

struct PendingRequest {
  std::string method;
  std::string path;
  std::string body;
  MemoryShare held;  // the body's part of the budget, given back once routed
  AnswerSlot reply;
};

class RequestQueue {
 public:
  void push(PendingRequest request) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (closed_) return;
      requests_.push_back(std::move(request));
    }
    cv_.notify_one();
  }

  // The next request, or nothing once the queue is closed (the requests
  // still waiting are then left for clear()).
  std::optional<PendingRequest> pop() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return closed_ || !requests_.empty(); });
    if (closed_) return std::nullopt;
    PendingRequest next = std::move(requests_.front());
    requests_.pop_front();
    return next;
  }

  void close() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      closed_ = true;
    }
    cv_.notify_all();
  }

  bool closed() {
    std::lock_guard<std::mutex> lock(mu_);
    return closed_;
  }

  // Drops the requests never taken, and their connections with them.
  void clear() {
    std::deque<PendingRequest> dropped;
    std::lock_guard<std::mutex> lock(mu_);
    dropped.swap(requests_);
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<PendingRequest> requests_;
  bool closed_ = false;
};

}  // namespace vx
