// A menu or tool-bar action that knows only its command id. Its target
// finds, enables, checks and relabels it at each validation; between
// validations it holds no state of its own. Owned by its QObject parent
// (its action store or the given parent). GUI thread only.

#ifndef QX_DESKTOP_GUI_CMDACTION_H
#define QX_DESKTOP_GUI_CMDACTION_H

#include <QAction>
#include <QKeySequence>
#include <QString>

#include "desktop/gui/targetable.h"

class QMenu;

class CmdAction : public QAction, public Targetable {
  Q_OBJECT
  Q_PROPERTY(StringID commandID READ commandID)
  Q_PROPERTY(CmdTargetDesc targetDescription READ targetDescription WRITE setTargetDescription)
  Q_PROPERTY(bool autoValidated READ autoValidated WRITE setAutoValidated)
  Q_PROPERTY(QString defaultMenuText READ defaultMenuText WRITE setDefaultMenuText)
  Q_PROPERTY(QString actionText READ actionText WRITE setActionText)
  Q_PROPERTY(CmdActionScope actionScope READ actionScope WRITE setActionScope)
  Q_PROPERTY(QKeySequence defaultShortcut READ defaultShortcut WRITE setDefaultShortcut)

 public:
  enum CmdActionScope {
    ScopeCurrentApplication = 0,
    ScopeVisualClient = 1,
    ScopeHistoryGraph = 2,
    ScopeFolderDiff = 3,
    ScopeAnnotatedHistory = 4,
    ScopeAdminTool = 5,
    ScopeMergeTool = 6,
    ScopeGeneral = 999,  // shared by every tool: shown as "General"
  };
  Q_ENUM(CmdActionScope)

  CmdAction(const StringID& command, QObject* parent);
  CmdAction(const StringID& command, const CmdTargetDesc& description, QObject* parent);
  CmdAction(const StringID& command, QObject* holder, CmdTargetDesc::FocusType focusType, QObject* parent);
  CmdAction(const StringID& command, const CmdTargetDesc& description, const QString& text, QObject* parent);
  CmdAction(const StringID& command, const CmdTargetDesc& description, const QIcon& icon, const QString& text,
            QObject* parent);

  QString defaultMenuText() const { return menuText; }
  // Also the action's text while that was never set.
  void setDefaultMenuText(const QString& text);
  QString defaultMenuText1Anon() const { return menuText1Anon; }
  void setDefaultMenuText1Anon(const QString& text) { menuText1Anon = text; }
  QString defaultMenuText1() const { return menuText1; }
  void setDefaultMenuText1(const QString& text) { menuText1 = text; }
  QString defaultMenuTextN() const { return menuTextN; }
  void setDefaultMenuTextN(const QString& text) { menuTextN = text; }
  QString specialMenuText() const { return specialText; }
  void setSpecialMenuText(const QString& text) { specialText = text; }
  // The action text, or the default menu text while it is empty.
  QString actionText() const;
  void setActionText(const QString& text) { cmdActionText = text; }
  // The text for a selection of count items, name being the one item's.
  QString defaultMenuText(int count, const QString& name) const;
  QString defaultMenuText(int count) const { return defaultMenuText(count, QString()); }

  CmdActionScope actionScope() const { return scope; }
  void setActionScope(CmdActionScope s) { scope = s; }
  static QString ScopeString(CmdActionScope scope);
  // The visual client's scope or the administration tool's when the
  // program runs as one of them; otherwise the scope stays.
  void setScopeOfRunningApplication();

  QKeySequence defaultShortcut() const { return builtInShortcut; }
  // Applied only while the action has no shortcut, so a stored user
  // shortcut wins.
  void setDefaultShortcut(const QKeySequence& sequence);
  virtual void applyShortcut(const QKeySequence& sequence);
  // The user's shortcut stored under "ApplicationShortcuts.xml:<key>", in
  // portable text; empty when none is stored or it does not parse.
  static QKeySequence StoredShortcut(const QString& key);

  // An action for the same command with no shortcut of its own.
  CmdAction* cloneWithParent(QObject* parent) const;
  CmdAction* clone() const { return cloneWithParent(parent()); }

  void addedToQMenu(QMenu* menu);
  void removedFromQMenu(QMenu* menu);

  // signal is a SIGNAL() text; each emission schedules a validation.
  static void ValidateAllOnSignal(QObject* sender, const char* signal);

  void setTargetDescription(const CmdTargetDesc& description) override { Targetable::setTargetDescription(description); }
  QVariant data() const override { return QAction::data(); }
  void setData(const QVariant& value) override { QAction::setData(value); }
  bool addToWidget(QWidget* widget) override;

 public slots:
  void validate() override;

 signals:
  void shortcutChanged(QKeySequence sequence);

 protected:
  bool event(QEvent* event) override;

 private:
  void init();

  QString menuText;
  QString menuText1Anon;
  QString menuText1;
  QString menuTextN;
  QString specialText;
  QString cmdActionText;
  CmdActionScope scope = ScopeCurrentApplication;
  QKeySequence builtInShortcut;
};

// Copies what a copy of an action shows: separator flag, data, icon, icon
// text, text, tool tip, status tip and What's This help.
void CopyActionLook(const QAction& from, QAction* to);

// The one command action to run for an ambiguous key sequence among the
// command actions of candidates (each is validated first): an enabled
// window-context one whose window is active, else the enabled
// application-wide one that comes first; null when none is enabled.
QAction* ChooseAmbiguousShortcutAction(const QList<QAction*>& candidates);

#endif
