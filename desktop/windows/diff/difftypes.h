// The row models a folder comparison can be shown as: a tree, or one of
// the flat lists of files.

#ifndef QX_DESKTOP_WINDOWS_DIFF_DIFFTYPES_H
#define QX_DESKTOP_WINDOWS_DIFF_DIFFTYPES_H

#include <QString>

namespace DiffTypes {

enum DataModelType : int { TreeModel = 0, FlatModel = 1, AddModel = 2, EditDeleteModel = 3 };

bool IsFlat(DataModelType type);
// "<value> <name>", or "<value> (unknown)" for a value without a name.
QString DataModelTypeToString(DataModelType type);

}  // namespace DiffTypes

#endif
