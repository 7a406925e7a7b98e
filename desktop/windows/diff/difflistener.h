// One server command of a diff ("diff", "diff2" or "reconcile" as a
// preview): built from the comparison's scope, paths and names, scheduled
// on a connection, and its output handed to the diff agent with the panes
// it fills. Serves one command and deletes itself once the command has
// ended; when run() schedules nothing it stays with its creator. The agent
// is not owned; once it is gone the command's answers are dropped. GUI
// thread only.

#ifndef QX_DESKTOP_WINDOWS_DIFF_DIFFLISTENER_H
#define QX_DESKTOP_WINDOWS_DIFF_DIFFLISTENER_H

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "desktop/agents/diffquery.h"
#include "desktop/op/context.h"
#include "desktop/op/enumstrings.h"
#include "desktop/op/message.h"
#include "desktop/op/operation.h"
#include "desktop/op/tagdict.h"

class DiffAgent;

class DiffListener : public QObject {
  Q_OBJECT
 public:
  DiffListener(DiffAgent* agent, Obj::Diff::DiffScope scope, int leftPane, int rightPane, int localPane);

  void setBranchName(const QString& name) { branchName = name; }
  void setStreamName(const QString& name) { streamName = name; }
  void appendPath(const QString& path) { paths << path; }

  // False when the combination has no command; nothing was scheduled then.
  bool run(Op::Context* context, Obj::Diff::DiffType type, Op::LimitType limit, bool reconcile);

  // The command for the comparison, or null when it has none.
  static Op::Operation* BuildOperation(Obj::Diff::DiffScope scope, const Op::Context* context,
                                       Obj::Diff::DiffType type, Op::LimitType limit, const QStringList& paths,
                                       const QString& branch, const QString& stream, bool reconcile);

  const int leftPane;
  const int rightPane;
  const int localPane;
  const Obj::Diff::DiffScope scope;
  const Obj::Diff::DiffType diffType;
  QString errorText;

 public slots:
  void start(const Op::Operation& operation);
  void message(const Op::Operation& operation, const Op::Message& message);
  void text(const Op::Operation& operation, const QString& line);
  void taggedData(const Op::Operation& operation, const Op::TagDict& record);
  void done(const Op::Operation& operation);

 private:
  bool cancelled() const;

  // A request ended while its command was queued frees the agent first.
  QPointer<DiffAgent> agent;
  QStringList paths;
  QString branchName;
  QString streamName;
};

#endif
