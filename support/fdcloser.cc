#include "support/fdcloser.h"

#include <unistd.h>

#include <system_error>

void FdCloser::Add(int fd) {
  std::unique_lock<std::mutex> l(mutex);
  if (!running) {
    try {
      thread = std::thread([this] { Run(); });
      running = true;
    } catch (const std::system_error&) {
      l.unlock();
      close(fd);
      return;
    }
  }
  fds.push_back(fd);
  ready.notify_one();
}

void FdCloser::Finish() {
  {
    std::lock_guard<std::mutex> l(mutex);
    if (!running) return;
    stop = true;
    ready.notify_one();
  }
  thread.join();
  running = false;
  stop = false;
}

void FdCloser::Run() {
  std::unique_lock<std::mutex> l(mutex);
  for (;;) {
    ready.wait(l, [this] { return stop || !fds.empty(); });
    while (!fds.empty()) {
      int fd = fds.front();
      fds.pop_front();
      l.unlock();
      close(fd);
      l.lock();
    }
    if (stop) return;
  }
}
