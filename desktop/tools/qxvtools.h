// The runner of the user's custom tools, one per process: it owns the tool
// list of "customtools.xml", builds the tools menu and the context-menu
// entries from it, and runs a tool when its action fires. A run fills the
// tool's argument template from the active workspace's connection and from
// a snapshot of the selection taken when the menu was built, and starts the
// program once for every selected item or once for all of them, straight
// from an argument vector (never through a shell), with the connection in
// its environment and its output in a console or drained.
//
// The template is split into words, and double quotes group them, before
// anything is filled in: a name, a path or a value of the connection always
// stays inside the one argument it was put in, whatever characters it holds.
// GUI thread only.

#ifndef QX_DESKTOP_TOOLS_QXVTOOLS_H
#define QX_DESKTOP_TOOLS_QXVTOOLS_H

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include "desktop/core/util/ptr.h"
#include "desktop/definitions/customtooldef.h"
#include "desktop/gui/responder.h"
#include "desktop/obj/object.h"

class CustomToolModel;
class QAction;
class QMenu;
class QWidget;
class ToolsConsole;

namespace Obj {
class Agent;
class File;
class Stash;
// A selection of model objects, as a window hands it to the runner.
typedef QVector<Ptr<Object>> ObjectVector;
}  // namespace Obj

namespace Shell {
class Workspace;
}

class QXVTools : public QObject, public Responder {
  Q_OBJECT

 public:
  // The values a template's $-codes stand for.
  struct DollarValues {
    QString user;
    QString client;
    QString port;
    QString root;
    QString answer;  // $D: the prompt's text, empty when none was accepted
  };

  static QXVTools* Instance();
  ~QXVTools() override;

  // Loads the list; the menu is filled when it is about to show.
  void init(QMenu* toolsMenu);
  void restoreSettings();
  void saveSettings();
  // A model over a copy of the list; the caller owns it.
  CustomToolModel* model(QWidget* parent);
  // The entries the runner owns.
  const QList<DefinitionElement*>& tools() const { return toolList; }
  // Takes the entries: for the editor of the list (and tests).
  void setTools(const QList<DefinitionElement*>& entries);

  // Tools menus: everything after the "customize" action is the tools'.
  void loadToolsMenu(QMenu* menu);
  void loadToolsFolder(QMenu* menu, CustomToolFolder* folder);
  // The context-menu entries of a folder's suitable tools; parent owns them.
  QList<QAction*> folderActionList(CustomToolFolder* folder, QObject* parent = nullptr);
  bool itemEnabled(const CustomToolDef* tool) const;

  // The snapshot of the current selection (and the view it came from).
  void GetSelectedObjects();
  void GetOpenedFiles(Obj::Stash* stash);

  // The template language.
  static int FindDollarArg(const QString& text, int from);
  static int FindPercentArg(const QString& text, int from);
  static QString ReplaceDollarArg(const QString& text, int position, const QString& value);
  // Fills the $-codes of one template word and undoes its escapes; the
  // values go in as they are.
  static QString FillWord(const QString& word, const DollarValues& values);
  // Joins the words between double quotes into single arguments and drops
  // empty words and a group left open.
  static QStringList concatQuotedArgs(const QStringList& words);
  // The arguments of one run: the words of left, the items (each one
  // argument, never regrouped or filled), the words of right, the words the
  // user typed into the prompt (not filled), and a last argument (when not
  // null); quotes group the template's and the typed words.
  static QStringList BuildArguments(const QString& left, const QStringList& items, const QString& right,
                                    const QString& typed, const QString& last, const DollarValues& values);

  // The state of the last run, for tests and the folder-diff window.
  QProcess* currentProcess() const { return toolProcess; }
  QString lastArguments() const { return expandedArguments; }
  const QStringList& selectedLocalPaths() const { return localPaths; }
  const QStringList& selectedDepotPaths() const { return depotPaths; }

  void customizeAction(const StringID& command, QAction* action) override;

 signals:
  void signalOpenedFinished();
  void getCurrentSelection(Obj::ObjectVector* objects);

 public slots:
  void customizeActionList(QWidget* widget, QList<QAction*>& actions);
  void executeTool(QVariant definition);
  void agentDone(bool success, const Obj::Agent& agent);
  void onGotAnOpenedFile();
  void onOpenedFinished();
  void onAboutToShow();
  virtual void setPromptText(const QString& text);
  void readFromStdout();
  void readFromStderr();
  void processFinished(int exitCode, QProcess::ExitStatus exitStatus);

 private slots:
  void executeToolContinue();
  void processStateChanged(QProcess::ProcessState state);
  void processError(QProcess::ProcessError error);
  void consoleDestroyed();

 private:
  // A run of a tool with refresh: its workspace and the objects of its
  // snapshot, until its process ends.
  struct RefreshEntry {
    QPointer<Shell::Workspace> workspace;
    Obj::ObjectVector objects;
    QVector<Ptr<Obj::File>> openedFiles;
  };

  QXVTools();

  QAction* makeToolAction(const CustomToolDef* tool, QObject* parent);
  QMenu* makeFolderMenu(QMenu* parentMenu, CustomToolFolder* folder);
  void appendContextActions(const QList<DefinitionElement*>& entries, QWidget* owner, QList<QAction*>& actions);

  // The list of a per-entry code, or null.
  QStringList* nameListFor(QChar code);
  int InsertAllSelectedFilesIntoArgs(QString& arguments, QStringList& argumentList, int position, bool opened,
                                     bool depot, Obj::Stash* stash);
  int InsertAllSelectedObjecstIntoArgs(QString& arguments, QStringList& argumentList, int position);
  void ExecOnceForEachFile(int codePosition, QString command, QString arguments, QChar code, QString initDir,
                           bool commandEmpty, bool console, bool closeOnExit, bool refresh, bool ignoreQXConfig,
                           QString port, QString client, QString user, QString charset, QString rootPath,
                           QString toolName, Obj::Stash* stash);
  void spawnProcess(const QString& title, const QString& program, const QStringList& arguments, QString startIn,
                    const QString& port, const QString& client, const QString& user, const QString& charset,
                    bool console, bool closeOnExit, bool refresh, bool ignoreQXConfig);
  // The desktop opens the local file.
  void openWithDesktop(QString text);
  void log(const QString& text);
  // Over the active window, after the signal that asked for it returned.
  void showProcessError(const QString& text);
  void clearRunObjects();

  QList<DefinitionElement*> toolList;
  const bool ownsTools = true;
  CustomToolDef currentTool;
  QString effectiveCommand;
  QString promptAnswer;
  bool promptAnswered = false;
  QString expandedArguments;
  bool closeOnExit = false;
  DollarValues dollarValues;

  QStringList branchNames;
  QStringList labelNames;
  QStringList jobNames;
  QStringList streamNames;
  QStringList clientNames;
  QStringList userNames;
  QStringList pendingChangeNames;
  QStringList submittedChangeNames;
  QStringList changeNames;
  QStringList depotPaths;
  QStringList localPaths;
  QStringList openedPaths;
  bool fromDepotTree = false;
  bool fromWorkspaceTree = false;
  bool directorySelected = false;
  QStringList* currentObjectList = nullptr;

  Obj::ObjectVector selectedObjects;
  // The objects the snapshot was taken from, kept for a refresh run.
  Obj::ObjectVector snapshotObjects;
  QVector<Ptr<Obj::File>> openedFiles;
  Obj::ObjectVector openedFetchObjects;
  int pendingOpenedCount = 0;
  bool openedFilesReady = true;

  QPointer<Shell::Workspace> activeWorkspace;
  QPointer<QProcess> toolProcess;
  // The console of the newest run, held as a QObject: its destroyed signal
  // comes while it is no console any more.
  QPointer<QObject> consoleWindow;
  // Keyed by the process object, which outlives the end of the process.
  QHash<QProcess*, RefreshEntry> refreshTable;
};

#endif
