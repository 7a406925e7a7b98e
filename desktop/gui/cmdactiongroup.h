// One command whose actions differ only by their data (show tab n): each
// member is a CmdAction with its own user shortcut, stored under the
// command's name followed by the member's data. The group owns its members
// and deletes them in order. Not exclusive, unlike QActionGroup.
// GUI thread only.

#ifndef QX_DESKTOP_GUI_CMDACTIONGROUP_H
#define QX_DESKTOP_GUI_CMDACTIONGROUP_H

#include <QList>
#include <QObject>

#include "desktop/gui/targetable.h"

class CmdAction;
class QAction;

class CmdActionGroup : public QObject, public Targetable {
  Q_OBJECT
  Q_PROPERTY(StringID commandID READ commandID)
  Q_PROPERTY(CmdTargetDesc targetDescription READ targetDescription WRITE setTargetDescription)
  Q_PROPERTY(bool autoValidated READ autoValidated WRITE setAutoValidated)

 public:
  CmdActionGroup(const StringID& command, const CmdTargetDesc& description, QObject* parent);
  CmdActionGroup(const StringID& command, QObject* parent);
  // Clones of other's members, in order.
  CmdActionGroup(const CmdActionGroup& other, QObject* parent);
  ~CmdActionGroup() override;

  void setTargetDescription(const CmdTargetDesc& description) override { Targetable::setTargetDescription(description); }
  // A new member carrying data, with the user's shortcut for it.
  CmdAction* addActionWithData(const QVariant& data);
  QList<QAction*> actions() const;
  const QList<CmdAction*>& cmdActions() const { return members; }
  // The first member carrying data, or null.
  CmdAction* actionForData(const QVariant& data) const;
  // Neither deleted nor re-parented.
  void removeAction(CmdAction* action);
  // On every member, then on the group.
  void setAutoValidated(bool on);

  bool addToWidget(QWidget* widget) override;
  QVariant data() const override { return groupData; }
  void setData(const QVariant& value) override { groupData = value; }

 public slots:
  void validate() override;

 private:
  void adopt(CmdAction* action);

  QList<CmdAction*> members;
  QVariant groupData;
};

#endif
