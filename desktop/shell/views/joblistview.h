// The jobs attached to one change, as the change's jobs pane shows them:
// removing the selected jobs goes to the command handlers together with the
// change, a job is not deleted from here, and the status values a fix may
// set come from the server's job spec. The pane sets changelist whenever it
// shows another change. GUI thread only.

#ifndef QX_DESKTOP_SHELL_VIEWS_JOBLISTVIEW_H
#define QX_DESKTOP_SHELL_VIEWS_JOBLISTVIEW_H

#include <QString>
#include <QStringList>

#include "desktop/core/util/ptr.h"
#include "desktop/obj/changelist.h"
#include "desktop/obj/stash.h"
#include "desktop/shell/views/speclistview.h"

class JobListView : public Shell::SpecListView {
  Q_OBJECT
 public:
  explicit JobListView(QWidget* parent = nullptr);

  bool handleCommand(const StringID& command, const QVariant& data) override;
  void customizeAction(const StringID& command, QAction* action) override;

  // The Status field's values with "same" last; defaultStatus becomes the
  // status a fix gives (from the preset, else "closed"), untouched when
  // the spec has no values.
  QStringList jobStatusOptions(QString& defaultStatus);

  // The change the jobs belong to; null until the pane shows one.
  Ptr<Obj::Changelist> changelist;

 private:
  QVector<Ptr<Obj::Object>> jobsAndChange();
};

#endif
