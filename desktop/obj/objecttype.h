// The kinds of model object: the spec forms (0 to 12), the file side, and
// the markers that stand for no class. The numbers are stored and compared,
// so they never change.

#ifndef QX_DESKTOP_OBJ_OBJECTTYPE_H
#define QX_DESKTOP_OBJ_OBJECTTYPE_H

#include <QString>

namespace Obj {

enum ObjectType {
  BRANCH = 0,
  CHANGE = 1,
  CLIENT = 2,
  DEPOT = 3,
  GROUP = 4,
  JOB = 5,
  LABEL = 6,
  PENDING_CHANGE = 7,
  PROTECT = 8,
  STREAM = 9,
  TRIGGERS = 10,
  TYPEMAP = 11,
  USER = 12,
  DIRECTORY = 13,
  FILE = 14,
  FILE_REVISION = 15,
  SHELVED_FILE = 16,
  DIFF_QUERY = 17,
  TEXT = 18,
  VIEW_ENTRY = 19,
  ALIEN = 20,
  SERVER = 21,
  // 22 has no class.
  UNKNOWN = 23
};

// "9 STREAM"; a value without a word gives "16 (unknown)".
QString ObjectTypeToString(int type);

// The spec form type (Op::FormType) of an object type, -1 for none; and
// back, UNKNOWN for none.
int ObjectToFormType(int type);
ObjectType FormToObjectType(int formType);

}  // namespace Obj

#endif
