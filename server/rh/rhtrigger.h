// RhTrigger: the triggers one firing point of a command runs. It is the
// dictionary of variables their command lines name (the connection's own set
// at construction, the firing point's added by the caller), holds the rows
// selected from the connection's trigger table (by name, by path, or by the
// files of a change, of file arguments or of integration records) and the
// text fed to each program's standard input, and runs the rows of one type
// in table order until one fails. Programs are started from argument
// vectors, never through a shell: a command line is split into words before
// any variable is put in, so no value can add, split or join arguments.
// Owns its rows; borrows the request handler. One thread, the connection's.

#ifndef QX_SERVER_RH_RHTRIGGER_H
#define QX_SERVER_RH_RHTRIGGER_H

#include "support/strbuf.h"
#include "support/strdict.h"

class DbArray;
class DmFileMapper;
class Error;
class Rh;
class RunCommandIo;
struct DmrTrigger;

class RhTrigger : public StrBufDict {
 public:
  // The most output of one program that is kept; the rest is dropped.
  static const int MaxOutput = 4 << 20;

  // The connection's variables and no rows yet.
  explicit RhTrigger(Rh* rh);
  // The include rows whose path is name under the server's case rule: form
  // types, "fix" and "auth".
  RhTrigger(Rh* rh, const StrPtr& name, Error* e);
  ~RhTrigger() override;
  RhTrigger(const RhTrigger&) = delete;
  RhTrigger& operator=(const RhTrigger&) = delete;

  // Each loader replaces the selection; on error it is left empty (the
  // file-argument one keeps what it merged before the failing argument).
  // Rows whose own path line maps path (archive files).
  void LoadForPath(const StrPtr& path, Error* e);
  // One row per trigger whose path lines map a file opened in change.
  void LoadForChange(DmFileMapper* fm, int change, Error* e);
  // The same for each argument's files, each trigger once, in table order.
  // access: the file mapper's access bits.
  void LoadForFileArgs(const StrPtr* args, int count, int access, int change, Error* e);
  // One row per trigger whose path lines map a target of the integration
  // records (rows whose first column is the target file); sorts them.
  void LoadForFiles(DbArray& integs, Error* e);

  // The first selected row of the type, or null.
  const DmrTrigger* Find(int type) const;
  int Count() const;
  void SetInput(const StrPtr& text) { input.Set(text); }

  // Setting a variable again replaces it (the firing code sets "user" and
  // "change" anew).
  void VSetVar(const StrPtr& var, const StrPtr& val) override;

  // Runs every selected row of the type in order. The first that fails
  // ends the run, leaving in e what the runner reported and
  // "'%trigger%' validation failed: %result%". An error already in e runs
  // nothing.
  void Run(int type, Error* e);

 private:
  void SetBaseVars();
  // 1 when the row passed; 0 with e set when it failed.
  int RunOne(const DmrTrigger& row, RunCommandIo& io, Error* e);

  Rh* rh;
  DbArray* rows;
  StrBuf input;
};

#endif
