// Posted messages to a hidden window, handed over to the thread that owns it.
//
// A hidden window is a handle bound to a window procedure and to the message
// queue of the thread that allocated it. Any thread may post to it; the
// owning thread pumps its queue and runs the procedure, in posting order.
// The queue has a file descriptor that is readable while messages are
// pending, so any event loop (Qt, epoll, a test) can wait on it.
#pragma once

#include "bcExport.h"

#include <cstdint>
#include <functional>

using HWND = std::uintptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

constexpr uint32_t WM_USER = 0x0400;

struct TMessage {
  uint32_t Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
};

using TWndMethod = std::function<void(TMessage&)>;
// Frees what a message carries when it is dropped without being dispatched.
using TMessageDiscard = void (*)(const TMessage&);

// Creates a hidden window on the calling thread's queue.
TLVN_API HWND AllocateHWnd(TWndMethod Method);
// Releases the window; messages still queued for it are discarded (their
// discard function runs), never dispatched.
TLVN_API void DeallocateHWnd(HWND Wnd);
// Queues a message for the window from any thread. False when the window does
// not exist; the caller then still owns what the message would carry.
TLVN_API bool PostMessage(HWND Wnd, uint32_t Msg, WPARAM WParam, LPARAM LParam, TMessageDiscard Discard = nullptr);
// Default handling of a message the window procedure does not know.
TLVN_API LRESULT DefWindowProc(HWND Wnd, uint32_t Msg, WPARAM WParam, LPARAM LParam);

// The calling thread's message queue.
namespace MessageQueue {
// Dispatches the messages pending now; returns how many were dispatched. An
// exception from a window procedure propagates to the caller; the messages
// behind it stay queued.
TLVN_API int ProcessMessages();
// Waits until a message is pending, at most TimeOut milliseconds (-1: no
// limit). True when one is pending.
TLVN_API bool WaitMessage(int TimeOut);
// A file descriptor that is readable while messages are pending. Until it is
// first asked for, WaitMessage sleeps without it, which is cheaper.
TLVN_API int Handle();
// Number of messages pending.
TLVN_API int PendingCount();
}  // namespace MessageQueue
