// The desktop program's one application object (beside Qt's): the settings
// folder, the command log's handlers with the built-in console handler, the
// Qt message handler, the lookup, creation and idle removal of workspaces,
// the quit code, the quit preventers and the applet proxy. Abstract: a
// program's subclass makes and shows workspaces. dApp is null until main
// sets it. GUI thread only, except AppMessageOutput.

#ifndef QX_DESKTOP_SHELL_APPLICATION_H
#define QX_DESKTOP_SHELL_APPLICATION_H

#include <QDir>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <QtGlobal>
#include <memory>

#include "desktop/gui/responder.h"
#include "desktop/op/configuration.h"
#include "desktop/shell/loghandler.h"
#include "desktop/shell/workspaceid.h"

class QAbstractItemView;
class QPrinter;
class QTimer;


namespace Obj {
class Stash;
}
namespace Op {
class Context;
}

namespace Gui {
extern const char* const LOG_FILE_SIZE;
extern const char* const LOG_FILE_NAME;
extern const char* const LOG_TO_FILE;
extern const char* const DEFAULT_APP_CHARSET;
extern const char* const SHOW_TOOLTIPS;
}  // namespace Gui

namespace Shell {

class Workspace;

extern const char* const OPEN_WORKSPACES;

class Application : public QObject, public Responder {
  Q_OBJECT
 public:
  // The formatter must outlive the object.
  Application(const QString& settingsFolder, const LogFormatter& formatter);
  ~Application() override;

  static Application* dApp;

  virtual void init();
  // Null for a configuration without scope name.
  virtual Workspace* findWorkspace(const Op::Configuration& configuration, bool offline);
  virtual bool showWorkspace(const Op::Configuration& configuration, bool offline) = 0;
  virtual QString realApplicationDirPath();
  virtual void setAppIcon(QWidget* widget);
  virtual void showLoginStatus(Obj::Stash* stash, const QString& text);
  virtual void* shortCutCmds() { return nullptr; }
  virtual void setupShortcuts() {}
  virtual void handleShortCut(const QString&) {}
  virtual bool runCommand(const QString& command, QString* output, QObject* requester);
  virtual Workspace* createWorkspace(const WorkspaceScopeName& scopeName) = 0;
  virtual void loadGlobalActions();

  void setQuitCode(int code) {
    mQuitNow = true;
    mQuitCode = code;
  }
  bool quitNow() const { return mQuitNow; }
  int quitCode() const { return mQuitCode; }
  QDir getConfigDir() const { return mConfigDir; }
  QString getDefaultLogFileName() const;
  QWidget* getLastFocus() const { return mLastFocus; }
  QAbstractItemView* currentItemView() const;
  QPixmap appIcon() const { return mAppIcon; }
  void setAppIcon(const QPixmap& icon) { mAppIcon = icon; }
  QString loginStatus() const { return mLoginStatus; }
  bool runForTheFirstTime() const { return mRunForTheFirstTime; }
  void setRunForTheFirstTime(bool on) { mRunForTheFirstTime = on; }
  bool delayExit() const { return mDelayExit; }
  void setDelayExit(bool on) { mDelayExit = on; }
  bool delayedInitStarting() const { return mDelayedInitStarting; }
  void setDelayedInitStarting(bool on) { mDelayedInitStarting = on; }
  void setApplicationFont() {}
  QString getQXMergePath() const;
  // Made on first use, high resolution; the application owns it.
  QPrinter* printer();

  void addLogHandler(LogHandler* handler) { mLogHandlers.append(handler); }
  void removeLogHandler(LogHandler* handler) { mLogHandlers.removeAll(handler); }
  QList<LogHandler*> logHandlers() const { return mLogHandlers; }
  // Either value starts the console's output; true lets every type through.
  void useLog(bool allTypes);

  void addQuitOnLastWindowClosedPreventer();
  void removeQuitOnLastWindowClosedPreventer();

  Workspace* findWorkspaceFromVisibleWindow(QWidget* widget) const;
  Workspace* getActiveWorkspace() const;
  void saveOpenWorkspacesList();
  void logVersion();
  void configureLogFile();

  bool eventFilter(QObject* object, QEvent* event) override;

  static void AppMessageOutput(QtMsgType type, const QMessageLogContext& context, const QString& message);
  // Null for "none".
  static QString GlobalCharset();

 signals:
  void preferencesChanged();

 public slots:
  void handleLog(const Op::LogDesc& record);
  void close(const QVariant& data = QVariant());
  void minimizeWindow(const QVariant& data = QVariant());
  void maximizeWindow(const QVariant& data = QVariant());
  void bringAllToFront(const QVariant& data = QVariant());
  virtual void reopenApplication() {}
  virtual void openConnectionHandler(const Op::Configuration&) {}

 protected slots:
  virtual void delayedInit();

 protected:
  // Milliseconds since the context's scheduler last became idle; negative
  // when it never did.
  virtual qint64 idleMilliseconds(const Op::Context* context) const;
  // May block while the server is asked for its address.
  virtual WorkspaceScopeName scopeNameFor(const Op::Configuration& configuration) const;

 private slots:
  void onLoginStatusUpdate() {}
  void setAppletProxy();
  void checkWorkspaces();

 private:
  bool mQuitNow = false;
  int mQuitCode = 0;
  QDir mConfigDir;
  QList<LogHandler*> mLogHandlers;
  ConsoleLogHandler mConsole;
  QPointer<QWidget> mLastFocus;
  QString mLastClosedWorkspace;
  bool mRunForTheFirstTime = false;
  bool mDelayExit = false;
  QPixmap mAppIcon;
  QString mLoginStatus;
  QtMessageHandler mPreviousHandler = nullptr;
  bool mHandlerInstalled = false;
  int mQuitPreventers = 0;
  bool mDelayedInitStarting = false;
  std::unique_ptr<QPrinter> mPrinter;
};

}  // namespace Shell

#endif
