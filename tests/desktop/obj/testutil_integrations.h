// A file revision with integration records, read as a filelog answer would
// give them.

#ifndef QX_TESTS_DESKTOP_OBJ_TESTUTIL_INTEGRATIONS_H
#define QX_TESTS_DESKTOP_OBJ_TESTUTIL_INTEGRATIONS_H

#include <QList>
#include <QString>

#include "desktop/obj/filerevision.h"
#include "desktop/obj/stash.h"
#include "desktop/op/tagdict.h"

namespace IntegTest {

struct Record {
  const char* how;
  const char* file;
  const char* srev;
  const char* erev;
};

// Revision 5, of change 9, of path.
inline Ptr<Obj::FileRevision> IntegratedRevision(Obj::Stash* stash, const QString& path, const QList<Record>& records) {
  Ptr<Obj::FileRevision> r = stash->createFileRevision(path, "5");
  Op::TagDict row;
  row.insert("rev0", "5");
  row.insert("change0", "9");
  for (int n = 0; n < records.size(); ++n) {
    row.insert(QStringLiteral("how0,%1").arg(n), records[n].how);
    row.insert(QStringLiteral("file0,%1").arg(n), records[n].file);
    row.insert(QStringLiteral("srev0,%1").arg(n), records[n].srev);
    row.insert(QStringLiteral("erev0,%1").arg(n), records[n].erev);
  }
  r->update(row, 0);
  return r;
}

}  // namespace IntegTest

#endif
