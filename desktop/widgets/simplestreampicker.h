// A small modal window that shows the connection's streams as a tree and
// reports the one picked with OK; for callers that have no application
// workspace to open the full spec picker on. Lives for one exec(). GUI
// thread only.

#ifndef QX_DESKTOP_WIDGETS_SIMPLESTREAMPICKER_H
#define QX_DESKTOP_WIDGETS_SIMPLESTREAMPICKER_H

#include <QDialog>

#include "desktop/core/util/ptr.h"
#include "desktop/obj/stream.h"

namespace Obj {
class Stash;
class StreamHierarchyModel;
}  // namespace Obj
namespace Shell {
class StreamSpecView;
}

class SimpleStreamPicker : public QDialog {
  Q_OBJECT
 public:
  SimpleStreamPicker(Obj::Stash* stash, QWidget* parent);

  Shell::StreamSpecView* view() const { return streamView; }

 signals:
  void selectedStream(Ptr<Obj::Stream> stream);

 private slots:
  void streamPicked();

 private:
  Obj::StreamHierarchyModel* streamModel = nullptr;
  Shell::StreamSpecView* streamView = nullptr;
};

#endif
