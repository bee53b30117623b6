// threads, POSIX: pthreads and unnamed semaphores.
#include "platform/threads.h"

#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <signal.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace platform {

unsigned ProcessorCount() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 1;
  const int count = CPU_COUNT(&allowed);
  return count > 0 ? static_cast<unsigned>(count) : 1;
}

struct Semaphore::Impl {
  sem_t sem;
};

Semaphore::Semaphore(unsigned initial) : impl_(std::make_unique<Impl>()) {
  if (sem_init(&impl_->sem, 0, initial) != 0)
    throw Exception(std::string("cannot make a semaphore: ") + std::strerror(errno));
}

Semaphore::~Semaphore() {
  sem_destroy(&impl_->sem);
}

void Semaphore::Post() {
  sem_post(&impl_->sem);
}

void Semaphore::Wait() {
  // A signal's handler may interrupt the wait; the count is still owed.
  while (sem_wait(&impl_->sem) != 0 && errno == EINTR) {
  }
}

struct Thread::Impl {
  std::function<void()> body;
  pthread_t thread{};
};

namespace {
void* RunBody(void* impl) {
  static_cast<std::function<void()>*>(impl)->operator()();
  return nullptr;
}
}  // namespace

Thread::Thread(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<Thread> Thread::Start(std::function<void()> body) {
  auto impl = std::make_unique<Impl>();
  impl->body = std::move(body);
  // The thread starts with every signal blocked, so that an interrupt's handler runs on the
  // thread that made it: the tools' handlers rely on blocking the events around the lists they
  // read, which a blocked mask of one thread does not do for another.
  sigset_t all;
  sigset_t saved;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &saved);
  const int made = pthread_create(&impl->thread, nullptr, RunBody, &impl->body);
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  if (made != 0) return nullptr;
  return std::unique_ptr<Thread>(new Thread(std::move(impl)));
}

Thread::~Thread() {
  pthread_join(impl_->thread, nullptr);
}

}  // namespace platform
