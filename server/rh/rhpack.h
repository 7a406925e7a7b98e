// Table rows as single RPC variables: a row is packed field by field
// through one version of its table's schema into a variable of the message
// being built, and unpacked from a variable of the message being read into
// a row of the newest layout. Packed text is what the peer sent: every
// length in it is checked against the bytes that follow. One thread.

#ifndef QX_SERVER_RH_RHPACK_H
#define QX_SERVER_RH_RHPACK_H

class DbSchema;
class Error;
class Rh;
class StrDict;

// The newest schema of table (kDmtTab...).
DbSchema* RhTableSchema(int table);

// row: a record of schema's newest layout.
void PackRecordVar(StrDict* vars, const char* name, DbSchema* schema, const void* row);
// The same, the value bound to the next signed callback (Rh::SetSignedVar).
void PackSignedRecordVar(Rh* rh, const char* name, DbSchema* schema, const void* row);
// Missing variable: the library's missing-variable error and false.
bool UnpackRecord(StrDict* vars, const char* name, DbSchema* schema, void* row, Error* e);
// The same for a variable that may be absent: false, e untouched.
bool UnpackOptionalRecord(StrDict* vars, const char* name, DbSchema* schema, void* row);

#endif
