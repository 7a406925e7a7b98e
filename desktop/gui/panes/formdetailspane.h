// The "Details" tab of a spec of any type but the submitted change: the
// spec's form in a read-only form widget with an "Edit" button under it
// that the pane's owner wires (or hides with its holder). And the "Details"
// tab of a submitted change: its link, workspace, date, user, access type
// and description, following every update of the change. Either may show a
// form applet instead where the central settings file names one. Widgets
// and the applet are children of the pane. GUI thread only.

#ifndef QX_DESKTOP_GUI_PANES_FORMDETAILSPANE_H
#define QX_DESKTOP_GUI_PANES_FORMDETAILSPANE_H

#include "desktop/gui/panes/revpane.h"
#include "desktop/obj/change.h"

class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace Gui {
class ExpandableTextEdit;
class FormWidget;
class FormWidgetBase;
class PaneFormApplet;
}  // namespace Gui

class FormDetailsPane : public RevPane {
  Q_OBJECT
 public:
  explicit FormDetailsPane(QWidget* parent);
  ~FormDetailsPane() override;

  // Null on the submitted-change pane, which has no edit button.
  QPushButton* mEditButton = nullptr;
  QWidget* mEditButtonHolder = nullptr;

 public slots:
  void clearAll() override {}
  void handleObjectUpdate() override;
  void enableEditButton(bool enable);
  void onLabelCreated(QLabel* label);
  void showControls() override;

 signals:
  // For the pane's owner; the pane itself never emits it.
  void formEditClicked();

 protected:
  void createUI() override;

  // The form widget's at first, the applet's once it took over.
  Gui::FormWidgetBase* mForm = nullptr;
  Gui::FormWidget* mFormWidget = nullptr;
  Gui::PaneFormApplet* mApplet = nullptr;

 private:
  QVBoxLayout* mBox = nullptr;
};

class SubmittedDetailsPane : public FormDetailsPane {
  Q_OBJECT
 public:
  // The lowest server version that has restricted changes.
  static constexpr int kAccessTypeServerVersion = 30;

  explicit SubmittedDetailsPane(QWidget* parent);
  ~SubmittedDetailsPane() override;

 public slots:
  void clearAll() override;
  void handleObjectUpdate() override;
  void showControls() override;

 protected:
  void createUI() override;

 private slots:
  void changelistLinkActivated(const QString& link);

 private:
  void follow(Obj::Change* change);

  Ptr<Obj::Change> mChange;
  QGridLayout* mLayout = nullptr;
  QWidget* mContent = nullptr;
  QLabel* mChangeLink = nullptr;
  QLineEdit* mWorkspaceField = nullptr;
  QLineEdit* mDate = nullptr;
  QLineEdit* mSubmittedBy = nullptr;
  QLineEdit* mAccessType = nullptr;
  Gui::ExpandableTextEdit* mDesc = nullptr;
};

#endif
