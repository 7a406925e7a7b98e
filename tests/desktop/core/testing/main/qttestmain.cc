// The main of the desktop test programs: one QCoreApplication for all tests,
// so that event loops, timers, queued signals and file watchers work.

#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
