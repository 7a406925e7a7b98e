#include "client/clientuser.h"

#include <cstdio>
#include <cstring>

#include "client/clientmerge.h"
#include "client/clientresolvea.h"
#include "client/clientprogresstext.h"
#include "support/charset.h"
#include "support/diff.h"
#include "support/enviro.h"
#include "support/error.h"
#include "support/msgclient.h"
#include "support/noecho.h"
#include "support/runcommand.h"
#include "support/signaler.h"
#include "support/strdict.h"

int commandChaining = 0;

namespace {

// Terminal line limit of prompts and chained input, terminator included.
const int kLineMax = 2048;

const char kPausePrompt[] = "Hit return to continue...";
const char kFilesDiffer[] = "(... files differ ...)\n";
// Used when neither QXEDITOR nor EDITOR is set.
const char kDefaultEditor[] = "vi";

bool IsTextKind(int type) {
  int kind = type & 0xF;
  return kind == FileText || kind == FileUnicode || kind == FileUtf16;
}

bool IsUnicodeKind(int type) {
  int kind = type & 0xF;
  return kind == FileUnicode || kind == FileUtf16;
}

const char* EnvGet(Enviro* env, const char* var) {
  const char* v = env->Get(var);
  return v && *v ? v : nullptr;
}

// Copies src into dst unchanged except for cvt, which (when given) converts
// what is read.
void CopyBytes(FileSys* src, CharSetCvt* cvt, FileSys* dst, Error* e) {
  src->Open(OpenRead, e);
  if (e->Test()) return;
  if (cvt) src->Translator(cvt);
  dst->Open(OpenWrite, e);
  char buf[kLineMax];
  int n;
  while (!e->Test() && (n = src->Read(buf, sizeof(buf), e)) > 0) dst->Write(buf, n, e);
  Error ce;
  src->Close(&ce);
  dst->Close(e);
}

// Points tmp at a fresh temporary holding f's text in UTF-8.
void CopyAsUtf8(ClientUser* ui, FileSys* f, FileSys* tmp, Error* e) {
  FileSys* src = ui->File(f->type);
  src->contentCharSet = f->contentCharSet;
  src->Set(*f->Path());
  CharSetCvt* cvt = CharSetCvt::FindCvt(static_cast<CharSetApi::CharSet>(f->contentCharSet),
                                        CharSetApi::UTF_8);
  tmp->MakeGlobalTemp();
  tmp->isTemp = 1;
  CopyBytes(src, cvt, tmp, e);
  delete cvt;
  delete src;
}

}  // namespace

ClientUser::ClientUser() : client(nullptr), enviro(nullptr), outputCharSet(0) {}

ClientUser::~ClientUser() {}

void ClientUser::InputData(StrBuf* strbuf, Error*) {
  strbuf->Clear();
  if (commandChaining) {
    char line[kLineMax];
    while (std::fgets(line, sizeof(line), stdin)) {
      if (!std::strcmp(line, ".\n") || !std::strcmp(line, ".\r") ||
          !std::strcmp(line, ".\r\n"))
        break;
      strbuf->Append(line);
    }
  } else {
    int size = FileSys::BufferSize();
    for (;;) {
      char* p = strbuf->Alloc(size);
      size_t n = std::fread(p, 1, static_cast<size_t>(size), stdin);
      strbuf->SetLength(static_cast<int>(strbuf->Length() - size + n));
      if (n == 0) break;
    }
  }
  strbuf->Terminate();
}

void ClientUser::HandleError(Error* err) {
  StrBuf buf;
  err->Fmt(buf, Error::FmtNewline);
  OutputError(buf.Text());
}

void ClientUser::Message(Error* err) {
  if (err->IsInfo()) {
    StrBuf buf;
    err->Fmt(buf, 0);
    const char level = static_cast<char>('0' + err->GetGeneric());
    // A NUL inside is the message's own: it is printed whole.
    if (std::strlen(buf.Text()) != static_cast<size_t>(buf.Length()))
      OutputInfoWhole(level, buf);
    else
      OutputInfo(level, buf.Text());
  } else {
    HandleError(err);
  }
}

void ClientUser::OutputError(const char* errBuf) {
  std::fflush(stdout);
  std::fputs(errBuf, stderr);
}

void ClientUser::OutputInfo(char level, const char* data) {
  if (level == '1')
    std::fputs("... ", stdout);
  else if (level == '2')
    std::fputs("... ... ", stdout);
  std::fputs(data, stdout);
  std::fputc('\n', stdout);
}

void ClientUser::OutputInfoWhole(char level, const StrPtr& data) {
  if (level == '1')
    std::fputs("... ", stdout);
  else if (level == '2')
    std::fputs("... ... ", stdout);
  std::fwrite(data.Text(), 1, static_cast<size_t>(data.Length()), stdout);
  std::fputc('\n', stdout);
}

void ClientUser::OutputBinary(const char* data, int length) {
  std::fwrite(data, 1, static_cast<size_t>(length), stdout);
}

void ClientUser::OutputText(const char* data, int length) {
  std::fwrite(data, 1, static_cast<size_t>(length), stdout);
}

void ClientUser::OutputStat(StrDict* varList) {
  StrRef var, val;
  StrBuf line;
  for (int i = 0; varList->GetVar(i, var, val); i++) {
    if (var.Same("func") || var.Same("specFormatted")) continue;
    line.Clear();
    line << var << " " << val;
    bool other = var.Length() >= 5 && !std::strncmp(var.Text(), "other", 5);
    if (std::strlen(line.Text()) != static_cast<size_t>(line.Length()))
      OutputInfoWhole(other ? '2' : '1', line);
    else
      OutputInfo(other ? '2' : '1', line.Text());
  }
  OutputInfo('0', "");
}

void ClientUser::Prompt(const StrPtr& msg, StrBuf& rsp, int noEcho, Error* e) {
  Prompt(msg, rsp, noEcho, 0, e);
}

void ClientUser::Prompt(const StrPtr& msg, StrBuf& rsp, int noEcho, int noOutput,
                        Error* e) {
  if (!noOutput) std::fwrite(msg.Text(), 1, static_cast<size_t>(msg.Length()), stdout);
  std::fflush(stdout);
  std::fflush(stdin);

  // Made with new: an interrupt deletes it to give the terminal back.
  NoEcho* echo = noEcho ? new NoEcho : nullptr;
  char line[kLineMax];
  bool got = std::fgets(line, sizeof(line), stdin) != nullptr;
  delete echo;
  if (!got) {
    e->Set(MsgClient::Eof);
    return;
  }
  size_t n = std::strlen(line);
  if (n && line[n - 1] == '\n') line[--n] = 0;
  rsp.Set(line, static_cast<int>(n));
}

void ClientUser::ErrorPause(char* errBuf, Error* e) {
  StrBuf rsp;
  OutputError(errBuf);
  Prompt(StrRef(kPausePrompt), rsp, 0, e);
}

void ClientUser::Edit(FileSys* f1, Error* e) { Edit(f1, enviro, e); }

void ClientUser::Diff(FileSys* f1, FileSys* f2, int doPage, char* diffFlags, Error* e) {
  Diff(f1, f2, nullptr, doPage, diffFlags, e);
}

void ClientUser::Diff(FileSys* f1, FileSys* f2, FileSys* fout, int doPage,
                      char* diffFlags, Error* e) {
  if (!IsTextKind(f1->type) || !IsTextKind(f2->type)) {
    if (!f1->Compare(f2, e) || e->Test()) return;
    if (fout) {
      fout->Open(OpenWrite, e);
      if (e->Test()) return;
      fout->Write(kFilesDiffer, static_cast<int>(std::strlen(kFilesDiffer)), e);
      fout->Close(e);
    } else {
      std::fputs(kFilesDiffer, stdout);
    }
    return;
  }

  Enviro localEnv;
  Enviro* env = enviro ? enviro : &localEnv;
  const char* diff = EnvGet(env, "QXDIFF");
  if (!diff) diff = EnvGet(env, "DIFF");
  const char* udiff = nullptr;
  int cs = 0;
  if (IsUnicodeKind(f1->type)) {
    udiff = EnvGet(env, "QXDIFFUNICODE");
    cs = f1->contentCharSet;
  }
  const char* pager = nullptr;
  if (doPage) {
    pager = EnvGet(env, "QXPAGER");
    if (!pager) pager = EnvGet(env, "PAGER");
  }

  if (udiff || diff) {
    StrBuf flags;
    if (diffFlags && *diffFlags) flags << "-" << diffFlags;
    const char* fl = flags.Length() ? flags.Text() : nullptr;
    const char* a1 = f1->Path()->Text();
    const char* a2 = f2->Path()->Text();
    if (udiff) {
      const char* csName = CharSetApi::Name(static_cast<CharSetApi::CharSet>(cs));
      if (fl)
        RunCmd(udiff, fl, csName, a1, a2, nullptr, pager, e);
      else
        RunCmd(udiff, csName, a1, a2, nullptr, nullptr, pager, e);
    } else {
      if (fl)
        RunCmd(diff, fl, a1, a2, nullptr, nullptr, pager, e);
      else
        RunCmd(diff, a1, a2, nullptr, nullptr, nullptr, pager, e);
    }
    return;
  }

  // The built-in diff reads both sides as bytes.
  FileSys* t1 = File(FileBinary);
  FileSys* t2 = File(FileBinary);
  t1->Set(*f1->Path());
  t2->Set(*f2->Path());

  // Text in a set other than UTF-8 or the output set is compared as UTF-8;
  // a result in UTF-8 is shown in the output set.
  bool toUtf8 = cs && cs != outputCharSet && cs != CharSetApi::UTF_8;
  bool convertOut = IsUnicodeKind(f1->type) && cs != outputCharSet &&
                    outputCharSet >= CharSetApi::ISO8859_1;
  if (toUtf8) {
    CopyAsUtf8(this, f1, t1, e);
    if (!e->Test()) CopyAsUtf8(this, f2, t2, e);
    if (e->Test()) {
      delete t1;
      delete t2;
      return;
    }
  }

  FileSys* result = nullptr;
  // The engine reads through the two file objects until it is destroyed.
  ::Diff* d = new ::Diff;
  DiffFlags flags;
  flags.Init(diffFlags ? diffFlags : "");
  d->SetInput(t1, t2, flags, e);
  bool unifiedDelete = false;
  bool inputsOk = !e->Test();
  if (!inputsOk && flags.type == DiffFlags::Unified) {
    e->Clear();
    unifiedDelete = true;
  }

  if (inputsOk || unifiedDelete) {
    if (fout) {
      d->SetOutput(fout->Path()->Text(), e);
    } else if (pager || convertOut) {
      result = File(static_cast<FileSysType>(FileUnicode | (f1->type & ~FileKindMask & ~FileLineMask)));
      result->MakeGlobalTemp();
      result->isTemp = 1;
      result->perms = PermOwnerReadWrite;
      d->SetOutput(result, e);
    } else {
      d->SetOutput(stdout);
    }

    if (!e->Test()) {
      if (unifiedDelete) {
        t1->Open(OpenRead, e);
        if (!e->Test()) {
          d->DiffUnifiedDeleteFile(t1, e);
          t1->Close(e);
        }
      } else {
        d->DiffWithFlags(flags);
      }
      d->CloseOutput(e);
    }
  }
  delete d;

  FileSys* shown = result;
  if (result && convertOut && !e->Test()) {
    CharSetCvt* cvt =
        CharSetCvt::FindCvt(CharSetApi::UTF_8, static_cast<CharSetApi::CharSet>(outputCharSet));
    if (pager) {
      shown = File(FileBinary);
      shown->MakeGlobalTemp();
      shown->isTemp = 1;
      CopyBytes(result, cvt, shown, e);
    } else {
      FileSys* out = File(FileBinary);
      out->Set(StrRef("-"));
      CopyBytes(result, cvt, out, e);
      delete out;
    }
    delete cvt;
  }

  if (pager && !e->Test()) {
    const StrPtr* page = shown ? shown->Path() : fout ? fout->Path() : nullptr;
    if (page) RunCmd(pager, page->Text(), nullptr, nullptr, nullptr, nullptr, nullptr, e);
  }

  if (shown != result) delete shown;
  delete result;
  delete t1;
  delete t2;
}

void ClientUser::Merge(FileSys* base, FileSys* leg1, FileSys* leg2, FileSys* result,
                       Error* e) {
  Enviro localEnv;
  Enviro* env = enviro ? enviro : &localEnv;
  const char* b = base->Path()->Text();
  const char* l1 = leg1->Path()->Text();
  const char* l2 = leg2->Path()->Text();
  const char* r = result->Path()->Text();

  const char* umerge = EnvGet(env, "QXMERGEUNICODE");
  if (IsUnicodeKind(result->type) && result->contentCharSet && umerge) {
    const char* csName =
        CharSetApi::Name(static_cast<CharSetApi::CharSet>(result->contentCharSet));
    RunCmd(umerge, csName, b, l1, l2, r, nullptr, e);
    return;
  }

  const char* merge = EnvGet(env, "QXMERGE");
  if (!merge) merge = EnvGet(env, "MERGE");
  if (!merge) {
    e->Set(MsgClient::NoMerger);
    return;
  }
  RunCmd(merge, b, l1, l2, r, nullptr, nullptr, e);
}

MergeStatus ClientUser::Resolve(ClientMerge* m, Error* e) { return m->Resolve(e); }

MergeStatus ClientUser::Resolve(ClientResolveA* r, int preview, Error* e) {
  return r->Resolve(preview, e);
}

void ClientUser::Help(const char* const* help) {
  for (; *help; help++) std::puts(*help);
}

FileSys* ClientUser::File(FileSysType type) { return FileSys::Create(type); }

void ClientUser::FileChange(const StrPtr&, int) {}

ClientProgress* ClientUser::CreateProgress(int) { return nullptr; }

int ClientUser::ProgressIndicator() { return 0; }

void ClientUser::Finished() {}

void ClientUser::SetOutputCharset(int charset) { outputCharSet = charset; }

void ClientUser::DisableTmpCleanup() { signaler.Disable(); }

int ClientUser::OutputError(char* errBuf) {
  OutputError(static_cast<const char*>(errBuf));
  return 0;
}

int ClientUser::OutputInfo(char level, char* data) {
  OutputInfo(level, static_cast<const char*>(data));
  return 0;
}

int ClientUser::OutputBinary(char* data, int length) {
  OutputBinary(static_cast<const char*>(data), length);
  return 0;
}

int ClientUser::OutputText(char* data, int length) {
  OutputText(static_cast<const char*>(data), length);
  return 0;
}

int ClientUser::Help(char* const* help) {
  Help(const_cast<const char* const*>(help));
  return 0;
}

void ClientUser::Edit(FileSys* f1, Enviro* env, Error* e) {
  if (!IsTextKind(f1->type)) {
    e->Set(MsgClient::CantEdit) << *f1->Path();
    return;
  }
  Enviro localEnv;
  if (!env) env = &localEnv;
  const char* editor = EnvGet(env, "QXEDITOR");
  if (!editor) editor = EnvGet(env, "EDITOR");
  if (!editor) editor = kDefaultEditor;
  RunCmd(editor, f1->Path()->Text(), nullptr, nullptr, nullptr, nullptr, nullptr, e);
}

void ClientUser::RunCmd(const char* command, const char* arg1, const char* arg2,
                        const char* arg3, const char* arg4, const char* arg5,
                        const char* pager, Error* e) {
  std::fflush(stdout);
  signaler.Block();

  RunArgs cmd;
  cmd.AddCmd(command);
  for (const char* a : {arg1, arg2, arg3, arg4, arg5})
    if (a) cmd.AddArg(a);
  if (pager) {
    cmd.AddPipe();
    cmd.AddCmd(pager);
  }
  RunCommand rc;
  Error re;
  rc.Run(cmd, &re);
  // As a shell would, say that the program could not be started and go on.
  if (re.Test()) {
    StrBuf msg;
    re.Fmt(msg, Error::FmtNewline);
    std::fputs(msg.Text(), stderr);
  }

  signaler.Catch();
  (void)e;
}

ClientProgress* ClientUserProgress::CreateProgress(int type) {
  return new ClientProgressText(type);
}

int ClientUserProgress::ProgressIndicator() { return 1; }
