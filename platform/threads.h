// threads: other processors for work that the tools can split (the encoder's match search):
// threads, counting semaphores, and how many processors this process may use.
//
// A thread that cannot be made is no error: Thread::Start answers nothing, and the caller does
// the work itself.
#pragma once

#include <functional>
#include <memory>

namespace platform {

// How many processors this process may run on, at least 1.
unsigned ProcessorCount();

// A counting semaphore. Post and Wait order memory: what one thread wrote before a Post, the
// thread whose Wait that Post ends sees.
class Semaphore {
 public:
  // Raises platform::Exception when the system has none to give.
  explicit Semaphore(unsigned initial = 0);
  ~Semaphore();
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  void Post();
  void Wait();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A thread running body, waited for when the object goes. body must not raise.
class Thread {
 public:
  // The thread, or nothing when the system cannot make one now.
  static std::unique_ptr<Thread> Start(std::function<void()> body);
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

 private:
  struct Impl;
  explicit Thread(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
