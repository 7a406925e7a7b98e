// Reads the branch view that a stream implies, onto its parent or onto a
// named other stream, without creating anything: "branch -o -F" for a
// placeholder branch name, keeping the spec's view lines in the order of
// their numbers and splitting each at the start of its last side. Not
// single-shot; its user keeps it and deletes it. GUI thread only.

#ifndef QX_DESKTOP_AGENTS_STREAMBRANCHVIEWAGENT_H
#define QX_DESKTOP_AGENTS_STREAMBRANCHVIEWAGENT_H

#include <QString>
#include <QStringList>

#include "desktop/obj/agent.h"
#include "desktop/op/message.h"
#include "desktop/op/operation.h"
#include "desktop/op/tagdict.h"

namespace Obj {

class StreamBranchViewAgent : public Agent {
  Q_OBJECT
 public:
  explicit StreamBranchViewAgent(Agency* agency);

  void setStreamName(const QString& stream);
  void setStreamNames(const QString& stream, const QString& parent);
  void run();

  QStringList map() const { return mView; }
  QStringList left() const;
  QStringList right() const;
  // Where a line's last side starts; -1 for a line of one side.
  static int SplitPoint(const QString& line);

  void dumpTaggedData(const Op::TagDict& row) const;

 signals:
  void done(bool success);

 private slots:
  void readBranchViewTaggedData(const Op::Operation& operation, const Op::TagDict& row);
  void processMessage(const Op::Operation& operation, const Op::Message& message);
  void processDone(const Op::Operation& operation);

 private:
  QString mStream;
  QString mParent;
  QStringList mView;
};

}  // namespace Obj

#endif
