// A depot of the server, and the list of all of them ("depots"), which
// answers which kind of depot a depot path lies in and turns streams on
// for the connection exactly when a stream depot exists. GUI thread only.

#ifndef QX_DESKTOP_OBJ_DEPOT_H
#define QX_DESKTOP_OBJ_DEPOT_H

#include <QSet>
#include <QString>

#include "desktop/obj/form.h"
#include "desktop/obj/formlist.h"

namespace Obj {

enum DepotType {
  DEPOT_TYPE_NONE = 0,
  DEPOT_TYPE_LOCAL = 1,
  DEPOT_TYPE_REMOTE = 2,
  DEPOT_TYPE_SPEC = 4,
  DEPOT_TYPE_STREAM = 8,
  DEPOT_TYPE_ARCHIVE = 16,
  DEPOT_TYPE_UNLOAD = 32
};

class Depot : public Form {
  Q_OBJECT
 public:
  Depot(Stash* stash, const QString& name);

  // A depot spec has no "Update"; its "Date" stands in.
  QString update() const override { return value(QStringLiteral("Date")).toString(); }
  DepotType type() const { return DepotTypeFromString(value(QStringLiteral("Type")).toString()); }
  // Any case; 0 for a word that names no kind.
  static DepotType DepotTypeFromString(const QString& word);
};

class DepotFormList : public FormList {
  Q_OBJECT
 public:
  explicit DepotFormList(Stash* stash);

  Op::Operation* buildOperation() const override;
  Ptr<Form> buildForm(const QString& name) const override;
  void onFormListMgrUpdateDone(bool ok, bool final) override;

  // Null for an empty name; made when the list does not hold it.
  Ptr<Depot> depotForID(const QString& name) const;
  // A combination of kinds matches no depot.
  QSet<QString> depotsOfType(DepotType type) const;
  bool anyDepotsOfType(DepotType type) const;
  // The kind of the depot the path lies in; 0 for none or no depot path.
  DepotType depotTypeFromPath(const QString& path) const;
  bool isPathInDepotOfType(const QString& path, const QString& typeWord) const;
  bool isPathInSpecDepot(const QString& path) const { return isPathInDepotOfType(path, QStringLiteral("spec")); }
  bool isPathInRemoteDepot(const QString& path) const {
    return isPathInDepotOfType(path, QStringLiteral("remote"));
  }

 private:
  // The held depot whose name the path's first component is.
  Depot* depotOfPath(const QString& path) const;
};

}  // namespace Obj

#endif
