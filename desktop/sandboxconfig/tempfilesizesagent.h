// Counts the files and bytes of depot paths on the central server with one
// "sizes -s" over all of them, reporting the running totals as the records
// arrive; a central server that stops answering makes the count unknown
// within the wizard's wait limit (serverwatch.h). Runs once; lives on the central workspace's store (its agency)
// and is held through shared pointers by the pages that show it. GUI thread
// only; the command runs on the operations engine.

#ifndef QX_DESKTOP_SANDBOXCONFIG_TEMPFILESIZESAGENT_H
#define QX_DESKTOP_SANDBOXCONFIG_TEMPFILESIZESAGENT_H

#include <QPointer>
#include <QSet>
#include <QString>
#include <QtGlobal>

#include "desktop/obj/agent.h"
#include "desktop/op/qxpath.h"
#include "desktop/op/tagdict.h"

namespace Obj {
class Agency;
}
class ServerWatch;

class TempFileSizesAgent : public Obj::Agent {
  Q_OBJECT
 public:
  enum ESummaryType { st_Unknown = 0, st_Calculating = 1, st_Done = 2 };
  Q_ENUM(ESummaryType)

  explicit TempFileSizesAgent(Obj::Agency* agency);

  void addPathArgument(const Op::QXPath& path);
  // Without paths it is done at once and says nothing.
  void run();

  // st_Unknown also after the command failed.
  ESummaryType state() const { return mState; }
  // Why the count is unknown when the central server stopped answering.
  QString failureText() const { return mFailure; }
  quint32 fileCount() const { return mFileCountSoFar; }
  qint64 size() const { return mSizeSoFar; }
  // The command line run arguments would give, "sizes -s path ...".
  QStringList arguments() const;
  // Whether the count found files under the path (unescaped, as added);
  // true while the count is not done, so nothing is dropped on a guess.
  bool holdsFiles(const Op::QXPath& path) const;

 signals:
  void summary(TempFileSizesAgent::ESummaryType type, quint32 mFileCountSoFar, qint64 mSizeSoFar);

 private slots:
  void processTaggedData(const Op::Operation& operation, const Op::TagDict& record);
  void processMessage(const Op::Operation& operation, const Op::Message& message);
  void processDone(const Op::Operation& operation);

 private:
  static QString argument(const Op::QXPath& path);
  // The central server did not answer within the wizard's wait limit.
  void serverSilent(const QString& text);

  Op::QXPathList mPaths;
  // The paths of the records that counted files, as given to the command.
  QSet<QString> mPathsWithFiles;
  ESummaryType mState = st_Unknown;
  bool failed = false;
  quint32 mFileCountSoFar = 0;
  qint64 mSizeSoFar = 0;
  QString mFailure;
  ServerWatch* watch;
  QPointer<Op::Operation> running;
};

#endif
