// Posted messages: order, the pollable descriptor, and release of a window.
#include <gtest/gtest.h>
#include <poll.h>

#include <thread>

#include "bcMessageQueue.h"

namespace {

// A poll with a zero time-out: true only when the descriptor has input right now, never waiting
// for it.
bool Readable(int Fd) {
  pollfd fd{Fd, POLLIN, 0};
  return poll(&fd, 1, 0) == 1;
}

TEST(MessageQueue, DeliversInPostingOrderOnTheOwnersThread) {
  std::vector<std::pair<uint32_t, WPARAM>> seen;
  const auto owner = std::this_thread::get_id();
  // The handler records what it sees and checks that dispatch happens on the thread that allocated
  // the window, not on the poster's.
  HWND wnd = AllocateHWnd([&](TMessage& m) {
    EXPECT_EQ(std::this_thread::get_id(), owner);
    seen.emplace_back(m.Msg, m.WParam);
  });
  EXPECT_FALSE(Readable(MessageQueue::Handle()));
  // Posts 100 messages from another thread, alternating WM_USER and WM_USER + 1, each carrying its
  // index in WParam so the order can be checked.
  std::thread poster([&] {
    for (WPARAM i = 0; i < 100; ++i) PostMessage(wnd, WM_USER + static_cast<uint32_t>(i % 2), i, 0);
  });
  poster.join();
  EXPECT_TRUE(Readable(MessageQueue::Handle()));
  // Messages are already pending, so even a zero time-out must report them.
  EXPECT_TRUE(MessageQueue::WaitMessage(0));
  // ProcessMessages returns how many it dispatched; one call drains all 100, after which the
  // descriptor is no longer readable.
  EXPECT_EQ(MessageQueue::ProcessMessages(), 100);
  EXPECT_FALSE(Readable(MessageQueue::Handle()));
  ASSERT_EQ(seen.size(), 100u);
  for (WPARAM i = 0; i < 100; ++i) EXPECT_EQ(seen[i].second, i);
  DeallocateHWnd(wnd);
}

TEST(MessageQueue, WaitTimesOutWhenNothingIsPosted) { EXPECT_FALSE(MessageQueue::WaitMessage(10)); }

// A queue whose descriptor nobody has asked for wakes its owner without it;
// asking for it later shows at once what is already pending.
TEST(MessageQueue, UnwatchedQueueWakesItsWaiterAndShowsPendingOnceWatched) {
  std::thread owner([] {  // a fresh thread: a queue nobody watches yet
    int dispatched = 0;
    HWND wnd = AllocateHWnd([&](TMessage&) { ++dispatched; });
    EXPECT_FALSE(MessageQueue::WaitMessage(0));
    EXPECT_FALSE(MessageQueue::WaitMessage(10));
    // Each round posts from another thread while the owner waits, up to 5 seconds, and then
    // dispatches exactly that one message.
    for (int round = 0; round < 100; ++round) {
      std::thread poster([&] { PostMessage(wnd, WM_USER, 0, 0); });
      EXPECT_TRUE(MessageQueue::WaitMessage(5000));
      poster.join();
      EXPECT_EQ(MessageQueue::ProcessMessages(), 1);
    }
    EXPECT_EQ(dispatched, 100);

    // Posted before the descriptor has been asked for, so the lines after check that it shows this
    // pending message from its first use.
    ASSERT_TRUE(PostMessage(wnd, WM_USER, 0, 0));
    const int fd = MessageQueue::Handle();
    EXPECT_TRUE(Readable(fd));
    EXPECT_TRUE(MessageQueue::WaitMessage(0));
    EXPECT_EQ(MessageQueue::ProcessMessages(), 1);
    EXPECT_FALSE(Readable(fd));
    std::thread poster([&] { PostMessage(wnd, WM_USER, 0, 0); });
    EXPECT_TRUE(MessageQueue::WaitMessage(5000));  // now through the descriptor
    poster.join();
    EXPECT_TRUE(Readable(fd));
    EXPECT_EQ(MessageQueue::ProcessMessages(), 1);
    EXPECT_FALSE(Readable(fd));
    DeallocateHWnd(wnd);
  });
  owner.join();
}

TEST(MessageQueue, ReleasedWindowDiscardsWhatIsQueuedAndRefusesPosts) {
  // Static because the discard callback is a lambda without captures that must still reach the
  // count; reset here because a static keeps its value between runs.
  static int discarded;
  discarded = 0;
  int dispatched = 0;
  HWND wnd = AllocateHWnd([&](TMessage&) { ++dispatched; });
  HWND other = AllocateHWnd([&](TMessage&) { ++dispatched; });
  auto discard = [](const TMessage& m) { discarded += static_cast<int>(m.WParam); };
  // WParam 5 lets the discard count show that this very message went through the callback, and
  // only once.
  ASSERT_TRUE(PostMessage(wnd, WM_USER, 5, 0, discard));
  ASSERT_TRUE(PostMessage(other, WM_USER, 0, 0));
  // Releasing the window hands its queued message to the discard callback at once; the other
  // window's message stays queued.
  DeallocateHWnd(wnd);
  EXPECT_EQ(discarded, 5);
  EXPECT_FALSE(PostMessage(wnd, WM_USER, 1, 0, discard));
  // Only the other window's message is left to dispatch.
  EXPECT_EQ(MessageQueue::ProcessMessages(), 1);
  EXPECT_EQ(dispatched, 1);
  DeallocateHWnd(other);
}

}  // namespace
