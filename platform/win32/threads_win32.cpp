// threads, Win32: threads of the C run time (so that its per-thread data is set up and freed)
// and kernel semaphores.
#include "platform/threads.h"

#include <process.h>
#include <windows.h>

#include <climits>

#include "platform/platform.h"

namespace platform {

unsigned ProcessorCount() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return 1;
  unsigned count = 0;
  for (; process != 0; process &= process - 1)
    ++count;
  return count;
}

struct Semaphore::Impl {
  HANDLE handle = nullptr;
};

Semaphore::Semaphore(unsigned initial) : impl_(std::make_unique<Impl>()) {
  impl_->handle = CreateSemaphoreW(nullptr, static_cast<LONG>(initial), LONG_MAX, nullptr);
  if (impl_->handle == nullptr) throw Exception("cannot make a semaphore");
}

Semaphore::~Semaphore() {
  CloseHandle(impl_->handle);
}

void Semaphore::Post() {
  ReleaseSemaphore(impl_->handle, 1, nullptr);
}

void Semaphore::Wait() {
  WaitForSingleObject(impl_->handle, INFINITE);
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

std::unique_ptr<Thread> Thread::Start(std::function<void()> body) {
  auto impl = std::make_unique<Impl>();
  impl->body = std::move(body);
  const std::uintptr_t handle = _beginthreadex(nullptr, 0, RunBody, &impl->body, 0, nullptr);
  if (handle == 0) return nullptr;
  impl->handle = reinterpret_cast<HANDLE>(handle);
  return std::unique_ptr<Thread>(new Thread(std::move(impl)));
}

Thread::~Thread() {
  WaitForSingleObject(impl_->handle, INFINITE);
  CloseHandle(impl_->handle);
}

}  // namespace platform
