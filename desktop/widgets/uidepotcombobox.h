// The value editor that names a stream depot: an editable, clearable combo
// whose rows are the names of the connection's stream depots, kept in step
// with the server's depot list, with completion, a browse entry that opens
// the depot picker, a check of a typed name when the field is left, and
// drops of an item of a stream depot. The list model is its child; it
// holds one reference to the depot list. The stash, workspace and query
// editor are not owned. GUI thread only.

#ifndef QX_DESKTOP_WIDGETS_UIDEPOTCOMBOBOX_H
#define QX_DESKTOP_WIDGETS_UIDEPOTCOMBOBOX_H

#include <QString>

#include "desktop/core/util/ptr.h"
#include "desktop/core/util/query.h"
#include "desktop/obj/depot.h"
#include "desktop/widgets/uiclearablecombobox.h"

class QStringListModel;
class QueryEditor;

namespace Obj {
class Object;
class Stash;
}  // namespace Obj

class UIDepotComboBox : public UIClearableComboBox {
  Q_OBJECT
  Q_PROPERTY(QString filterText READ filterText WRITE setFilterText NOTIFY filterTextChanged)
 public:
  // How old the depot list may be when the combo first shows.
  static const int kFreshMs = 10000;

  UIDepotComboBox(Obj::Stash* stash, QWidget* parent);
  UIDepotComboBox(Obj::Stash* stash, const QueryEditor* editor, Shell::Workspace* workspace, QWidget* parent);

  // Once: a second call changes nothing.
  void init(Obj::Stash* stash);
  Shell::Workspace* workspace() const { return ws; }
  // Empty while the browse entry shows.
  QString filterText() const;
  void setFilterText(const QString& text);
  // From the list's cache; asks the server nothing.
  bool isDepotValid(const QString& name) const;
  void browseForSpec() override;

  Ptr<Obj::DepotFormList> list() const { return depotList; }

 signals:
  void depotValidated(bool valid);
  // Declared for owners; the combo never emits it.
  void depotActivated(const QString& depot);
  void filterTextChanged();
  void filterTextChanged(const Query& query);
  void listUpdated();

 protected:
  void focusOutEvent(QFocusEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private slots:
  void depotListUpdated(Obj::Object* obj);
  void handleDepotDropped(const QString& path);
  void onActivated(const QString& text);

 private:
  Ptr<Obj::DepotFormList> depotList;
  Obj::Stash* stash = nullptr;
  const QueryEditor* queryEditor = nullptr;
  Shell::Workspace* ws = nullptr;
  bool refreshOnShow = false;
  QStringListModel* listModel = nullptr;
};

#endif
