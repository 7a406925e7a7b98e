// Command actions shown as a widget (a check box or a push button) in a tool
// bar or another container: one widget per container, kept in step with the
// action whenever it changes. Validation never resets their text. Owned by
// their QObject parent. GUI thread only.

#ifndef QX_DESKTOP_GUI_CMDWIDGETACTION_H
#define QX_DESKTOP_GUI_CMDWIDGETACTION_H

#include <QList>
#include <QWidgetAction>

#include "desktop/gui/targetable.h"

class QMenu;

class CmdWidgetAction : public QWidgetAction, public Targetable {
  Q_OBJECT
  Q_PROPERTY(StringID commandID READ commandID)
  Q_PROPERTY(CmdTargetDesc targetDescription READ targetDescription WRITE setTargetDescription)
  Q_PROPERTY(bool autoValidated READ autoValidated WRITE setAutoValidated)

 public:
  CmdWidgetAction(const StringID& command, QObject* holder, CmdTargetDesc::FocusType focusType, QObject* parent);
  CmdWidgetAction(const StringID& command, const CmdTargetDesc& description, QObject* parent);
  CmdWidgetAction(const StringID& command, QObject* parent);
  CmdWidgetAction(const CmdWidgetAction& other, QObject* parent);

  void setTargetDescription(const CmdTargetDesc& description) override { Targetable::setTargetDescription(description); }
  QVariant data() const override { return QAction::data(); }
  void setData(const QVariant& value) override { QAction::setData(value); }
  // Adds nothing: the containers ask for the widget themselves.
  bool addToWidget(QWidget*) override { return false; }
  virtual void updateWidgets(const QList<QWidget*>& widgets) = 0;

  void addedToQMenu(QMenu* menu);
  void removedFromQMenu(QMenu* menu);

 public slots:
  void validate() override;

 protected:
  bool event(QEvent* event) override;
  // The state every button form shows.
  void updateButtons(const QList<QWidget*>& widgets);

 private:
  void init();
};

class CmdCheckBoxAction : public CmdWidgetAction {
  Q_OBJECT
 public:
  CmdCheckBoxAction(const StringID& command, const CmdTargetDesc& description, QObject* parent)
      : CmdWidgetAction(command, description, parent) {}
  CmdCheckBoxAction(const CmdCheckBoxAction& other, QObject* parent) : CmdWidgetAction(other, parent) {}
  void updateWidgets(const QList<QWidget*>& widgets) override { updateButtons(widgets); }

 protected:
  QWidget* createWidget(QWidget* parent) override;
};

class CmdPushButtonAction : public CmdWidgetAction {
  Q_OBJECT
 public:
  CmdPushButtonAction(const StringID& command, const CmdTargetDesc& description, QObject* parent)
      : CmdWidgetAction(command, description, parent) {}
  CmdPushButtonAction(const CmdPushButtonAction& other, QObject* parent) : CmdWidgetAction(other, parent) {}
  void updateWidgets(const QList<QWidget*>& widgets) override { updateButtons(widgets); }

 protected:
  QWidget* createWidget(QWidget* parent) override;
};

#endif
