#include "desktop/op/taskform.h"

#include <QRegularExpression>

#include "desktop/op/fstatparser.h"
#include "support/error.h"
#include "support/msgdb.h"
#include "support/msgdm.h"
#include "support/msgserver.h"
#include "support/strdict.h"

namespace Op {

namespace {

const char kInputForm[] = "inputForm";

// The variables of the error's first message, each placeholder given its
// value from the error, in the form an error is sent in.
void FirstMessageVars(const Error& from, StrDict* out) {
  const ErrorId* id = from.GetId(0);
  StrDict* vars = from.GetDict();
  out->SetVar("code0", StrBuf() << id->code);
  out->SetVar("fmt0", id->fmt);
  for (const char* p = id->fmt; (p = strchr(p, '%'));) {
    if (p[1] == '%') {
      p += 2;
      continue;
    }
    const char* end = strchr(p + 1, '%');
    if (!end) break;
    const StrBuf name(StrRef(p + 1, static_cast<int>(end - p - 1)));
    const StrPtr* value = vars ? vars->GetVar(name) : nullptr;
    if (name.Length() && name.Text()[0] != '!') out->SetVar(name, value ? StrRef(*value) : StrRef());
    p = end + 1;
  }
}

}  // namespace

void TaskForm::InputData(StrBuf* strbuf, Error*) {
  const QString form = input(QLatin1String(kInputForm));
  strbuf->Clear();
  strbuf->Terminate();
  if (!form.isEmpty()) {
    const QByteArray bytes = translator().fromQString(form);
    strbuf->Append(bytes.constData(), bytes.size());
  }
}

void TaskForm::OutputStat(StrDict* varList) {
  ResultItem item(ResultItem::TaggedData);
  item.tags = tagsOf(varList, {"func", "specdef", "specFormatted"});
  postResult(item);
}

// A syntax error of the form names its line in the whole text; the user
// wants the field and the line within it.
void TaskForm::Message(Error* err) {
  StrDict* vars = err->GetDict();
  const StrPtr* lineVar = vars ? vars->GetVar("line") : nullptr;
  if (err->GetErrorCount() != 3 || err->GetId(1)->code != MsgDb::LineNo.code ||
      err->GetId(2)->code != MsgServer::ErrorInSpec.code || !lineVar) {
    Task::Message(err);
    return;
  }
  const int line = atoi(lineVar->Text());
  const StrPtr* domainVar = vars->GetVar("domain");
  const StrBuf domain(domainVar ? StrRef(*domainVar) : StrRef());

  // A value line is indented, and may hold a colon of its own.
  static const QRegularExpression fieldStart(QStringLiteral("\\A[^:\\s][^:\n]*:"));
  const QStringList lines = input(QLatin1String(kInputForm)).split(QLatin1Char('\n'));
  int fieldLine = 0;
  QString field;
  for (int i = 0; i < lines.size() && i < line; ++i) {
    if (!fieldStart.match(lines[i]).hasMatch()) continue;
    fieldLine = i;
    field = lines[i].left(lines[i].indexOf(QLatin1Char(':')));
  }

  // Built as the server would send it, so that the new error owns every text.
  StrBufDict wire;
  FirstMessageVars(*err, &wire);
  wire.SetVar("code1", StrBuf() << MsgQXQt::FormError.code);
  wire.SetVar("fmt1", MsgQXQt::FormError.fmt);
  wire.SetVar("line", StrBuf() << (line - fieldLine - 1));
  wire.SetVar("field", field.toUtf8().constData());
  wire.SetVar("domain", domain);
  Error named;
  named.UnMarshall1(wire);
  named.Snap();
  Task::Message(&named);
}

void TaskFstat::Message(Error* err) {
  // A path outside the workspace is the caller's to explain, not a dialog's.
  if (FirstMessageIs(err, MsgDm::NotUnderRoot) || FirstMessageIs(err, MsgDm::ReferClient))
    setSuppressErrorDialog(true);
  Task::Message(err);
}

void TaskFstat::OutputStat(StrDict* varList) {
  if (varList->GetVar("dir")) {
    Task::OutputStat(varList);
    return;
  }
  FstatParser parser(translator().isUnicode(), serverTimeZoneOffset());
  if (!argumentsInspected) {
    argumentsInspected = true;
    for (const QString& arg : args())
      if (arg.startsWith(QLatin1String("-O")) && arg.contains(QLatin1Char('a')) &&
          arg.contains(QLatin1Char('e')))
        hexAttributes = true;
  }
  if (hexAttributes) parser.setAttributesAreHexEncoded();
  ResultItem item(ResultItem::FstatData);
  item.fstat = parser.parse(varList);
  if (item.fstat.rawDepotPath.isEmpty()) return;
  if (++files % 100 == 0) {
    ResultItem progress(ResultItem::Progress);
    progress.current = files;
    progress.total = 0;
    postResult(progress);
  }
  postResult(item);
}

TaskInfo::~TaskInfo() { delete vars; }

void TaskInfo::OutputStat(StrDict* varList) {
  if (!vars) vars = new StrBufDict;
  const bool unicode = translator().isUnicode();
  StrRef name, value;
  for (int i = 0; varList->GetVar(i, name, value); ++i) {
    if (name == "func") continue;
    if (!unicode && name == "unicode" && !value.SCompare(StrRef("enabled"))) {
      Error e;
      e.Set(MsgServer::Unicode);
      Task::Message(&e);
    }
    if (name == "clientRoot" && !qstricmp(value.Text(), "null"))
      vars->SetVar(name, StrRef("null"));
    else
      vars->SetVar(name, value);
  }
}

void TaskInfo::Finished() {
  ResultItem item(ResultItem::TaggedData);
  if (vars) item.tags = tagsOf(vars, {});
  if (item.tags.contains(QStringLiteral("unicode")))
    item.tags.insert(QStringLiteral("charset"), connectionConfiguration().charset());
  postResult(item);
  // A task run again after a recovery reports only what that run said.
  delete vars;
  vars = nullptr;
}

}  // namespace Op
