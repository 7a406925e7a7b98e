// The base of every detail pane: a page of the detail tabs that shows one
// aspect of the object selected in the list beside it. Its life cycle is
// construct, init (which builds the widgets once), then any number of
// object and filter changes; an object or filter it already holds changes
// nothing, and a subclass does no work while hidden or not visible, since
// a show or un-hiding catches up. Also the bits that name the panes and the
// text row of the panes' lists. Widgets are owned by the pane, the object
// is held counted, the workspace is not owned. GUI thread only.

#ifndef QX_DESKTOP_GUI_PANES_REVPANE_H
#define QX_DESKTOP_GUI_PANES_REVPANE_H

#include <QModelIndex>
#include <QString>
#include <QWidget>

#include "desktop/core/util/ptr.h"
#include "desktop/gui/views/objecttreeitems.h"
#include "desktop/obj/object.h"
#include "desktop/obj/objecttype.h"
#include "desktop/obj/stash.h"

class QLabel;
class QTabWidget;

namespace Shell {
class Workspace;
}

// One bit per pane class.
enum TabType : quint32 {
  FileDetailsTab = 1,
  RevDetailsTab = 2,
  CheckedOutByTab = 4,
  FilePreviewTab = 8,
  RevIntegTab = 16,
  RevLabelsTab = 32,
  FolderFilesTab = 64,
  DiffLegendTab = 128,
  FormDetailsTab = 256,
  JobsRevTab = 512,
  SubmittedDetailsTab = 1024,
  FolderDetailsTab = 2048
};

class RevPane : public QWidget {
  Q_OBJECT
 public:
  explicit RevPane(QWidget* parent);
  ~RevPane() override;

  // The object name and the tab title of the pane of a bit; empty for a
  // value that is not one bit of the table.
  static QString TabObjectName(TabType tab);
  static QString TabTitle(TabType tab);

  // Keeps both, then builds the widgets.
  void init(Shell::Workspace* workspace, Obj::ObjectType type);
  Ptr<Obj::Object> getObject() const { return mObject; }
  QString filter() const { return mFilter; }
  bool isMarkedHidden() const { return mHidden; }

 public slots:
  virtual void clearAll() {}
  virtual void useStatusWidget() {}
  void handleObjectChanged(Obj::Object* object);
  void handleFilterChanged(const QString& filter);
  void markAsHidden(bool hidden);
  // The applet switch of the panes that have one; the base has none.
  virtual void showControls() {}

 signals:
  // A row picked inside the pane, with the pane's own bit.
  void selectionChanged(TabType tab, const QModelIndex& index);

 protected:
  virtual void createUI() {}
  virtual void handleObjectUpdate() {}
  virtual void handleFilterUpdate() {}
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

  // The first entry point of the applet name, or empty when the pane keeps
  // its fields: no settings file, none named or no applet factory. While
  // the file is not loaded it answers empty and runs showControls again
  // once the file has loaded.
  QString appletEntryPoint(const QString& name);
  // The rich text of a change link: an anchor whose target and text are
  // both the number.
  static QString ChangeLink(const QString& number);
  // Text selectable by mouse, links usable by mouse and keyboard.
  static void MakeLinkLabel(QLabel* label);
  // Runs the open-spec command on the submitted change of that number,
  // or on a null object when the store has none.
  void openChange(const QString& number);
  // Whether handleObjectUpdate may fetch and fill widgets now.
  bool isShowing() const { return !mHidden && isVisible(); }

  QTabWidget* mTabWidget = nullptr;
  bool mHidden = false;
  bool mUpdateOnShow = true;
  QString mFilter;
  Shell::Workspace* mWorkspace = nullptr;
  Ptr<Obj::Object> mObject;
  Obj::ObjectType mObjectType = Obj::UNKNOWN;
};

Q_DECLARE_METATYPE(TabType)

namespace Gui {

// "ApplicationSettings.xml:ShowItemCounts": whether tab titles count their
// entries. Read with ShowItemCounts (default false).
extern const char* const SHOW_ITEM_COUNTS;
bool ShowItemCounts();

// A text row that the panes' lists sort among the files, not above them.
class FileText : public Text {
 public:
  using Text::Text;
  int sortPriority() const override { return 40; }
};

}  // namespace Gui

#endif
