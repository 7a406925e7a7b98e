/*
 * Reshapes what some commands hand to the task before it becomes a result. A diff first makes sure
 * both files exist, then goes by their kind: two text files are compared line by line into a
 * temporary file that is read back and sent as one text, while other pairs end in one message
 * saying same, different or failed. Annotate depends on row order, because a type seen in one row
 * decides how later rows are decoded.
 */
#include "desktop/op/taskoutput.h"

#include <QByteArray>
#include <QFile>
#include <cerrno>
#include <memory>

#include "desktop/op/filesystem.h"
#include "support/charset.h"
#include "support/diff.h"
#include "support/diffanalyze.h"
#include "support/error.h"
#include "support/msgdm.h"
#include "support/strdict.h"

namespace Op {

namespace {

// The low four bits hold the base kind; the modifiers above them, such as line ends, must not
// affect the answer.
bool IsTextKind(const FileSys* f) {
  const int kind = f->type & 0xF;
  return kind == FileText || kind == FileUnicode || kind == FileUtf16;
}

}  // namespace

void TaskAnnotate::OutputStat(StrDict* varList) {
  const StringTranslator tr = translator();
  ResultItem item(ResultItem::TaggedData);
  StrRef name, value;
  for (int i = 0; varList->GetVar(i, name, value); ++i) {
    if (name == "func") continue;
    // Tested before the value is decoded, so a "type" pair also counts for a "data" pair that
    // follows it in the same row.
    if (name == "type" && value == "utf16") utf16 = true;
    const QString text = utf16 && name == "data" ? QString::fromUtf8(value.Text(), value.Length())
                                                  : tr.toQString(value.Text(), value.Length());
    item.tags.insert(tr.toQString(name.Text(), name.Length()), text);
  }
  postResult(item);
}

void TaskDiff::Diff(FileSys* f1, FileSys* f2, int, char* diffFlags, Error*) {
  // The first missing file ends the diff, so when both are missing f1 alone is named.
  for (FileSys* f : {f1, f2}) {
    if (f->Stat() & StatExists) continue;
    Error missing;
    missing.Set(MsgQXQt::DiffMissingFile) << *f->Path();
    Message(&missing);
    return;
  }
  if (IsTextKind(f1) && IsTextKind(f2)) {
    diffText(f1, f2, diffFlags);
    return;
  }
  Error compare;
  // The answer means something only if compare holds no error, hence the error is tested first
  // below.
  const int differ = f1->Compare(f2, &compare);
  Error result;
  if (compare.Test())
    result.Set(MsgQXQt::ComparingBinaryFilesError) << *f1->Path() << *f2->Path();
  else if (differ)
    result.Set(MsgQXQt::ComparingBinaryFilesDiffer) << *f1->Path() << *f2->Path();
  else
    result.Set(MsgQXQt::ComparingBinaryFilesSame) << *f1->Path() << *f2->Path();
  Message(&result);
}

// The output goes to a file reserved in this process's private folder,
// never to a guessable name; the file object removes it when destroyed,
// whatever failed.
void TaskDiff::diffText(FileSys* f1, FileSys* f2, const char* diffFlags) {
  const QString folder = FileSystem::TmpDirName();
  Error e;
  if (folder.isEmpty()) {
    // Sys takes the reason it reports from errno, which no failed system call has set here.
    errno = EACCES;
    e.Sys("mkdir", "temporary folder");
    Message(&e);
    return;
  }
  std::unique_ptr<FileSys> out(FileSys::Create(f1->type));
  out->isTemp = 1;
  QByteArray beside = QFile::encodeName(folder + QStringLiteral("/diff"));
  out->MakeLocalTemp(beside.data());

  DiffFlags flags;
  flags.Init(diffFlags);
  {
    ::Diff diff;
    // Each step runs only while e is clean, but CloseOutput runs in any case. The block destroys
    // the diff object before the output is opened again for reading.
    diff.SetInput(f1, f2, flags, &e);
    if (!e.Test()) diff.SetOutput(out.get(), &e);
    if (!e.Test()) diff.DiffWithFlags(flags);
    diff.CloseOutput(&e);
  }
  StrBuf text;
  if (!e.Test()) out->Open(OpenRead, &e);
  if (!e.Test()) out->ReadWhole(&text, &e);
  if (e.Test()) {
    Message(&e);
    return;
  }
  out->Close(&e);
  Task::OutputText(static_cast<const char*>(text.Text()), text.Length());
}

void TaskDirs::Message(Error* err) {
  if (FirstMessageIs(err, MsgDm::ReferClient)) setSuppressErrorDialog(true);
  Task::Message(err);
}

// Local names and text are UTF-8 on every platform this program runs on.
FileSys* TaskPrint::File(FileSysType type) {
  FileSys* f = FileSys::Create(type);
  if (f) f->charSet = CharSetApi::UTF_8;
  return f;
}

}  // namespace Op
