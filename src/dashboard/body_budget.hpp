#pragma once
// The memory that request bodies may take: the bodies being read and those
// waiting for the serving thread draw on one budget, so that no number of
// clients can make the process take more than its cap for them.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <utility>

namespace vx {

class BodyBudget {
 public:
  explicit BodyBudget(std::size_t cap) : cap_(cap) {}
  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

  std::size_t cap() const { return cap_; }
  std::size_t held() const { return held_.load(std::memory_order_relaxed); }

  // Takes at least `least` bytes and as many more as are free up to `most`
  // (`least` <= `most`): how many were taken, in `taken`, or false with
  // nothing taken when not even `least` are free.
  bool take(std::size_t least, std::size_t most, std::size_t& taken) {
    std::size_t held = held_.load(std::memory_order_relaxed);
    for (;;) {
      const std::size_t free = held < cap_ ? cap_ - held : 0;
      if (free < least) return false;
      const std::size_t n = std::min(free, most);
      if (held_.compare_exchange_weak(held, held + n, std::memory_order_relaxed)) {
        taken = n;
        return true;
      }
    }
  }
  void give_back(std::size_t n) { held_.fetch_sub(n, std::memory_order_relaxed); }

 private:
  const std::size_t cap_;
  std::atomic<std::size_t> held_{0};
};

// What one body holds of the budget; given back when the share ends.
class BodyShare {
 public:
  BodyShare() = default;
  explicit BodyShare(BodyBudget& budget) : budget_(&budget) {}
  BodyShare(BodyShare&& other) noexcept
      : budget_(std::exchange(other.budget_, nullptr)), held_(std::exchange(other.held_, 0)) {}
  BodyShare& operator=(BodyShare&& other) noexcept {
    if (this != &other) {
      release();
      budget_ = std::exchange(other.budget_, nullptr);
      held_ = std::exchange(other.held_, 0);
    }
    return *this;
  }
  BodyShare(const BodyShare&) = delete;
  BodyShare& operator=(const BodyShare&) = delete;
  ~BodyShare() { release(); }

  std::size_t held() const { return held_; }

  // Grows the share to `least` bytes at least, to `most` at most (both
  // totals, `held()` <= `least` <= `most`): false, the share unchanged, when
  // the budget has not `least` free. A share of no budget grows freely.
  bool grow(std::size_t least, std::size_t most) {
    if (!budget_) {
      held_ = most;
      return true;
    }
    std::size_t taken = 0;
    if (!budget_->take(least - held_, most - held_, taken)) return false;
    held_ += taken;
    return true;
  }

  // The share set to `n` bytes: what it holds past them is given back, and
  // what it lacks is taken only when free (false, the share unchanged,
  // when it is not). No share ever takes the budget past its cap.
  [[nodiscard]] bool set(std::size_t n) {
    if (n > held_) return grow(n, n);
    if (budget_) budget_->give_back(held_ - n);
    held_ = n;
    return true;
  }

  void release() {
    if (budget_ && held_ > 0) budget_->give_back(held_);
    held_ = 0;
  }

 private:
  BodyBudget* budget_ = nullptr;
  std::size_t held_ = 0;
};

}  // namespace vx
