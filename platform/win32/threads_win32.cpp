// threads, Win32: threads of the C run time (so that its per-thread data is set up and freed)
// and counting semaphores of a slim lock and a condition variable.
#include "platform/threads.h"

#include <process.h>
#include <windows.h>

#include <climits>

#include "platform/platform.h"

namespace platform {

// Counts the processors this process may run on, not those of the machine; 1 when the mask cannot
// be read or is empty.
unsigned ProcessorCount() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return 1;
  unsigned count = 0;
  // Each round clears the lowest set bit: 1011, 1010, 1000, 0 makes three.
  for (; process != 0; process &= process - 1)
    ++count;
  return count;
}

// A count under a slim lock, with a condition variable to wait on: no kernel object, so a Post
// or a Wait that finds the count ready stays in the process (under wine a kernel semaphore's
// every Post and Wait was a round trip to the wine server: hzl.exe's output thread cost 5 % of
// an expansion).
struct Semaphore::Impl {
  SRWLOCK lock = SRWLOCK_INIT;
  CONDITION_VARIABLE ready = CONDITION_VARIABLE_INIT;
  unsigned count = 0;
};

Semaphore::Semaphore(unsigned initial) : impl_(std::make_unique<Impl>()) {
  impl_->count = initial;
}

Semaphore::~Semaphore() = default;

void Semaphore::Post() {
  AcquireSRWLockExclusive(&impl_->lock);
  ++impl_->count;
  ReleaseSRWLockExclusive(&impl_->lock);
  WakeConditionVariable(&impl_->ready);
}

void Semaphore::Wait() {
  AcquireSRWLockExclusive(&impl_->lock);
  while (impl_->count == 0)
    SleepConditionVariableSRW(&impl_->ready, &impl_->lock, INFINITE, 0);
  --impl_->count;
  ReleaseSRWLockExclusive(&impl_->lock);
}

struct Thread::Impl {
  std::function<void()> body;
  HANDLE handle = nullptr;
};

namespace {
unsigned __stdcall RunBody(void* impl) {
  static_cast<std::function<void()>*>(impl)->operator()();
  return 0;
}
}  // namespace

Thread::Thread(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Answers null when no thread could be started. The new thread gets the address of body inside the
// heap-allocated Impl, which stays put when the unique_ptr is moved.
std::unique_ptr<Thread> Thread::Start(std::function<void()> body) {
  auto impl = std::make_unique<Impl>();
  impl->body = std::move(body);
  const std::uintptr_t handle = _beginthreadex(nullptr, 0, RunBody, &impl->body, 0, nullptr);
  if (handle == 0) return nullptr;
  impl->handle = reinterpret_cast<HANDLE>(handle);
  return std::unique_ptr<Thread>(new Thread(std::move(impl)));
}

// Blocks until the body has returned: the thread runs it out of impl_, which is freed right after
// this.
Thread::~Thread() {
  WaitForSingleObject(impl_->handle, INFINITE);
  CloseHandle(impl_->handle);
}

}  // namespace platform
