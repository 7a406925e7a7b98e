// Shared pieces of the widget tests: answering modal windows (the boxes
// that exec() runs) by the object name of one of their buttons, saving a
// window's grab as a PNG named after the running test, and a settings folder
// with a preferences manager for the code that remembers answers.

#ifndef QX_TESTS_DESKTOP_GUI_TESTUTIL_GUI_H
#define QX_TESTS_DESKTOP_GUI_TESTUTIL_GUI_H

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QMenu;

#include "tests/desktop/settings/testutil_settings.h"

class QTimer;

namespace GuiTest {

// While it lives, calls act with each modal window that is shown (as
// exec() shows a box), once per window; act must close it.
class ModalWatch {
 public:
  explicit ModalWatch(const std::function<void(QWidget* modal)>& act);
  ~ModalWatch();
  ModalWatch(const ModalWatch&) = delete;
  ModalWatch& operator=(const ModalWatch&) = delete;

  // How many modal windows were shown.
  int seen() const { return count; }

 private:
  QTimer* poll;
  QPointer<QWidget> last;
  int count = 0;
};

// An act that lets inspect look at the window, then clicks its button named
// buttonName; a missing or disabled button fails the test and rejects the
// window, so exec() always returns.
std::function<void(QWidget*)> ClickButton(const QString& buttonName,
                                          const std::function<void(QWidget* modal)>& inspect = {});
// An act that presses the key in the window.
std::function<void(QWidget*)> PressKey(Qt::Key key);
// The text of the label (or other widget with a "text" property) named name.
QString TextOf(const QWidget* window, const char* name);

// Runs open, which shows a popup menu and returns once it has closed: each
// menu that shows is handed to seen and closed, and a popup still open after
// 5 s is closed, so open always returns.
void WhileMenusShow(const std::function<void()>& open, const std::function<void(QMenu*)>& seen);

// Saves widget->grab() to $QX_BUILD_DIR/test-output/<suite>.<test>[-suffix].png;
// the path, empty when it could not be written.
QString SaveGrab(QWidget* widget, const QString& suffix = QString());

// A fresh settings folder with its own preferences manager.
class PrefsTest : public SettingsTest::SettingsFolderTest {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace GuiTest

#endif
