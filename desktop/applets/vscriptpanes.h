// The applet panes of the detail views: an applet about one object (a file
// or a revision) and one about a spec form, each loaded from its entry point
// and filled by its applet view, and the factory through which the detail
// panes make them (installed by Applets::Install). Each pane hands its
// object or form to the page at once, has it refreshed from the server, and
// hands it over again when the refresh arrives; a newer object drops the
// older one's pending refresh. GUI thread only.

#ifndef QX_DESKTOP_APPLETS_VSCRIPTPANES_H
#define QX_DESKTOP_APPLETS_VSCRIPTPANES_H

#include <QMetaObject>
#include <QString>

#include "desktop/applets/vscriptwidget.h"
#include "desktop/core/util/ptr.h"
#include "desktop/gui/panes/paneapplets.h"
#include "desktop/obj/form.h"
#include "desktop/obj/object.h"
#include "desktop/obj/objecttype.h"

namespace Obj {
class Stash;
}

class VScriptObjectWidget : public Gui::PaneObjectApplet {
  Q_OBJECT
 public:
  VScriptObjectWidget(QWidget* parent, Shell::Workspace* workspace, const QString& entryPoint,
                      Obj::ObjectType type);
  ~VScriptObjectWidget() override;

  // Builds the view and starts loading the applet.
  void init() override;
  void setObject(Ptr<Obj::Object> object, bool validate) override;
  virtual Ptr<Obj::Object> getObject() { return mObject; }
  Obj::ObjectType objectType() const { return mType; }
  VScriptWidget* view() const { return mView; }

 protected slots:
  void handleUpdate();

 private:
  void validateObject();
  void disconnectUpdate();

  VScriptWidget* mView;
  Shell::Workspace* const mWorkspace;
  Ptr<Obj::Object> mObject;
  QMetaObject::Connection mUpdate;
  const Obj::ObjectType mType;
};

class VScriptFormWidget : public Gui::PaneFormApplet {
  Q_OBJECT
 public:
  VScriptFormWidget(QWidget* parent, Shell::Workspace* workspace, const QString& entryPoint);
  ~VScriptFormWidget() override;

  void setForm(Ptr<Obj::Form> form, bool validate) override;
  Ptr<Obj::Form> getForm() override { return mForm; }
  // Without a form description for the type nothing is built, for good.
  void init(Obj::Stash* stash, Obj::ObjectType type) override;
  void setSelectedItem(Ptr<Obj::Object> object) override;
  VScriptWidget* view() const { return mView; }

 protected slots:
  void handleUpdate();

 private:
  void validateForm();
  void disconnectUpdate();
  // Null until init has built the view.
  StrongBox* jsApi() const;

  VScriptWidget* mView;
  Shell::Workspace* const mWorkspace;
  Ptr<Obj::Form> mForm;
  QMetaObject::Connection mUpdate;
  bool mBuilt = false;
};

namespace Applets {

class PaneFactory : public Gui::PaneAppletFactory {
 public:
  Gui::PaneObjectApplet* createObjectApplet(QWidget* parent, Shell::Workspace* workspace,
                                            const QString& entryPoint, Obj::ObjectType type) override;
  Gui::PaneFormApplet* createFormApplet(QWidget* parent, Shell::Workspace* workspace,
                                        const QString& entryPoint) override;
};

}  // namespace Applets

#endif
