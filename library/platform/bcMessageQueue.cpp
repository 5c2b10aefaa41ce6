#include "bcMessageQueue.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <unordered_map>

namespace {

struct TPosted {
  HWND Wnd;
  TMessage Message;
  TMessageDiscard Discard;
};

// A thread's queue. The event descriptor is readable while the queue is not
// empty: it is written once when the queue stops being empty and read once
// when it empties again; a semaphore, so that each read takes exactly one
// write even when the two race. Both system calls are made outside the lock, so that
// the thread woken by the write does not wake into a lock still held.
class TThreadQueue {
 public:
  TThreadQueue() : FEventFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE)) {
    if (FEventFd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  }
  ~TThreadQueue() {
    for (auto& posted : FMessages) Discard(posted);
    close(FEventFd);
  }

  // True when the caller must Signal(): the queue was empty.
  [[nodiscard]] bool Push(TPosted Posted) {
    std::lock_guard lock(FLock);
    FMessages.push_back(Posted);
    return Raise();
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

  int Count() {
    std::lock_guard lock(FLock);
    return static_cast<int>(FMessages.size());
  }

  int Fd() const { return FEventFd; }

  static void Discard(const TPosted& Posted) {
    if (Posted.Discard != nullptr) Posted.Discard(Posted.Message);
  }

  void Signal() {
    uint64_t value = 1;
    [[maybe_unused]] auto n = write(FEventFd, &value, sizeof value);
  }

 private:
  // Under the lock: whether the descriptor must now be written or read.
  bool Raise() {
    if (FSignalled || FMessages.empty()) return false;
    return FSignalled = true;
  }
  bool Lower() {
    if (!FSignalled || !FMessages.empty()) return false;
    FSignalled = false;
    return true;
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

  std::mutex FLock;
  std::deque<TPosted> FMessages;
  bool FSignalled = false;  // a write is made or due, and no read yet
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
  {
    std::lock_guard lock(gWindowsLock);  // held so that a concurrent release cannot miss this message
    auto it = Windows().find(Wnd);
    if (it == Windows().end()) return false;
    if (!it->second.Queue->Push(TPosted{Wnd, TMessage{Msg, WParam, LParam, 0}, Discard})) return true;
    queue = it->second.Queue;
  }
  queue->Signal();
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

bool WaitMessage(int TimeOut) {
  if (PendingCount() > 0) return true;  // no system call while messages wait
  pollfd fd{Handle(), POLLIN, 0};
  int n;
  do {
    n = poll(&fd, 1, TimeOut);
  } while (n < 0 && errno == EINTR);
  return n > 0;
}

int Handle() { return ThisThreadQueue()->Fd(); }

int PendingCount() { return ThisThreadQueue()->Count(); }

}  // namespace MessageQueue
