#include "tests/desktop/gui/commandtest.h"

#include <QApplication>

#include "tests/desktop/core/testing/qttest.h"

ActiveWindow::ActiveWindow() { resize(200, 100); }

bool ActiveWindow::activate() {
  show();
  activateWindow();
  QApplication::setActiveWindow(this);
  return QxTest::WaitUntil([this] { return isActiveWindow(); }, 2000);
}

bool WaitForNoPendingValidation() {
  return QxTest::WaitUntil([] { return !CmdActionManager::mgr()->validationPending(); }, 2000);
}
