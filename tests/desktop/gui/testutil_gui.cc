#include "tests/desktop/gui/testutil_gui.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QMenu>
#include <QPixmap>
#include <QTest>
#include <QTimer>
#include <QVariant>

#include "desktop/settings/prefs.h"

namespace GuiTest {

namespace {

const int kPollMs = 10;

}  // namespace

ModalWatch::ModalWatch(const std::function<void(QWidget* modal)>& act) : poll(new QTimer) {
  QObject::connect(poll, &QTimer::timeout, poll, [this, act] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible() || modal == last) return;
    last = modal;
    ++count;
    act(modal);
  });
  poll->start(kPollMs);
}

ModalWatch::~ModalWatch() { delete poll; }

std::function<void(QWidget*)> ClickButton(const QString& buttonName,
                                          const std::function<void(QWidget* modal)>& inspect) {
  return [buttonName, inspect](QWidget* modal) {
    if (inspect) inspect(modal);
    QAbstractButton* button = modal->findChild<QAbstractButton*>(buttonName);
    if (button && button->isEnabled()) {
      button->click();
      return;
    }
    ADD_FAILURE() << "no enabled button \"" << buttonName.toStdString() << "\" in the modal window";
    if (QDialog* dialog = qobject_cast<QDialog*>(modal))
      dialog->reject();
    else
      modal->close();
  };
}

std::function<void(QWidget*)> PressKey(Qt::Key key) {
  return [key](QWidget* modal) { QTest::keyClick(modal, key); };
}

QString TextOf(const QWidget* window, const char* name) {
  const QObject* child = window->findChild<QObject*>(QLatin1String(name));
  return child ? child->property("text").toString() : QString();
}

QString SaveGrab(QWidget* widget, const QString& suffix) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  QString name = test ? QStringLiteral("%1.%2").arg(QLatin1String(test->test_suite_name()), QLatin1String(test->name()))
                      : QStringLiteral("grab");
  if (!suffix.isEmpty()) name += QLatin1Char('-') + suffix;
  // Parameterised tests have "/" in their names.
  name.replace(QLatin1Char('/'), QLatin1Char('_'));
  QString base = qEnvironmentVariable("QX_BUILD_DIR");
  if (base.isEmpty()) base = QDir::currentPath();
  const QString folder = base + QStringLiteral("/test-output");
  if (!QDir().mkpath(folder)) return QString();
  const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
  return widget->grab().save(path, "PNG") ? path : QString();
}

void PrefsTest::SetUp() {
  SettingsFolderTest::SetUp();
  Prefs::pRawManager = new Prefs::Manager;
}

void PrefsTest::TearDown() {
  delete Prefs::pRawManager;
  Prefs::pRawManager = nullptr;
  SettingsFolderTest::TearDown();
}

void WhileMenusShow(const std::function<void()>& open, const std::function<void(QMenu*)>& seen) {
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    seen(menu);
    menu->close();
  });
  poll.start(10);
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] {
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  });
  guard.start(5000);
  open();
}

}  // namespace GuiTest
