// Runs "protects" once on a context (the lines that apply to its user) and
// reports the central settings file's line: the row whose host is exactly
// "centralsettings" and that excludes nothing, with the highest line
// number (the first of equal ones). A failed query ends like an empty one;
// a query the context drops (shut down) reports nothing. A QObject child
// of whoever made it. GUI thread only.

#ifndef QX_DESKTOP_APPLETS_QXPROTECTSREADER_H
#define QX_DESKTOP_APPLETS_QXPROTECTSREADER_H

#include <QObject>
#include <QString>

#include "desktop/op/tagdict.h"

namespace Op {
class Context;
class Operation;
}  // namespace Op

class QXProtectsReader : public QObject {
  Q_OBJECT
 public:
  // Schedules the query on context at once.
  QXProtectsReader(QObject* parent, Op::Context* context);

 signals:
  // A null path and -1 when no row counted.
  void done(const QString& centralSettingsPath, int line);

 private:
  void onTaggedData(const Op::Operation& operation, const Op::TagDict& row);
  void onDone(const Op::Operation& operation);

  QString centralSettingsPath;
  int line = -1;
};

#endif
