// One diff request from start to end: the handler (or the diff chooser)
// fills in the two sides; the context makes its diff agent, has it verify
// the sides and run the diff under a progress dialog, reports failures in
// message boxes, and opens the result: the external comparison
// application for two files, the folder diff window, or the reconcile
// dialog. It owns itself and its agent, and every road ends in
// contextDone(), which tells the done receiver, may offer to restart a
// folder diff, and deletes the context (the windows that took it call it
// when they close). GUI thread only.

#ifndef QX_DESKTOP_WINDOWS_DIFF_DIFFCONTEXT_H
#define QX_DESKTOP_WINDOWS_DIFF_DIFFCONTEXT_H

#include <QCoreApplication>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

// The stash comes first: the object headers hold guarded pointers to one.
#include "desktop/obj/stash.h"
// clang-format off
#include "desktop/agents/diffquery.h"
#include "desktop/core/util/ptr.h"
#include "desktop/core/util/stringid.h"
#include "desktop/windows/diff/diffwindows.h"
// clang-format on

class DiffAgent;

namespace Gui {
class ProgressDialog;
// "ApplicationSettings.xml:DontLeaveEncodingToMerge": on servers without
// unicode support, tell the merge tool "-C none".
extern const char* const USE_SYSTEM_ENCODING_IN_MERGE;
}  // namespace Gui
namespace Shell {
class Workspace;
}

class DiffContext : public QObject {
  Q_OBJECT

 public:
  // The window keys of the diff chooser and of the advanced reconcile
  // window.
  static const char SETTINGS_DIFFWINDOW[];
  static const char SETTINGS_RECONCILE_ADVANCED_WINDOW[];

  explicit DiffContext(Shell::Workspace* workspace = nullptr);
  ~DiffContext() override;
  DiffContext(const DiffContext&) = delete;
  DiffContext& operator=(const DiffContext&) = delete;

  // first and second are used by FILES_IDENTICAL only.
  static QString GetStatusString(Obj::Diff::StatusCode code, const QString& first = QString(),
                                 const QString& second = QString());
  // A warning box titled "<application> Diff"; nothing for an empty text.
  static void DisplayStatus(const QString& message);
  static bool AskRestartDiff();
  // Hands a "diff" of the queries to the command handlers.
  static void RestartDiff(Shell::Workspace* workspace, const QList<Ptr<Obj::DiffQuery>>& queries);

  // Null once the workspace has gone.
  Shell::Workspace* workspace() const;
  DiffAgent* agent() const { return mAgent; }
  Gui::ProgressDialog* progressDialog() const { return mProgressDialog; }
  DiffChooserWindow* diffDialog() const { return mDiffDialog; }

  // Makes the agent when the workspace has a store.
  void constructAgent();
  void startBranchDiff();
  void startStreamDiff();
  virtual void deleteProgressDialog();

  bool reconcileMode() const { return mReconcile; }
  void setReconcileMode(bool on) { mReconcile = on; }
  // Whether the diff's depot sides were printed for the external tool.
  bool printed() const { return mPrinted; }
  void setPrinted(bool on) { mPrinted = on; }
  bool preservesOrder() const { return mPreservesOrder; }
  void setPreservesOrder(bool on) { mPreservesOrder = on; }

  // The leading arguments of the merge tool for the agent's queries.
  QStringList qxvMergeArgs() const;

  // What is compared, left then right: objects or diff queries.
  QVector<Ptr<Obj::Object>> mObjects;
  StringID mCommand;
  bool mRestartWhenDone = false;
  bool mForceAdvanced = false;
  // Told with the final status code when the context ends.
  QObject* mDoneReceiver = nullptr;
  const char* mDoneMember = nullptr;
  // Verification codes whose message is not shown.
  QList<Obj::Diff::StatusCode> mQuietStatusCodes;
  // The agent's queries, copied after verification and after each run.
  QList<Ptr<Obj::DiffQuery>> mQueries;

 signals:
  void diffDone(Obj::Diff::StatusCode code);
  void folderDiffStarted(DiffFolderWindow* window);

 public slots:
  virtual void startVerification(bool flag);
  virtual void updateProgress(const QString& text);
  virtual void done();
  virtual void cancel();
  virtual void verificationDone();
  virtual void printsReady();
  void contextDone();
  void displayDiffDialog();
  void diffDialogDestroyed(QObject* dialog);
  void fileDiffDoneDelayed();

 protected:
  void fileDiffDone();
  // False when nothing was started; a message was shown then.
  bool launchFileDiff();
  // Whether a window took the agent's rows.
  bool launchFolderDiff();
  bool launchReconcileDiff();
  void createProgressDialog();
  void startProgressDialog();
  void displayStatus(const QString& message);
  bool localFilesIdentical() const;
  // The agent goes (later); the rows go with it unless a window took them.
  void dropAgent();
  // Ends the context, unless a chooser is left to try again.
  void endUnlessChooser();
  void showDiffDialogAgain();

 private:
  QPointer<Shell::Workspace> mWorkspace;
  DiffAgent* mAgent = nullptr;
  QPointer<DiffChooserWindow> mDiffDialog;
  Gui::ProgressDialog* mProgressDialog = nullptr;
  bool mReconcile = false;
  bool mPrinted = false;
  bool mPreservesOrder = false;
  bool mEnding = false;
};

#endif
