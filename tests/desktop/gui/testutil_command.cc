#include "tests/desktop/gui/commandtest.h"

#include <QApplication>

#include "desktop/settings/prefs.h"
#include "desktop/settings/prefsvalue.h"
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

void ShortcutSettingsTest::SetUp() {
  SettingsFolderTest::SetUp();
  Prefs::pRawManager = new Prefs::Manager;
}

void ShortcutSettingsTest::TearDown() {
  delete Prefs::pRawManager;
  Prefs::pRawManager = nullptr;
  SettingsFolderTest::TearDown();
}

void ShortcutSettingsTest::storeShortcut(const QString& name, const QString& portableText) {
  Prefs::SetValue<QString>(Prefs::FQ("ApplicationShortcuts.xml:%1", name), portableText);
}
