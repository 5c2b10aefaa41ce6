#include "bcMessageQueue.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <unordered_map>

#include "bcFutex.h"

namespace {

struct TPosted {
  HWND Wnd;
  TMessage Message;
  TMessageDiscard Discard;
};

// A thread's queue. Its owner waits in one of two ways. Once anyone has asked
// for the event descriptor (an event loop watches it), the descriptor is
// readable while the queue is not empty: it is written once when the queue
// stops being empty and read once when it empties again; a semaphore, so
// that each read takes exactly one write even when the two race. Until then
// WaitMessage sleeps on a futex word that a post bumps, which costs one
// system call on each side instead of three. System calls are made outside
// the lock, so that the thread woken does not wake into a lock still held.
class TThreadQueue {
 public:
  // What a post must do to wake the owner.
  enum class TWake { None, Descriptor, Waiter };

  TThreadQueue() : FEventFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE)) {
    if (FEventFd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  }
  ~TThreadQueue() {
    for (auto& posted : FMessages) Discard(posted);
    close(FEventFd);
  }

  [[nodiscard]] TWake Push(TPosted Posted) {
    std::lock_guard lock(FLock);
    FMessages.push_back(Posted);
    if (FWaiting) {
      FWaiting = false;  // one wake-up is enough
      FWakeWord.fetch_add(1);
      return TWake::Waiter;
    }
    return Raise() ? TWake::Descriptor : TWake::None;
  }

  void Wake(TWake How) {
    if (How == TWake::Descriptor) Signal();
    if (How == TWake::Waiter) bcFutex::WakeAll(FWakeWord);
  }

  bool Pop(TPosted& Posted) {
    bool cleared = false;
    {
      std::lock_guard lock(FLock);
      if (FMessages.empty()) return false;
      Posted = FMessages.front();
      FMessages.pop_front();
      cleared = Lower();
    }
    if (cleared) Unsignal();
    return true;
  }

  void DiscardFor(HWND Wnd) {
    std::deque<TPosted> dropped;
    bool cleared = false;
    {
      std::lock_guard lock(FLock);
      for (auto it = FMessages.begin(); it != FMessages.end();) {
        if (it->Wnd == Wnd) {
          dropped.push_back(*it);
          it = FMessages.erase(it);
        } else {
          ++it;
        }
      }
      cleared = Lower();
    }
    if (cleared) Unsignal();
    for (auto& posted : dropped) Discard(posted);
  }

  // Owner's thread: waits until a message is queued, at most TimeOut ms.
  bool Wait(int TimeOut) {
    std::unique_lock lock(FLock);
    if (!FMessages.empty()) return true;  // no system call while messages wait
    if (FWatched) {
      lock.unlock();
      return PollDescriptor(TimeOut);
    }
    const timespec deadline = TimeOut > 0 ? bcFutex::Deadline(TimeOut) : timespec{};
    while (FMessages.empty() && TimeOut != 0) {
      FWaiting = true;
      const uint32_t seen = FWakeWord.load();
      lock.unlock();
      const bool woken = bcFutex::Wait(FWakeWord, seen, TimeOut > 0 ? &deadline : nullptr);
      lock.lock();
      FWaiting = false;
      if (!woken) break;
    }
    return !FMessages.empty();
  }

  // The descriptor, watched from now on: raised at once when messages wait.
  int Watch() {
    bool raise;
    {
      std::lock_guard lock(FLock);
      FWatched = true;
      raise = Raise();
    }
    if (raise) Signal();
    return FEventFd;
  }

  int Count() {
    std::lock_guard lock(FLock);
    return static_cast<int>(FMessages.size());
  }

  static void Discard(const TPosted& Posted) {
    if (Posted.Discard != nullptr) Posted.Discard(Posted.Message);
  }

 private:
  // Under the lock: whether the descriptor must now be written or read.
  bool Raise() {
    if (!FWatched || FSignalled || FMessages.empty()) return false;
    return FSignalled = true;
  }
  bool Lower() {
    if (!FSignalled || !FMessages.empty()) return false;
    FSignalled = false;
    return true;
  }
  void Signal() {
    uint64_t value = 1;
    [[maybe_unused]] auto n = write(FEventFd, &value, sizeof value);
  }
  // Reads the write that raised the signal; its writer may not have made it
  // yet, but is about to.
  void Unsignal() {
    uint64_t value = 0;
    while (read(FEventFd, &value, sizeof value) < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd fd{FEventFd, POLLIN, 0};
      poll(&fd, 1, -1);
    }
  }
  bool PollDescriptor(int TimeOut) {
    pollfd fd{FEventFd, POLLIN, 0};
    int n;
    do {
      n = poll(&fd, 1, TimeOut);
    } while (n < 0 && errno == EINTR);
    return n > 0;
  }

  std::mutex FLock;
  std::deque<TPosted> FMessages;
  bool FWatched = false;    // the descriptor was handed out
  bool FSignalled = false;  // a write is made or due, and no read yet
  bool FWaiting = false;    // the owner sleeps on FWakeWord
  std::atomic<uint32_t> FWakeWord{0};
  int FEventFd;
};

struct TWindow {
  std::shared_ptr<TThreadQueue> Queue;
  std::shared_ptr<TWndMethod> Method;
};

std::mutex gWindowsLock;
std::unordered_map<HWND, TWindow>& Windows() {
  static auto* windows = new std::unordered_map<HWND, TWindow>;  // outlives every thread
  return *windows;
}
HWND gNextHandle = 0x10000;

std::shared_ptr<TThreadQueue>& ThisThreadQueue() {
  thread_local std::shared_ptr<TThreadQueue> queue = std::make_shared<TThreadQueue>();
  return queue;
}

std::shared_ptr<TWndMethod> MethodOf(HWND Wnd) {
  std::lock_guard lock(gWindowsLock);
  auto it = Windows().find(Wnd);
  return it == Windows().end() ? nullptr : it->second.Method;
}

}  // namespace

HWND AllocateHWnd(TWndMethod Method) {
  auto queue = ThisThreadQueue();
  std::lock_guard lock(gWindowsLock);
  HWND handle = gNextHandle++;
  Windows().emplace(handle, TWindow{std::move(queue), std::make_shared<TWndMethod>(std::move(Method))});
  return handle;
}

void DeallocateHWnd(HWND Wnd) {
  std::shared_ptr<TThreadQueue> queue;
  {
    std::lock_guard lock(gWindowsLock);
    auto it = Windows().find(Wnd);
    if (it == Windows().end()) return;
    queue = std::move(it->second.Queue);
    Windows().erase(it);
  }
  queue->DiscardFor(Wnd);
}

bool PostMessage(HWND Wnd, uint32_t Msg, WPARAM WParam, LPARAM LParam, TMessageDiscard Discard) {
  std::shared_ptr<TThreadQueue> queue;
  TThreadQueue::TWake wake;
  {
    std::lock_guard lock(gWindowsLock);  // held so that a concurrent release cannot miss this message
    auto it = Windows().find(Wnd);
    if (it == Windows().end()) return false;
    wake = it->second.Queue->Push(TPosted{Wnd, TMessage{Msg, WParam, LParam, 0}, Discard});
    if (wake == TThreadQueue::TWake::None) return true;
    queue = it->second.Queue;
  }
  queue->Wake(wake);
  return true;
}

LRESULT DefWindowProc(HWND, uint32_t, WPARAM, LPARAM) { return 0; }

namespace MessageQueue {

int ProcessMessages() {
  auto& queue = *ThisThreadQueue();
  int dispatched = 0;
  TPosted posted{};
  while (queue.Pop(posted)) {
    auto method = MethodOf(posted.Wnd);
    if (!method) {
      TThreadQueue::Discard(posted);
      continue;
    }
    (*method)(posted.Message);
    ++dispatched;
  }
  return dispatched;
}

bool WaitMessage(int TimeOut) { return ThisThreadQueue()->Wait(TimeOut); }

int Handle() { return ThisThreadQueue()->Watch(); }

int PendingCount() { return ThisThreadQueue()->Count(); }

}  // namespace MessageQueue
