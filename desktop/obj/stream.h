// A stream of the server, named by its stream path (//depot/name): its
// nickname, type, parent, options and view, how firm it is against its
// parent, and the depot path a logical path maps to through its view. A
// successful refresh refreshes the workspace bound to it and then walks up
// the known parents, never asking twice for one stream in one walk. Also
// the five stream types with their display words and order. GUI thread
// only.

#ifndef QX_DESKTOP_OBJ_STREAM_H
#define QX_DESKTOP_OBJ_STREAM_H

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

#include "desktop/obj/form.h"

namespace Op {
class Map;
}

namespace Obj {

class Directory;

const QString& st_Mainline();
const QString& st_Development();
const QString& st_Release();
const QString& st_Virtual();
const QString& st_Task();
// The five type words in their order; one list for the process.
const QStringList& StreamTypeList();
// 1 mainline, 2 release, 3 development and task, 0 any other word.
int StreamTypeToChildFirmness(const QString& type);
// Words outside the tables come back unchanged.
QString StreamTypeTR(const QString& type);
QString StreamTypeUNTR(const QString& display);

class Stream : public Form {
  Q_OBJECT
  Q_PROPERTY(QString streamType READ streamType)
  Q_PROPERTY(QString parentName READ parentName)
  Q_PROPERTY(bool mainline READ isMainline)
  Q_PROPERTY(QString nickname READ nickname)
  Q_PROPERTY(QString parentNickname READ parentNickname)
  Q_PROPERTY(QString options READ options)
  Q_PROPERTY(QString depotName READ depotName)
  Q_PROPERTY(bool firmerThanParent READ isFirmerThanParent)
  Q_PROPERTY(bool changeFlowsToParent READ changeFlowsToParent)
  Q_PROPERTY(bool changeFlowsFromParent READ changeFlowsFromParent)

 public:
  // The view map takes the connection's Unicode mode.
  Stream(Stash* stash, const QString& path);
  Stream(Stash* stash, bool unicode, const QString& path);
  ~Stream() override;

  QString nickname() const;
  QString owner() const override;
  QString description() const override;
  QString streamType() const;
  void setStreamType(const QString& type);
  QString parentName() const;
  QString baseParentName() const;
  void setBaseParentName(const QString& name);
  QString options() const;
  QStringList paths() const;
  QStringList remapped() const;
  QStringList ignored() const;

  bool isMainline() const;
  bool isVirtual() const;
  bool isTask() const;
  bool isFirmerThanParent() const;
  bool isLocked() const;
  bool canAllSubmit() const;
  bool changeFlowsToParent() const;
  bool changeFlowsFromParent() const;
  bool hasSharePath() const;
  bool isSandboxMirror() const;

  // Whole words of "Options": "locked" is not found in "unlocked".
  bool hasOption(const QString& option) const;
  static QList<Ptr<Stream>> HasOptions(const QString& option, const QList<Ptr<Stream>>& streams);

  QString depotName() const;
  QString streamDirectoryName() const;
  // "nickname (//depot/name)".
  QString displayName() const;
  QString parentNickname() const;
  // The path in brackets of a display name; null without "//".
  static QString StreamFromDisplayName(const QString& displayName);
  // The display name from its second blank-separated section on.
  static QString NicknameFromDisplayName(const QString& displayName);

  // Null for no parent or "none"; made, not yet valid, when the stream
  // list does not hold it.
  virtual Ptr<Stream> parentStream() const;
  Ptr<Directory> streamDirectory() const;
  // Empty when the view does not map the path.
  QString mappedDepotPathFromLogicalPath(const QString& logicalPath) const;
  // A virtual stream takes its nearest non-virtual ancestor's class; the
  // walk stops at a stream it has seen.
  int firmness() const;

  void unsetWorkflowInfo() { fromParentHint = toParentHint = 0; }
  int workflowFromParent() const { return fromParentHint; }
  int workflowToParent() const { return toParentHint; }

  QList<QByteArray> propertyNames() const override;
  QVariant readQueryProperty(const char* name) const override;
  void markValid(bool valid) override;

 public slots:
  void workInfoToParent(bool on) { toParentHint = on ? 1 : 2; }
  void workInfoFromParent(bool on) { fromParentHint = on ? 1 : 2; }

 private:
  std::unique_ptr<Op::Map> viewMap;
  int fromParentHint = 0;
  int toParentHint = 0;
  mutable QString depotNameCache;
  mutable QString directoryNameCache;
  // The keys of the streams already refreshed in the walk that asked for
  // this stream's refresh.
  QSet<QString> refreshWalk;
};

}  // namespace Obj

#endif
