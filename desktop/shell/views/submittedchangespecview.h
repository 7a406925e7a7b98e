// The shell's list of submitted changes: a jobs column that the jobs
// feature or the workspace's setting switches off for the life of the view,
// the change commands run against the list's path filter (a change filtered
// to one file becomes that file's revision in it, waiting for the change's
// file list when it is not fetched yet), and a change dropped on another
// diffs the two. GUI thread only.

#ifndef QX_DESKTOP_SHELL_VIEWS_SUBMITTEDCHANGESPECVIEW_H
#define QX_DESKTOP_SHELL_VIEWS_SUBMITTEDCHANGESPECVIEW_H

#include <QVector>

#include "desktop/core/util/ptr.h"
#include "desktop/core/util/stringid.h"
#include "desktop/obj/change.h"
#include "desktop/obj/stash.h"
#include "desktop/op/qxpath.h"
#include "desktop/shell/views/speclistview.h"

namespace Obj {
class ChangeListModel;
}

namespace Gui {
// Per connection: 1 switches the jobs column off, 0 shows it with the jobs
// worked out, anything else (-1 unset) shows it without computing them.
extern const char* const DISABLE_JOBS_COLUMN;
}  // namespace Gui

namespace Shell {

class SubmittedChangeSpecView : public SpecListView {
  Q_OBJECT
 public:
  explicit SubmittedChangeSpecView(QWidget* parent = nullptr);
  ~SubmittedChangeSpecView() override;

  void setModel(QAbstractItemModel* model) override;
  void configureColumns(const QStringList& columns, PreferenceHeaderView::ColumnsTreatment treatment) override;
  // Whether the jobs column is off; switching it off is for good.
  bool checkJobsDisabled();
  Op::QXPath pathFilter() const;
  // The revisions of the filtered file in the changes, lower revision
  // first; c2 may be null.
  QVector<Ptr<Obj::Object>> convertChangesToRevs(const Ptr<Obj::Change>& c1, const Ptr<Obj::Change>& c2);
  bool launchChangeCommand(const QVector<Ptr<Obj::Object>>& changes, const StringID& command, const QVariant& data);
  bool handleCommand(const StringID& command, const QVariant& data) override;

 protected:
  void dropEvent(QDropEvent* event) override;

 protected slots:
  void changeUpdated(Obj::Object* change) override;
  void sectionVisibilityChanged(int logicalIndex, bool visible);
  virtual void handleListUpdated();
  void onPrefsChanged();

 private:
  Obj::ChangeListModel* changeModel() const;
  int jobsSetting() const;
  bool jobsColumnShown() const;
  bool runCommand(const StringID& command, const QVector<Ptr<Obj::Object>>& objects, const QVariant& data);
  // Waits for the changes' file lists before the command runs.
  void waitFor(const Ptr<Obj::Change>& c1, const Ptr<Obj::Change>& c2, const StringID& command);

  Ptr<Obj::Change> waitingFirst;
  Ptr<Obj::Change> waitingSecond;
  int awaited = 0;
  StringID waitingCommand;
};

}  // namespace Shell

#endif
