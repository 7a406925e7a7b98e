/*
 * Names the row models through a table indexed by enum value and tells the tree from the flat
 * lists.
 */
#include "desktop/windows/diff/difftypes.h"

#include <QStringList>

namespace DiffTypes {

namespace {

void Register(QStringList& table, int value, const char* name) {
  // Smaller values pad the list with empty strings, which later read as unnamed; the limit bounds
  // that padding.
  if (value > 1000) return;
  while (table.size() <= value) table << QString();
  table[value] = QString::number(value) + QLatin1Char(' ') + QLatin1String(name);
}

// Built once; a function-local static is thread-safe in its construction.
const QStringList& Names() {
  static const QStringList table = [] {
    QStringList t;
    Register(t, TreeModel, "TreeModel");
    Register(t, FlatModel, "FlatModel");
    Register(t, AddModel, "AddModel");
    Register(t, EditDeleteModel, "EditDeleteModel");
    return t;
  }();
  return table;
}

}  // namespace

// A value outside the enum counts as flat too.
bool IsFlat(DataModelType type) { return type != TreeModel; }

QString DataModelTypeToString(DataModelType type) {
  const QStringList& names = Names();
  const int v = static_cast<int>(type);
  // So 3 gives "3 EditDeleteModel" and 7 gives "7 (unknown)".
  if (v >= 0 && v < names.size() && !names.at(v).isEmpty()) return names.at(v);
  return QString::number(v) + QStringLiteral(" (unknown)");
}

}  // namespace DiffTypes
