// The qxd of the desktop benchmarks: the bench/make-tree.py tree (100
// folders of 100 files) submitted to //depot through workspace ws1, with a
// second workspace ws2 of the same view left empty; started on first use,
// shared by every benchmark of the program and stopped at exit. Null when
// it could not be made. And a spin of the event loop until a condition holds.

#ifndef QX_BENCH_DESKTOP_OBJ_BENCHUTIL_TREE_H
#define QX_BENCH_DESKTOP_OBJ_BENCHUTIL_TREE_H

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/e2e/e2etest.h"

class TreeServer : public QxdTest {
 public:
  void TestBody() override {}
  bool Start() {
    if (std::string(QXRUN_PROGRAM).empty()) return false;
    SetUp();
    if (port.empty()) return false;
    for (const char* ws : {"ws1", "ws2"}) {
      QxOptions o;
      o.input = std::string("Client: ") + ws + "\nOwner: alice\nRoot: " + Path(ws) + "\nView:\n\t//depot/... //" +
                ws + "/...\n";
      if (Qx({"client", "-i"}, o).status != 0) return false;
    }
    if (!SubmitMakeTree(QX_SOURCE_DIR "/bench/make-tree.py", "ws1", "ws1")) return false;
    return !HasFailure();
  }
  void Stop() { TearDown(); }
  using QxdTest::Path;
  using QxdTest::port;
};

inline TreeServer* Server() {
  static TreeServer* server = [] {
    auto* s = new TreeServer;
    if (!s->Start()) {
      std::fprintf(stderr, "qxd did not start or the tree was not submitted\n");
      delete s;
      return static_cast<TreeServer*>(nullptr);
    }
    std::atexit([] { Server()->Stop(); });
    return s;
  }();
  return server;
}

// Runs the event loop until done holds; false after timeoutMs.
template <class F>
bool Spin(F done, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
  }
  return true;
}

#endif
