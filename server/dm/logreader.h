// LogReader: reads a structured log written in the comma-separated form
// back as rows of "f_" fields named by each event type. Owns its open
// file. One thread.

#ifndef QX_SERVER_DM_LOGREADER_H
#define QX_SERVER_DM_LOGREADER_H

#include "support/strbuf.h"

class Error;
class FileSys;
class StrDict;

class LogReader {
 public:
  // raw: keep the values' escapes; start: a byte offset to begin at, or null.
  LogReader(const StrPtr& file, int raw, const StrPtr* start, Error* e);
  virtual ~LogReader();
  LogReader(const LogReader&) = delete;
  LogReader& operator=(const LogReader&) = delete;

  // Reads one line; false at the end, on error, or for a line that is not
  // an event (no fields are set then).
  bool ReadRow(StrDict* out, Error* e);

 private:
  FileSys* file;
  int raw;
  int maxLine;
  long long offset;
};

#endif
