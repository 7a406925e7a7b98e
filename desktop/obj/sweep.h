// One bounded step of a collection over a table of counted entries: at most
// a batch of entries examined, starting where the previous step stopped
// (its resume key), so that entries behind many held ones are reached in
// later steps. Erasing through iterators keeps the table's order, so the
// resume key still marks the same place afterwards.

#ifndef QX_DESKTOP_OBJ_SWEEP_H
#define QX_DESKTOP_OBJ_SWEEP_H

#include <QHash>
#include <QString>
#include <QVector>

namespace Obj {

// Entries examined per step.
const int kSweepBatch = 1000;

// removable(key, entry) decides each examined entry. With deferErase the
// chosen entries go only after the walk, so later decisions still see
// them. Returns the number examined; *resumeKey is the first entry not
// examined, empty once the walk reached the end.
template <class Table, class Removable>
int Sweep(Table& table, QString* resumeKey, Removable removable, bool deferErase = false) {
  auto it = resumeKey->isEmpty() ? table.end() : table.find(*resumeKey);
  if (it == table.end()) it = table.begin();
  QVector<typename Table::iterator> marked;
  int examined = 0;
  while (it != table.end() && examined < kSweepBatch) {
    ++examined;
    if (!removable(it.key(), it.value())) {
      ++it;
    } else if (deferErase) {
      marked.append(it++);
    } else {
      it = table.erase(it);
    }
  }
  *resumeKey = it == table.end() ? QString() : it.key();
  for (const auto& m : marked) table.erase(m);
  return examined;
}

}  // namespace Obj

#endif
