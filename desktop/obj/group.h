// A group of the server as far as users need it: a spec object of the
// group type, named by the group's name. Its members, owners, subgroups
// and limits are not modelled yet. GUI thread only.

#ifndef QX_DESKTOP_OBJ_GROUP_H
#define QX_DESKTOP_OBJ_GROUP_H

#include <QString>

#include "desktop/obj/form.h"

namespace Obj {

class Group : public Form {
  Q_OBJECT
 public:
  Group(Stash* stash, const QString& name) : Form(GROUP, stash) { setName(name); }
};

}  // namespace Obj

#endif
