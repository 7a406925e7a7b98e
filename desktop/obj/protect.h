// The server's protections table: one form per server, read and written
// as its list of lines, unchanged. GUI thread only.

#ifndef QX_DESKTOP_OBJ_PROTECT_H
#define QX_DESKTOP_OBJ_PROTECT_H

#include <QStringList>

#include "desktop/obj/form.h"

namespace Obj {

class Protect : public Form {
  Q_OBJECT
 public:
  explicit Protect(Stash* stash) : Form(PROTECT, stash) {}

  void setProtectTable(const QStringList& lines) { setValue(QStringLiteral("Protections"), lines); }
  QStringList getProtectTable() const { return value(QStringLiteral("Protections")).toStringList(); }
};

}  // namespace Obj

#endif
