// The main of the desktop test programs that need widgets, fonts or icons
// (qx_test with WIDGETS): one QApplication for all tests, on the minimal
// platform with fonts unless the environment names another. (The plain
// minimal platform has no fonts, and the offscreen plugin of Qt 5.15 leaves
// its screen behind at exit, which the leak checker reports.)

#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "minimal:enable_fonts");
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
