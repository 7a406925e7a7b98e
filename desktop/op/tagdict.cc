/*
 * Collects numbered fields by probing upwards from 0; with a0, a1 and a3 present, a3 is left out.
 */
#include "desktop/op/tagdict.h"

namespace Op {

QStringList TagDict::valuesForNumberedKey(const QString& name) const {
  QStringList values;
  for (int i = 0;; ++i) {
    const auto it = find(name + QString::number(i));
    if (it == end()) return values;
    values << it.value();
  }
}

}  // namespace Op
