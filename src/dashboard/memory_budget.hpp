#pragma once
// A cap on the memory that one kind of buffer may take together, whatever
// the number of clients: the request bodies being read or waiting for the
// serving thread draw on one such budget, the answers being sent on another.
// Each buffer holds a share of its budget, given back when the share ends.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <utility>

namespace vx {

class MemoryBudget {
 public:
  explicit MemoryBudget(std::size_t cap) : cap_(cap) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  std::size_t cap() const { return cap_; }
  std::size_t held() const { return held_.load(std::memory_order_relaxed); }

  // Takes at least `least` bytes and as many more as are free up to `most`
  // (`least` <= `most`): how many were taken, in `taken`, or false with
  // nothing taken when not even `least` are free.
  bool take(std::size_t least, std::size_t most, std::size_t& taken) {
    std::size_t held = held_.load(std::memory_order_relaxed);
    for (;;) {
      const std::size_t free = free_beside(held);
      if (free < least) return false;
      const std::size_t n = std::min(free, most);
      if (held_.compare_exchange_weak(held, held + n, std::memory_order_relaxed)) {
        taken = n;
        return true;
      }
    }
  }
  // Once nothing is held, no room is wanted any more (see full()).
  void give_back(std::size_t n) {
    if (held_.fetch_sub(n, std::memory_order_relaxed) == n) wanted_.store(0, std::memory_order_relaxed);
  }

  // Takes `n` bytes when they fit beside what is held, or when nothing is
  // held at all (then past the cap if need be, so that one buffer of any
  // size always has its turn); false, nothing taken, otherwise, and `n` is
  // then the room wanted (see full()).
  bool take_within_or_alone(std::size_t n) {
    std::size_t held = held_.load(std::memory_order_relaxed);
    for (;;) {
      if (held != 0 && n > free_beside(held)) {
        wanted_.store(n, std::memory_order_relaxed);
        return false;
      }
      if (held_.compare_exchange_weak(held, held + n, std::memory_order_relaxed)) return true;
    }
  }

  // Whether a new buffer is to be refused before it is made: something is
  // held, and what is free is nothing, or less than the last buffer refused
  // by take_within_or_alone wanted (until nothing is held). Such a buffer
  // would most likely be made only to be thrown away: a client asking again
  // for the answer just refused is not made to wait for its building, nor
  // to hold up those behind it. Once enough is given back, or nothing is
  // held, the next one is made and tried again.
  bool full() const {
    const std::size_t held = held_.load(std::memory_order_relaxed);
    if (held == 0) return false;
    const std::size_t free = free_beside(held);
    return free == 0 || free < wanted_.load(std::memory_order_relaxed);
  }

 private:
  std::size_t free_beside(std::size_t held) const { return held < cap_ ? cap_ - held : 0; }

  const std::size_t cap_;
  std::atomic<std::size_t> held_{0};
  std::atomic<std::size_t> wanted_{0};  // the last refused take_within_or_alone's
};

// What one buffer holds of a budget; given back when the share ends.
class MemoryShare {
 public:
  MemoryShare() = default;
  explicit MemoryShare(MemoryBudget& budget) : budget_(&budget) {}
  MemoryShare(MemoryShare&& other) noexcept
      : budget_(std::exchange(other.budget_, nullptr)), held_(std::exchange(other.held_, 0)) {}
  MemoryShare& operator=(MemoryShare&& other) noexcept {
    if (this != &other) {
      release();
      budget_ = std::exchange(other.budget_, nullptr);
      held_ = std::exchange(other.held_, 0);
    }
    return *this;
  }
  MemoryShare(const MemoryShare&) = delete;
  MemoryShare& operator=(const MemoryShare&) = delete;
  ~MemoryShare() { release(); }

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
  // when it is not). Setting never takes the budget past its cap.
  [[nodiscard]] bool set(std::size_t n) {
    if (n > held_) return grow(n, n);
    if (budget_) budget_->give_back(held_ - n);
    held_ = n;
    return true;
  }

  // Takes `n` bytes more when they fit beside what the budget holds, or
  // when the budget holds nothing (see MemoryBudget::take_within_or_alone);
  // false, the share unchanged, otherwise. A share of no budget grows freely.
  [[nodiscard]] bool take_within_or_alone(std::size_t n) {
    if (budget_ && !budget_->take_within_or_alone(n)) return false;
    held_ += n;
    return true;
  }

  void release() {
    if (budget_ && held_ > 0) budget_->give_back(held_);
    held_ = 0;
  }

 private:
  MemoryBudget* budget_ = nullptr;
  std::size_t held_ = 0;
};

}  // namespace vx
