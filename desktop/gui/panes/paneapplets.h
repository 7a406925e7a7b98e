// The hook through which detail panes replace their fields by applet views.
// A pane asks the installed factory for an applet of one object or of a
// spec form when the connection's central settings file names an entry
// point for it; with no factory installed (qxsandbox-config, which carries
// no web engine) every pane keeps its own fields. The factory is not owned
// and must outlive the panes made while it is installed; the applets it
// makes are owned by the pane they are made for. GUI thread only.

#ifndef QX_DESKTOP_GUI_PANES_PANEAPPLETS_H
#define QX_DESKTOP_GUI_PANES_PANEAPPLETS_H

#include <QString>
#include <QWidget>

#include "desktop/core/util/ptr.h"
#include "desktop/gui/formwidget.h"
#include "desktop/obj/object.h"
#include "desktop/obj/objecttype.h"

namespace Shell {
class Workspace;
}

namespace Gui {

// An applet view of one object of a type, loaded from an entry point.
class PaneObjectApplet : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  virtual void init() = 0;
  // With a non-null object and validate set, the object is validated
  // before it is shown; a null object clears the view.
  virtual void setObject(Ptr<Obj::Object> object, bool validate) = 0;
};

// An applet view of a spec form, with a second, selected object beside it.
class PaneFormApplet : public QWidget, public FormWidgetBase {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  virtual void setSelectedItem(Ptr<Obj::Object> object) = 0;
};

class PaneAppletFactory {
 public:
  virtual ~PaneAppletFactory() = default;
  virtual PaneObjectApplet* createObjectApplet(QWidget* parent, Shell::Workspace* workspace,
                                               const QString& entryPoint, Obj::ObjectType type) = 0;
  virtual PaneFormApplet* createFormApplet(QWidget* parent, Shell::Workspace* workspace,
                                           const QString& entryPoint) = 0;

  // Null uninstalls.
  static void Install(PaneAppletFactory* factory);
  static PaneAppletFactory* Installed();
};

// The type's name before translation (Branch Mapping, Folder ...), which
// keys that scripts and settings test are made of; "" for a type without
// one.
const char* UntranslatedTypeName(Obj::ObjectType type);

// "qxv_detailspane_" and the type's name in lower case with blanks as "_".
// The name is the untranslated one, so an applet is found whatever the
// language: "qxv_detailspane_revision", "qxv_detailspane_file",
// "qxv_detailspane_submitted_changelist".
QString DetailsPaneEntryPoint(Obj::ObjectType type);
// The folder history pane's fixed name.
QString FolderHistoryEntryPoint();

}  // namespace Gui

#endif
