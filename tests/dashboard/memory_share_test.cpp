// A memory budget and each buffer's share of it: a share grows only into
// what is free, is set down or up within the cap, and gives everything back
// when released, moved from or destroyed; an answer's share is taken whole
// when it fits or when nothing else is held, and a refused one marks the
// budget full until the room it wanted is free or nothing is held.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dashboard/memory_budget.hpp"

namespace {

using vx::MemoryBudget;
using vx::MemoryShare;

TEST(MemoryShare, NeverPastTheCap) {
  enum class Op { Grow, Set, Release };
  struct Step {
    Op op;
    std::size_t a = 0, b = 0;  // grow: least, most; set: n
    bool ok = true;
    std::size_t held_after = 0;
    std::size_t budget_after = 0;
  };
  struct Case {
    std::string name;
    std::size_t cap;
    std::size_t other;  // held by another share throughout
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"grows to most when free", 100, 0, {{Op::Grow, 10, 40, true, 40, 40}}},
      {"grows to what is free past least", 100, 70, {{Op::Grow, 10, 40, true, 30, 100}}},
      {"least not free: unchanged", 100, 70, {{Op::Grow, 31, 40, false, 0, 70}, {Op::Grow, 30, 30, true, 30, 100}}},
      {"grows again from what it holds", 100, 0, {{Op::Grow, 10, 10, true, 10, 10}, {Op::Grow, 50, 60, true, 60, 60}}},
      {"exactly the cap", 100, 0, {{Op::Grow, 100, 100, true, 100, 100}, {Op::Grow, 101, 101, false, 100, 100}}},
      {"set down gives back", 100, 0, {{Op::Grow, 80, 80, true, 80, 80}, {Op::Set, 30, 0, true, 30, 30}}},
      {"set up within the cap", 100, 20, {{Op::Grow, 10, 10, true, 10, 30}, {Op::Set, 80, 0, true, 80, 100}}},
      {"set up past the cap: unchanged", 100, 20,
       {{Op::Grow, 10, 10, true, 10, 30}, {Op::Set, 81, 0, false, 10, 30}, {Op::Set, 0, 0, true, 0, 20}}},
      {"release gives all back", 100, 5,
       {{Op::Grow, 50, 90, true, 90, 95}, {Op::Release, 0, 0, true, 0, 5}, {Op::Release, 0, 0, true, 0, 5}}},
  };
  for (const Case& c : cases) {
    MemoryBudget budget(c.cap);
    MemoryShare other(budget);
    if (c.other > 0) {
      ASSERT_TRUE(other.grow(c.other, c.other)) << c.name;
    }
    {
      MemoryShare share(budget);
      for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const Step& s = c.steps[i];
        bool ok = true;
        if (s.op == Op::Grow) ok = share.grow(s.a, s.b);
        if (s.op == Op::Set) ok = share.set(s.a);
        if (s.op == Op::Release) share.release();
        EXPECT_EQ(ok, s.ok) << c.name << ", step " << i;
        EXPECT_EQ(share.held(), s.held_after) << c.name << ", step " << i;
        EXPECT_EQ(budget.held(), s.budget_after) << c.name << ", step " << i;
        EXPECT_LE(budget.held(), c.cap) << c.name << ", step " << i;
      }
    }
    EXPECT_EQ(budget.held(), c.other) << c.name << ": the share's destruction gave back what it held";
  }
}

// A share moved keeps its bytes counted once: the one moved from holds
// nothing, the one moved into gives back what it held before.
TEST(MemoryShare, MovesCountOnce) {
  MemoryBudget budget(100);
  MemoryShare a(budget);
  ASSERT_TRUE(a.grow(30, 30));
  MemoryShare b(std::move(a));
  EXPECT_EQ(a.held(), 0u);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(b.held(), 30u);
  MemoryShare c(budget);
  ASSERT_TRUE(c.grow(20, 20));
  c = std::move(b);
  EXPECT_EQ(c.held(), 30u);
  EXPECT_EQ(budget.held(), 30u);
  c = MemoryShare();
  EXPECT_EQ(budget.held(), 0u);
  // A share of no budget holds what it is set to and takes nothing.
  MemoryShare free;
  EXPECT_TRUE(free.grow(10, 1000));
  EXPECT_TRUE(free.set(5000));
  EXPECT_EQ(free.held(), 5000u);
  EXPECT_EQ(budget.held(), 0u);
}

// Each row: what other shares hold first, then one share taking `n`; the
// outcome, whether the budget then counts as full, and again once the
// first `released` of the others are given back.
TEST(MemoryShare, TakenWithinOrAloneAndFullUntilTheRoomWantedIsFree) {
  struct Case {
    std::string name;
    std::size_t cap;
    std::vector<std::size_t> others;  // shares held by others, in this order
    std::size_t n;
    bool taken;
    bool full;        // right after
    std::size_t released;  // then that many of the others, the first ones, are given back
    bool full_after;
  };
  const Case cases[] = {
      {"fits beside nothing", 100, {}, 60, true, false, 0, false},
      {"fits exactly beside another", 100, {40}, 60, true, true, 1, false},
      {"alone past the cap", 100, {}, 250, true, true, 0, true},
      {"refused beside another", 100, {50}, 60, false, true, 0, true},
      {"refused: full until its room is free", 100, {30, 30}, 60, false, true, 1, false},
      {"refused: still full with less room than it wanted", 100, {10, 30, 30}, 60, false, true, 1, true},
      {"refused past the cap: full until nothing is held", 100, {10, 10}, 150, false, true, 1, true},
      {"refused past the cap: not full once nothing is held", 100, {10, 10}, 150, false, true, 2, false},
      {"nothing free", 100, {100}, 1, false, true, 0, true},
  };
  for (const Case& c : cases) {
    MemoryBudget budget(c.cap);
    std::vector<MemoryShare> others;
    for (std::size_t held : c.others) {
      others.emplace_back(budget);
      ASSERT_TRUE(others.back().take_within_or_alone(held)) << c.name;
    }
    const std::size_t before = budget.held();
    MemoryShare share(budget);
    EXPECT_EQ(share.take_within_or_alone(c.n), c.taken) << c.name;
    EXPECT_EQ(share.held(), c.taken ? c.n : 0) << c.name;
    EXPECT_EQ(budget.held(), before + (c.taken ? c.n : 0)) << c.name;
    EXPECT_EQ(budget.full(), c.full) << c.name;
    ASSERT_LE(c.released, others.size()) << c.name;
    for (std::size_t i = 0; i < c.released; ++i) others[i].release();
    EXPECT_EQ(budget.full(), c.full_after) << c.name << ", after giving back " << c.released << " share(s)";
    share.release();
    for (auto& other : others) other.release();
    EXPECT_EQ(budget.held(), 0u) << c.name;
    EXPECT_FALSE(budget.full()) << c.name << ": nothing held";
  }
}

}  // namespace
