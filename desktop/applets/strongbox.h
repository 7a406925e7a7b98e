// The object through which an applet page reaches the program, offered to
// page script as the window object "QXJsApi": the API version, the central
// settings key, the page's developer extras, the error-dialog switch, a
// refresh of the workspace, the command policy of its flavour, the text
// encoders, and one operations context per foreign connection
// configuration. The page (its QObject parent) owns it; without a page its
// creator deletes it. It owns the contexts it made. GUI thread only.

#ifndef QX_DESKTOP_APPLETS_STRONGBOX_H
#define QX_DESKTOP_APPLETS_STRONGBOX_H

#include <QChar>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "desktop/obj/objecttype.h"
#include "desktop/op/configuration.h"

class QWebPage;

namespace Op {
class Context;
}

namespace Shell {
class Workspace;
}

// Page script sees every public slot, QObject's too; these three do nothing
// so that a page cannot delete the object. C++ code that means to delete one
// later calls QObject::deleteLater on a QObject pointer.
class StrongBoxBase : public QObject {
  Q_OBJECT
 public:
  StrongBoxBase(Shell::Workspace* workspace, QObject* parent);

  Q_INVOKABLE virtual QString getApiVersion() const = 0;
  Shell::Workspace* workspace() const { return mWorkspace; }

 public slots:
  void deleteLater() {}
  void destroyed(QObject* = nullptr) {}

 private:
  Shell::Workspace* const mWorkspace;
};

class StrongBox : public StrongBoxBase {
  Q_OBJECT
 public:
  // Selects the command table and whether the counter, login and monitor
  // rules apply. OTHER_SERVER is never an object's own: the policy judges
  // by it every command for another server.
  enum flavorsOfSandBoxes {
    CENTRAL_SETTINGS = 0,
    RESTRICTED = 1,
    UNRESTRICTED = 2,
    CHANGE_SUBMIT = 3,
    APPLET_PANE = 4,
    OTHER_SERVER = 5
  };
  // Command name to restriction: "" or "none" any arguments, "notallowed",
  // or the flag "-n" or "-o" that a leading argument must give.
  typedef QHash<QString, QString> CommandMap;

  // With a page, the page is the object's parent.
  StrongBox(Shell::Workspace* workspace, flavorsOfSandBoxes flavor, QWebPage* page);
  ~StrongBox() override;

  // What a page calls.
  QString getApiVersion() const override;
  Q_INVOKABLE QString centralSettingsKey() const { return settingsKey; }
  // The page's own settings; false without a page.
  Q_INVOKABLE bool setWebKitDeveloperExtrasEnabled(bool b);
  // The commands started afterwards show no error dialog while it is off.
  Q_INVOKABLE bool setQXVErrorDialogEnabled(bool b);
  // {"allowedCommands": ["name description", ...]}, in no defined order.
  Q_INVOKABLE QVariant getCommands() const;
  Q_INVOKABLE bool refreshAll();
  Q_INVOKABLE QString encodeForHTML(const QString& str) const;
  Q_INVOKABLE QString encodeForHTMLAttribute(const QString& str) const;
  Q_INVOKABLE QString encodeForJavaScript(const QString& str) const;

  // The program's own.
  flavorsOfSandBoxes flavor() const { return mFlavor; }
  QWebPage* page() const { return mPage; }
  bool errorDialogEnabled() const { return mErrorDialogEnabled; }
  Obj::ObjectType formType() const { return mFormType; }
  void setFormType(Obj::ObjectType type) { mFormType = type; }

  // The workspace's own context for its own configuration; for any other,
  // the one this object made for it on first use (parented to the page),
  // kept until the object goes. Callers never delete it.
  Op::Context* getContext(const Op::Configuration& configuration) const;

  const CommandMap& commandsByFlavor(flavorsOfSandBoxes flavor) const;
  // args: the words after the command, the global options taken off.
  // otherServer: the command goes to another server than the workspace's.
  bool isAllowed(bool otherServer, const QString& command, QStringList args) const;
  // Whether "-i" is an ordinary flag of the command, not a spec form.
  bool iIsFlag(const QString& command) const;
  bool isDefaultZTagged(const QString& command) const;

  // Character to bare entity name: the 252 of HTML 4.01.
  const QHash<QChar, QString>& charToEntityMap() const { return entityMap; }

  // The hosts set it before they evaluate the central settings script.
  QString settingsKey;

 signals:
  // A page may emit it; nothing listens.
  void accepted();

 private:
  void initCharToEntityMap();
  void initCommandMaps();
  QString encodeForHtml(const QString& str, bool attribute) const;

  mutable QMap<Op::Configuration, Op::Context*> contexts;
  Obj::ObjectType mFormType = Obj::UNKNOWN;
  const flavorsOfSandBoxes mFlavor;
  QWebPage* const mPage;
  bool mErrorDialogEnabled = true;
  CommandMap restrictedCommands;
  CommandMap changeSubmitCommands;
  CommandMap fullCommands;
  QHash<QChar, QString> entityMap;
};

#endif
