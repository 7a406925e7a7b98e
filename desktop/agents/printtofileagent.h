// Prints one depot file revision into a file of the engine's private
// temporary folder and reports the file's path. A revision fixed by number
// prints to a name made of the server, the file and the revision, and a
// file already there is reused without a command. The print first goes to
// a name of its own beside that one and takes the name only when whole.
// Single shot: the agency deletes it after done; the file belongs to the
// engine's registry of temporary files. GUI thread only.

#ifndef QX_DESKTOP_AGENTS_PRINTTOFILEAGENT_H
#define QX_DESKTOP_AGENTS_PRINTTOFILEAGENT_H

#include <QString>

#include "desktop/obj/agent.h"
#include "desktop/op/message.h"
#include "desktop/op/operation.h"
#include "desktop/op/qxpath.h"

namespace Obj {

class PrintToFileAgent : public AgentSingleShot {
  Q_OBJECT
 public:
  explicit PrintToFileAgent(Agency* agency);
  ~PrintToFileAgent() override;

  // Only the last call counts; the output path is known right after it.
  void addPathArgument(const Op::QXPath& path);
  void setClearsWritePerm(bool on) { mClearsWritePerm = on; }
  bool clearsWritePerm() const { return mClearsWritePerm; }
  QString getPath() const { return mOutputPath; }
  QString getDepotPath() const { return mDepotPath; }
  QString getInputPath() const { return mInputPath.unescapedPath(); }
  bool isPrinting() const { return mPrinting; }

  void run();
  // Takes every write bit off the output file when it exists.
  void clearWritePerm();

  // The file a print of the path on the connection goes to; null when no
  // safe name can be made.
  static QString CreateOutputFile(const Op::QXPath& path, Op::Context* context);

 signals:
  // Empty when the print failed.
  void filePath(const QString& path);

 private slots:
  void printMessage(const Op::Operation& op, const Op::Message& msg);
  void printDone(const Op::Operation& op);

 private:
  void discardPartial();

  bool mPrinting = false;
  bool mFailed = false;
  bool mClearsWritePerm = false;
  Op::QXPath mInputPath;
  QString mDepotPath;
  QString mOutputPath;
  // Where the running print writes, beside the output path.
  QString mPartialPath;
};

}  // namespace Obj

#endif
