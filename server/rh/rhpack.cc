/*
 * Converts a row to a single string and back through the schema the caller passes, with one shared
 * helper behind both readers. A row must be read with the schema that packed it.
 */
#include "server/rh/rhpack.h"

#include "server/db/dbschema.h"
#include "server/db/dbtableinfo.h"
#include "server/rh/rh.h"
#include "support/error.h"
#include "support/strdict.h"

DbSchema* RhTableSchema(int table) { return DmtTableList()[table].schema; }

void PackRecordVar(StrDict* vars, const char* name, DbSchema* schema, const void* row) {
  StrBuf packed;
  schema->Put(static_cast<const char*>(row), packed);
  vars->SetVar(name, packed);
}

// Call it before SetSignedFunc2, which signs the variables collected so far and then empties that
// list.
void PackSignedRecordVar(Rh* rh, const char* name, DbSchema* schema, const void* row) {
  StrBuf packed;
  schema->Put(static_cast<const char*>(row), packed);
  rh->SetSignedVar(name, packed);
}

namespace {

void Unpack(const StrPtr& packed, DbSchema* schema, void* row) {
  // A second view of the same bytes, not a copy of them.
  StrRef in(packed.Text(), packed.Length());
  schema->Get(in, static_cast<char*>(row));
}

}  // namespace

bool UnpackRecord(StrDict* vars, const char* name, DbSchema* schema, void* row, Error* e) {
  StrPtr* packed = vars->GetVar(name, e);
  if (!packed) return false;
  Unpack(*packed, schema, row);
  return true;
}

// On false the row is untouched, so values the caller put there stay.
bool UnpackOptionalRecord(StrDict* vars, const char* name, DbSchema* schema, void* row) {
  StrPtr* packed = vars->GetVar(name);
  if (!packed) return false;
  Unpack(*packed, schema, row);
  return true;
}
