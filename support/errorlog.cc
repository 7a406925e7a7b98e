#include "support/errorlog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/error.h"
#include "support/filesys.h"
#include "support/lockfile.h"

ErrorLog AssertLog;
Error AssertError;

namespace {

const char kDefaultTag[] = "Error";

// A log file object for the path. Logs quote commands, paths and users, so
// the file and the folders made for it are the owner's alone; the
// processes that share a log run as that owner.
FileSys* NewLogFile(const StrPtr& path) {
  FileSys* f = FileSys::Create(FileAppend | FileModPrivate);
  f->Set(path);
  f->perms = PermReadWrite;
  return f;
}

}  // namespace

ErrorLog::ErrorLog(const ErrorLog* from)
    : tag(from->tag),
      logType(from->logType),
      file(nullptr),
      hook(nullptr),
      hookContext(nullptr) {
  if (from->file && from->logType == LogToFile) file = NewLogFile(*from->file->Path());
}

ErrorLog::~ErrorLog() { delete file; }

void ErrorLog::init() {
  tag = kDefaultTag;
  logType = LogToStderr;
  delete file;
  file = nullptr;
}

void ErrorLog::SetLog(const char* name) {
  if (!tag) init();
  if (!name) return;
  if (!std::strcmp(name, "syslog")) {
    logType = LogToSyslog;
    return;
  }
  if (!std::strcmp(name, "stdout")) {
    logType = LogToStdout;
    return;
  }
  if (!std::strcmp(name, "stderr")) {
    logType = LogToStderr;
    return;
  }

  FileSys* f = NewLogFile(StrRef(name));
  Error e;
  f->MkDir(*f->Path(), &e);
  if (!e.Test()) f->Open(OpenWrite, &e);
  Error closing;
  f->Close(&closing);
  if (e.Test() || closing.Test()) {
    // The destination in use stays, so later lines are not lost.
    delete f;
    AssertLog.Report(e.Test() ? &e : &closing);
    return;
  }
  delete file;
  file = f;
  logType = LogToFile;
}

void ErrorLog::LogWrite(const StrPtr& text) {
  if (file) {
    Error e;
    file->Open(OpenWrite, &e);
    if (!e.Test()) file->Write(text.Text(), text.Length(), &e);
    Error closing;
    file->Close(&closing);
    return;
  }
  FILE* stream = logType == LogToStdout ? stdout : logType == LogToStderr ? stderr : nullptr;
  if (!stream) return;
  int fd = fileno(stream);
  lockFile(fd, LockExclusive);
  std::fwrite(text.Text(), 1, text.Length(), stream);
  std::fflush(stream);
  lockFile(fd, LockUnlock);
}

void ErrorLog::Report(const Error* e, int tagged) {
  if (!tag) init();
  if (!e || e->GetSeverity() == E_EMPTY) return;

  StrBuf text;
  if (tagged) {
    StrBuf messages;
    e->Fmt(messages, Error::FmtIndent | Error::FmtNewline);
    text << tag << " " << Error::severityText[e->GetSeverity()] << ":\n" << messages;
  } else {
    e->Fmt(text, Error::FmtNewline);
  }
  LogWrite(text);

  if (hook) hook(hookContext, e);
}

void ErrorLog::Abort(const Error* e) {
  if (!e || e->GetSeverity() < E_WARN) return;
  Report(e, 1);
  std::exit(255);
}

void ErrorLog::SysLog(const Error*, int, const char*, const char*) {
  if (!tag) init();
}

long long ErrorLog::Size() {
  if (!file) return 0;
  Error e;
  file->Open(OpenRead, &e);
  if (e.Test()) return 0;
  long long size = file->GetSize();
  Error closing;
  file->Close(&closing);
  return size < 0 ? 0 : size;
}

const char* ErrorLog::Name() { return file ? file->Path()->Text() : nullptr; }

void ErrorLog::Rename(const char* newName, Error* e) {
  if (!file || !newName) return;
  FileSys* target = FileSys::Create(FileBinary);
  target->Set(StrRef(newName));
  file->Rename(target, e);
  delete target;
}
