// Small responders and helpers shared by the command-system tests.

#ifndef QX_TESTS_DESKTOP_GUI_COMMANDTEST_H
#define QX_TESTS_DESKTOP_GUI_COMMANDTEST_H

#include <QAction>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QObject>
#include <QVariant>
#include <QVariantList>
#include <QWidget>

#include "desktop/gui/cmdactionmanager.h"
#include "desktop/gui/responder.h"
#include "desktop/obj/object.h"
#include "tests/desktop/settings/testutil_settings.h"

// Slots copy(QVariant) and selectAll(), signal cut(QVariant).
class CopyResponder : public QObject, public Responder {
  Q_OBJECT
 public:
  explicit CopyResponder(QObject* parent = nullptr) : QObject(parent), Responder(this) {}
  QVariantList copies;
 public slots:
  void copy(QVariant data) { copies.append(data); }
  void selectAll() {}
 signals:
  void cut(QVariant data);
};

class PasteResponder : public CopyResponder {
  Q_OBJECT
 public slots:
  void paste(QVariant) {}
};

// A widget that answers "copy" and "history" and counts what is asked of it;
// enabled decides how it customises actions.
class ResponderWidget : public QWidget, public Responder {
  Q_OBJECT
 public:
  explicit ResponderWidget(QWidget* parent = nullptr) : QWidget(parent), Responder(this) {}
  bool recognizesCommand(const StringID& command) override {
    ++recognizeCalls;
    return Responder::recognizesCommand(command);
  }
  void customizeAction(const StringID&, QAction* action) override {
    ++customizeCalls;
    action->setEnabled(enabled);
  }
  bool enabled = true;
  int recognizeCalls = 0;
  int customizeCalls = 0;
  QVariantList copies;
  int histories = 0;
 public slots:
  void copy(QVariant data) { copies.append(data); }
  void history(QVariant) { ++histories; }
};

class ResponderLineEdit : public QLineEdit, public Responder {
  Q_OBJECT
 public:
  ResponderLineEdit() : Responder(this) {}
 public slots:
  void copy(QVariant) {}
};

class TestMainWindow : public QMainWindow, public ResponderMainWindow {
  Q_OBJECT
 public:
  TestMainWindow() : ResponderMainWindow(this) {}
 public slots:
  void about(QVariant) {}
};

// A window for focus changes: activate() shows it with the children it has
// by then and makes it the active window.
class ActiveWindow : public QWidget {
 public:
  ActiveWindow();
  bool activate();
};

// Stands in for Qt's own submenu of that class name, which Qt adds to text
// context menus only where the platform asks for right-to-left extras.
class QUnicodeControlCharacterMenu : public QMenu {
  Q_OBJECT
 public:
  using QMenu::QMenu;
};

// A model object with a fixed name and no store.
class NamedObject : public Obj::Object {
  Q_OBJECT
 public:
  NamedObject(Obj::ObjectType type, const QString& name) : Obj::Object(type, nullptr), objectName_(name) {}
  QString name() const override { return objectName_; }

 private:
  QString objectName_;
};

// A fresh settings folder with a settings manager over it, for the user
// shortcuts under "ApplicationShortcuts.xml:<name>".
class ShortcutSettingsTest : public SettingsTest::SettingsFolderTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  void storeShortcut(const QString& name, const QString& portableText);
};

// Runs the event loop until no validation is pending (bounded).
bool WaitForNoPendingValidation();

#endif
