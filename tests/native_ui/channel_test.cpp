/*
 * Checks the queue between worker threads and the window: order of arrival, receiving without
 * waiting, and what happens once either end is moved or gone.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "native_ui/channel.hpp"

namespace vx::native_ui {
namespace {

TEST(Channel, FirstInFirstOutAndNeverWaits) {
  auto [tx, rx] = make_channel<int>();
  EXPECT_FALSE(rx.try_receive().has_value());
  Sender<int> other = tx;
  EXPECT_TRUE(tx.send(1));
  EXPECT_TRUE(other.send(2));
  EXPECT_TRUE(tx.send(3));
  EXPECT_EQ(rx.try_receive(), 1);
  EXPECT_EQ(rx.try_receive(), 2);
  EXPECT_EQ(rx.try_receive(), 3);
  EXPECT_FALSE(rx.try_receive().has_value());
}

TEST(Channel, ManySendersKeepTheirOwnOrder) {
  auto [tx, rx] = make_channel<std::pair<int, int>>();
  constexpr int SENDERS = 8;
  constexpr int EACH = 2000;
  std::vector<std::thread> threads;
  for (int s = 0; s < SENDERS; ++s) {
    // Each thread owns a copy of the sender, all feeding the one receiver.
    threads.emplace_back([tx = tx, s] {
      for (int i = 0; i < EACH; ++i) tx.send({s, i});
    });
  }
  std::vector<int> next(SENDERS, 0);
  int received = 0;
  // Receives while the senders still run, then what is left.
  while (received < SENDERS * EACH) {
    if (auto m = rx.try_receive()) {
      // next[s] is the number expected from sender s. Messages of different senders may interleave
      // freely; within one sender none may be lost, repeated or swapped.
      ASSERT_EQ(m->second, next[m->first]) << "sender " << m->first;
      ++next[m->first];
      ++received;
    }
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(rx.try_receive().has_value());
}

TEST(Channel, SendAfterTheReceiverIsGoneIsDropped) {
  auto [tx, rx] = make_channel<std::string>();
  EXPECT_TRUE(tx.send("a"));
  {
    // Takes the receiver over and destroys it at the end of this block, while the sender lives on.
    auto gone = std::move(rx);
  }
  EXPECT_FALSE(tx.send("b"));
  // A default-made sender belongs to no channel; send reports false here too.
  Sender<std::string> unconnected;
  EXPECT_FALSE(unconnected.send("c"));
}

TEST(Channel, MovedReceiverKeepsTheQueue) {
  auto [tx, rx] = make_channel<int>();
  tx.send(7);
  Receiver<int> moved = std::move(rx);
  EXPECT_EQ(moved.try_receive(), 7);
  EXPECT_TRUE(tx.send(8));
  EXPECT_EQ(moved.try_receive(), 8);
}

}  // namespace
}  // namespace vx::native_ui
