// FdCloser closes file descriptors on a thread of its own, for closes that
// wait on the disk: the last descriptor of a file that was just replaced
// frees the old file's blocks when it is closed (a discard on some file
// systems). The owner goes on meanwhile; Finish, or the destructor, closes
// what is left and ends the thread. Add and Finish may be called from one
// owning thread.

#ifndef QX_SUPPORT_FDCLOSER_H
#define QX_SUPPORT_FDCLOSER_H

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

class FdCloser {
 public:
  FdCloser() = default;
  ~FdCloser() { Finish(); }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;

  // Takes fd over; closes it at once when no thread can be started.
  void Add(int fd);
  void Finish();

 private:
  void Run();

  std::mutex mutex;
  std::condition_variable ready;
  std::deque<int> fds;
  std::thread thread;
  bool running = false;
  bool stop = false;
};

#endif
