// The object through which an applet page reaches the program, offered to
// page script as the window object "QXJsApi" together with the core script
// around it (installInFrame): the API version, the central settings key,
// the page's developer extras, the error-dialog switch, a refresh of the
// workspace, server commands run within the command policy of its flavour
// (synchronously, or with a callback key answered later in the page),
// component openings, the text encoders, and one operations context per
// foreign connection configuration. The page (its QObject parent) owns it;
// without a page its creator deletes it. It owns the contexts it made, the
// state of its unfinished runs and its component callbacks. GUI thread only.

#ifndef QX_DESKTOP_APPLETS_STRONGBOX_H
#define QX_DESKTOP_APPLETS_STRONGBOX_H

#include <QChar>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include "desktop/core/util/ptr.h"
#include "desktop/obj/object.h"
#include "desktop/obj/objecttype.h"
#include "desktop/op/configuration.h"
#include "desktop/op/formdesc.h"
#include "desktop/op/tagdict.h"

class QWebFrame;
class QWebPage;

namespace Obj {
class Form;
}

namespace Op {
class Context;
class Fstat;
class Message;
class Operation;
}  // namespace Op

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
  // Selects the command table (the counter, login and monitor rules hold
  // in every one). OTHER_SERVER is never an object's own: the policy
  // judges by it every command for another server.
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
  // Runs one command line (global options, command, arguments) with its
  // spec form (a map of fields, or the form's text; null for none). Without
  // a key the run-output record; with one "", the record reaching the
  // page's callback of the key later (or at once for a refusal).
  Q_INVOKABLE QVariant internalrc(const QString& command, const QVariant& form, const QString& key) const;
  Q_INVOKABLE QVariant internalrc(const QString& command, const QVariant& form) const;
  // The record being delivered under the key; invalid outside a delivery.
  Q_INVOKABLE QVariant getRunOutput(const QString& key) const { return deliveredOutputs.value(key); }
  Q_INVOKABLE QString encodeForHTML(const QString& str) const;
  Q_INVOKABLE QString encodeForHTMLAttribute(const QString& str) const;
  Q_INVOKABLE QString encodeForJavaScript(const QString& str) const;
  // The connection's facts, read afresh; "", "0" or "false" without a
  // connection. Yes/no facts are "true" and "false".
  Q_INVOKABLE QString getPort() const;
  Q_INVOKABLE QString getClient() const;
  Q_INVOKABLE QString getUser() const;
  // Empty unless the server is in Unicode mode.
  Q_INVOKABLE QString getCharset() const;
  Q_INVOKABLE QString getServerVersion() const;
  Q_INVOKABLE QString isServerUnicode() const;
  Q_INVOKABLE QString isServerCaseSensitive() const;
  Q_INVOKABLE QString getServerSecurityLevel() const;
  Q_INVOKABLE QString getServerRootDirectory() const;
  Q_INVOKABLE QString getSubmitChange() const { return submitChange; }
  // Only web and mail addresses go to the desktop's handlers: another
  // scheme could open local files or start programs. Whether it opened.
  Q_INVOKABLE bool openUrlInBrowser(const QString& str);
  // View mappings, each a fresh mapping of the lines given (a side with
  // blanks in double quotes, "-" or "+" before the left side); lines with
  // fewer than two sides are skipped.
  Q_INVOKABLE QStringList mapapiJoin(const QStringList& map1, const QStringList& map2) const;
  // The path the mapping gives, "" when it gives none.
  Q_INVOKABLE QString mapapiTranslate(const QStringList& lr, const QString& path, bool reverse) const;
  Q_INVOKABLE QStringList mapapiDisambiguate(const QStringList& map) const;
  Q_INVOKABLE bool mapapiIncludes(const QStringList& lr, const QString& path) const;
  Q_INVOKABLE QStringList mapapiLeft(const QStringList& map1) const;
  Q_INVOKABLE QStringList mapapiRight(const QStringList& map1) const;
  // The named image as a PNG data URL; "" for an unknown name or an image
  // that does not load (imagemap.cc).
  Q_INVOKABLE QString getImage(const QString& imagename) const;
  // {"imageNames": [every name]}, in the map's own order.
  Q_INVOKABLE QVariant getImageNames() const;
  // Hands the command to the application; with a key, its reports reach
  // the page's callback of the key. Whether the application took it.
  Q_INVOKABLE bool internalOpenQXVComponent(const QString& cmd, const QString& key);
  // The selection's addresses; "" for an object that has none.
  Q_INVOKABLE QStringList getSelection() const;
  // Selects the objects of the addresses (on the workspace's own connection
  // only) once the depot has been asked; true, or {"error": message} for an
  // address refused (nothing changes then). With a key, the page's
  // callback of the key learns whether anything was found.
  Q_INVOKABLE QVariant internalSetSel(const QStringList& addresses, const QString& key);

  // What the applet panes hand the page: the selection and the object or
  // form on show; the page hears of each change ("qxselection").
  void setSelectedItems(const QVector<Ptr<Obj::Object>>& items);
  void setSelectedItem(const Ptr<Obj::Object>& item);
  void setForm(const Ptr<Obj::Form>& form);
  void setDisplayItem(const Ptr<Obj::Object>& item);
  const QVector<Ptr<Obj::Object>>& selectedItems() const { return selection; }
  Ptr<Obj::Object> displayItem() const { return displayObject; }

  // The objects of the pane as plain data, each filed under its type key
  // ("branch_mapping", "file" ...); invalid when there is none.
  Q_INVOKABLE QVariant getSelectedItem() const;
  Q_INVOKABLE QVariant getDetailItem() const;
  // The spec values of the object on show; invalid unless it is a spec.
  Q_INVOKABLE QVariant getDetailSpec() const;
  // {"objectType", "data": field definitions in form order, "size"}; {}
  // before a form description is set.
  Q_INVOKABLE QVariant getDetailSpecDef() const;
  // The description of the form that a form pane edits.
  void setFormDesc(Op::FormDesc desc) { formDesc = desc; }

  // The program's own.
  flavorsOfSandBoxes flavor() const { return mFlavor; }
  QWebPage* page() const { return mPage; }
  bool errorDialogEnabled() const { return mErrorDialogEnabled; }
  void setSubmitChange(const QString& change) { submitChange = change; }
  Obj::ObjectType formType() const { return mFormType; }
  void setFormType(Obj::ObjectType type) { mFormType = type; }

  // The workspace's own context for its own configuration; for any other,
  // the one this object made for it (parented to the page). Only a few are
  // kept: the least recently used idle one is closed to make room, and
  // null comes back when every one is busy. Callers never delete it.
  Op::Context* getContext(const Op::Configuration& configuration) const;
  // How many foreign contexts an object keeps.
  static const int kMaxContexts = 4;

  const CommandMap& commandsByFlavor(flavorsOfSandBoxes flavor) const;
  // args: the words after the command, the global options taken off.
  // otherServer: the command goes to another server than the workspace's.
  // Why the policy refuses the command line; "" when it admits it.
  QString refusal(bool otherServer, const QString& command, const QStringList& args) const;
  bool isAllowed(bool otherServer, const QString& command, QStringList args) const;
  // Whether "-i" is an ordinary flag of the command, not a spec form.
  bool iIsFlag(const QString& command) const;
  // Whether the client may read or write local files for the command (or
  // another name of it): those of the roots of the client it runs through.
  bool touchesClientFiles(const QString& command) const;
  bool isDefaultZTagged(const QString& command) const;

  // Image name to resource path, filled on first use; GUI thread only.
  static const QHash<QString, QString>& imageMap();

  // Character to bare entity name: the 252 of HTML 4.01.
  const QHash<QChar, QString>& charToEntityMap() const { return entityMap; }

  // Adds the object as "QXJsApi" and the core script to a frame whose
  // window object was just cleared, where Applets::MayOfferJsApi holds;
  // whether it did. A child frame's callback keys begin "f1.", "f2." ...
  bool installInFrame(QWebFrame* frame);
  // The core script (without a frame's prelude).
  static QString coreScript();

  // Delivers value to the page's callback of key, in every frame holding
  // the object; the frame that registered the key answers.
  void runCallbackProxy(const QString& key, const QVariant& value) const;
  // With a key, delivers error there and gives ""; without, gives error.
  QVariant handleError(const QVariant& error, const QString& key) const;
  // {"error": message}.
  static QVariant jsonError(const QString& message);
  // A component's report (a JavaScript expression) to the page's callback of
  // the key; true when that callback is finished (or there is no page).
  bool rcfCallback(const QString& key, const QString& message);
  // Forgets the page's callback of the key; the page's answer, true without
  // a page.
  bool rcfRemove(const QString& key);

  // The hosts set it before they evaluate the central settings script.
  QString settingsKey;

 signals:
  // A page may emit it; nothing listens.
  void accepted();

 private:
  // One started run of internalrc.
  struct Run {
    QString key;  // empty for a synchronous run
    QVariantList rows;
    bool done = false;
    // What the rows take of memory; past the bound the rows
    // go and the run ends with an error.
    qint64 gathered = 0;
    bool overflowed = false;
  };

  static void initImageMap();
  static QHash<QString, QString> sImageMap;

  void initCharToEntityMap();
  void initCommandMaps();
  QString encodeForHtml(const QString& str, bool attribute) const;
  // The frames holding the object, live and still of the qx origin.
  QList<QWebFrame*> jsApiFrames() const;
  // Evaluates in the main frame; a boolean as the core script answers.
  bool evaluateAnswer(const QString& script) const;
  // The run of the operation, null when it has ended.
  Run* runOf(const Op::Operation& operation) const;
  void appendOutput(const Op::Operation& operation, const char* key, const QVariant& output);
  // Counts size more against the run's bound; false, the operation
  // cancelled, once the run is past it.
  bool gather(const Op::Operation& operation, Run* run, qint64 size);
  void appendRow(const Op::Operation& operation, Run* run, const QVariantMap& row);
  // The record a run ends with when it did not complete.
  static QVariant incompleteRecord(const Run* run);
  // An operation gone without done: its run ends with an error.
  void operationGone(const QObject* operation);

 private slots:
  void processQXTaggedData(const Op::Operation& operation, const Op::TagDict& record);
  void processQXMessage(const Op::Operation& operation, const Op::Message& message);
  void processQXText(const Op::Operation& operation, const QString& text);
  void processQXBinary(const Op::Operation& operation, const QByteArray& bytes);
  void processQXDone(const Op::Operation& operation);
  // One flat row of a parsed fstat record (fstatrows.cc).
  void processFstatdata(const Op::Operation& operation, const Op::Fstat& record);
  void onPathValidateDone();

 private:
  mutable QMap<Op::Configuration, Op::Context*> contexts;
  // Their configurations, the least recently used first.
  mutable QList<Op::Configuration> contextOrder;
  // By operation identity; never used to reach the operation.
  mutable QHash<const QObject*, Run*> runs;
  mutable QHash<QString, QVariant> deliveredOutputs;
  QList<QPointer<QWebFrame>> frames;
  int childFrames = 0;
  // The workspace's context; null without a connection.
  Op::Context* ownContext() const;
  // Whether paths go as UTF-8 (a Unicode server) or in the local encoding.
  bool unicodePaths() const;

  QString submitChange;
  QVector<Ptr<Obj::Object>> selection;
  Ptr<Obj::Object> displayObject;
  // The callback key of each running validation of internalSetSel, by the
  // validator's identity.
  QHash<const QObject*, QString> pendingSelections;
  Op::FormDesc formDesc;
  Obj::ObjectType mFormType = Obj::UNKNOWN;
  const flavorsOfSandBoxes mFlavor;
  QWebPage* const mPage;
  bool mErrorDialogEnabled = true;
  CommandMap restrictedCommands;
  CommandMap changeSubmitCommands;
  CommandMap fullCommands;
  QHash<QChar, QString> entityMap;
};

// The name as a JavaScript property name: lower case, blanks as "_".
QString ToJSKey(const QString& name);

#endif
