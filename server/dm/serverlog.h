// ServerLog: one structured server log - its file, format, chosen event
// types, size limit and kept generations - configured by the numbered
// serverlog. settings and owned by the server state. The file is opened
// for each write, so processes share it. One thread per object.

#ifndef QX_SERVER_DM_SERVERLOG_H
#define QX_SERVER_DM_SERVERLOG_H

#include "support/errorlog.h"
#include "support/strbuf.h"

class DmLoggable;
class Error;

class ServerLog {
 public:
  ServerLog();
  ~ServerLog();
  ServerLog(const ServerLog&) = delete;
  ServerLog& operator=(const ServerLog&) = delete;

  void SetFile(const StrPtr& path);
  void SetEvents(const StrPtr& list);
  // An unknown word leaves the format as it was.
  void SetFormat(const StrPtr& word);
  void SetName(const StrPtr& n) { name = n; }
  void SetMaxMb(long long mb) { sizeLimit = mb * 1000000LL; }
  void SetRetain(int n) { retain = n; }

  // Fills an unset format from the extension and an empty event set from
  // the base name, then enables the log; nothing without a file.
  void Open();
  void Write(DmLoggable& event);
  void Rotate(Error* e);
  // The number for the next rotated file; drops generations beyond retain.
  int NextGeneration();

  const StrBuf& Name() const { return name; }
  const StrBuf& File() const { return file; }
  bool Enabled() const { return enabled; }
  int Format() const { return format; }
  unsigned Events() const { return events; }
  long long SizeLimit() const { return sizeLimit; }
  int Retain() const { return retain; }
  long long Size() { return writer ? writer->Size() : 0; }
  const StrBuf& Directory() const { return directory; }
  const StrBuf& BaseName() const { return baseName; }
  const StrBuf& Extension() const { return extension; }

 private:
  void GenerationName(int n, StrBuf& out) const;

  StrBuf name;
  StrBuf file;
  StrBuf directory;
  StrBuf baseName;
  StrBuf extension;
  bool enabled;
  int format;
  unsigned events;
  ErrorLog* writer;
  long long sizeLimit;
  int retain;
};

#endif
