// The bodies' budget and each body's share of it: a share grows only into
// what is free, is set down or up within the cap, and gives everything back
// when released, moved from or destroyed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dashboard/body_budget.hpp"

namespace {

using vx::BodyBudget;
using vx::BodyShare;

TEST(BodyShare, NeverPastTheCap) {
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
    BodyBudget budget(c.cap);
    BodyShare other(budget);
    if (c.other > 0) {
      ASSERT_TRUE(other.grow(c.other, c.other)) << c.name;
    }
    {
      BodyShare share(budget);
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
TEST(BodyShare, MovesCountOnce) {
  BodyBudget budget(100);
  BodyShare a(budget);
  ASSERT_TRUE(a.grow(30, 30));
  BodyShare b(std::move(a));
  EXPECT_EQ(a.held(), 0u);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(b.held(), 30u);
  BodyShare c(budget);
  ASSERT_TRUE(c.grow(20, 20));
  c = std::move(b);
  EXPECT_EQ(c.held(), 30u);
  EXPECT_EQ(budget.held(), 30u);
  c = BodyShare();
  EXPECT_EQ(budget.held(), 0u);
  // A share of no budget holds what it is set to and takes nothing.
  BodyShare free;
  EXPECT_TRUE(free.grow(10, 1000));
  EXPECT_TRUE(free.set(5000));
  EXPECT_EQ(free.held(), 5000u);
  EXPECT_EQ(budget.held(), 0u);
}

}  // namespace
