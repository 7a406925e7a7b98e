// The entry field for the name of one spec (a user, a workspace, a label,
// a folder path ...): a clearable most-recent combo with a browse entry on
// top (every type but folders), a variable entry for the user, workspace
// and folder types ("$QXUSER", "$QXCLIENT", "$QXPATH"), then the recent
// names. It reports the name, or for a variable entry the variable's name,
// which the receiving query resolves. The workspace is not owned. GUI
// thread only.

#ifndef QX_DESKTOP_WIDGETS_SPECNAMEEDIT_H
#define QX_DESKTOP_WIDGETS_SPECNAMEEDIT_H

#include <QSet>
#include <QString>

#include "desktop/core/util/query.h"
#include "desktop/obj/objecttype.h"
#include "desktop/widgets/queryeditor.h"
#include "desktop/widgets/uiclearablecombobox.h"

namespace Obj {
class Stash;
}

class SpecNameEdit : public UIClearableComboBox {
  Q_OBJECT
  Q_PROPERTY(QString specName READ specName WRITE setSpecName NOTIFY specNameChanged USER true)
  Q_PROPERTY(bool allowsVariables READ allowsVariables WRITE setAllowsVariables)
 public:
  static QString UserVariable() { return QStringLiteral("$QXUSER"); }
  static QString ClientVariable() { return QStringLiteral("$QXCLIENT"); }
  static QString PathVariable() { return QStringLiteral("$QXPATH"); }

  SpecNameEdit(Obj::ObjectType type, Shell::Workspace* workspace, QWidget* parent = nullptr);

  Obj::ObjectType objectType() const { return type; }
  Shell::Workspace* workspace() const { return ws; }
  Obj::Stash* stash() const;
  bool allowsVariables() const { return variables; }
  void setAllowsVariables(bool allows);
  Query browseQuery() const { return query; }
  void setBrowseQuery(const Query& q) { query = q; }
  // Null while the field is empty or shows the browse entry.
  QString specName() const;

  void browseForSpec() override;

 public slots:
  void setSpecName(const QString& name);
  void updateVariableMenuItems();

 signals:
  void specNameChanged(const QString& name);
  void specNameEditorMenuUpdated(const QStringSet& names);

 private slots:
  void onActivated(int index);
  void onEditTextChanged(const QString& text);

 private:
  // The type's variable name and row text; false for types without one.
  bool variableEntry(QString* name, QString* text) const;
  bool offersVariable() const;
  void insertVariableRow(const QString& name, const QString& text);
  void addVariableEntry();
  void removeVariableEntry();
  int rowWithData(const QString& name) const;
  bool hasBrowseRow() const { return type != Obj::DIRECTORY; }

  const Obj::ObjectType type;
  Shell::Workspace* const ws;
  bool variables = true;
  Query query;
};

#endif
