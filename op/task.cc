/*
 * Translates server field names through the task's optional rename table.
 */
#include "op/task.h"

#include <cstring>

namespace Op {

Task::Task(OperationType type, const FieldRename* renames) : Operation(type), renames(renames) {}

QString Task::fieldName(const QString& key) const {
  if (renames) {
    const QByteArray bytes = key.toUtf8();
    // A null key ends the table; the first match wins.
    for (const FieldRename* r = renames; r->key; ++r)
      if (!strcmp(r->key, bytes.constData())) return QString::fromLatin1(r->field);
  }
  return key;
}

}  // namespace Op
