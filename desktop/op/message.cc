#include "desktop/op/message.h"

#include <QCoreApplication>
#include <cstring>
#include <vector>

#include "support/strdict.h"

namespace Op {

namespace {

// The catalogue's subsystems of the desktop program's own messages.
const int kDesktopSubsystems[] = {13, 14};

bool isDesktopMessage(const ErrorId& id) {
  for (int s : kDesktopSubsystems)
    if (id.Subsystem() == s) return true;
  return false;
}

bool isHiddenVariable(const StrRef& name) {
  for (const char* prefix : {"code", "fmt", "func"}) {
    const int n = static_cast<int>(strlen(prefix));
    if (name.Length() >= n && !strncmp(name.Text(), prefix, n)) return true;
  }
  return false;
}

}  // namespace

struct Message::Priv {
  Error error;
  bool unicode = false;
  bool willPrompt = false;
  int code = 0;
  QHash<QString, QString> args;
  QString text;
};

Message::Message(const Error* error, const StringTranslator& translator)
    : d(std::make_shared<Priv>()) {
  if (error) {
    d->error = *error;
    d->error.Snap();
  }
  d->unicode = translator.isUnicode();
  const ErrorId* first = d->error.GetId(0);
  d->code = d->error.GetSeverity() > E_EMPTY && first ? first->code : 0;
}

QString Message::toQString(const char* bytes, int length) const {
  return StringTranslator(d->unicode).toQString(bytes, length);
}

int Message::severity() const { return d ? d->error.GetSeverity() : E_EMPTY; }
int Message::generic() const { return d ? d->error.GetGeneric() : 0; }
int Message::code() const { return d ? d->code : 0; }

bool Message::checkId(const ErrorId& id) const { return d && d->code != 0 && d->code == id.code; }

bool Message::containsId(const ErrorId& id) const {
  if (!d) return false;
  for (int i = 0; const ErrorId* e = d->error.GetId(i); ++i)
    if (e->code == id.code) return true;
  return false;
}

QList<Message::Code> Message::codes() const {
  QList<Code> list;
  if (!d) return list;
  for (int i = 0; const ErrorId* e = d->error.GetId(i); ++i) list.append({e->code, toQString(e->fmt)});
  return list;
}

QHash<QString, QString> Message::args() const {
  if (!d) return QHash<QString, QString>();
  if (d->args.isEmpty()) {
    if (StrDict* dict = d->error.GetDict()) {
      StrRef name, value;
      for (int i = 0; dict->GetVar(i, name, value); ++i) {
        if (isHiddenVariable(name)) continue;
        d->args.insert(toQString(name.Text(), name.Length()),
                       toQString(value.Text(), value.Length()));
      }
    }
  }
  return d->args;
}

QString Message::formatted() const {
  if (!d) return QString();
  if (d->text.isEmpty()) d->text = format();
  return d->text;
}

QString Message::format() const {
  if (d->error.IsEmpty()) return QString();
  // The desktop's own formats go through the translations; the others are
  // shown as the server sent them. A translated format is set as the
  // message's local text on a copy, so the record keeps its own.
  Error copy(d->error);
  const StringTranslator translator(d->unicode);
  for (int i = 0; const ErrorId* id = copy.GetId(i); ++i) {
    if (!isDesktopMessage(*id)) continue;
    const QByteArray local = translator.fromQString(QCoreApplication::translate("Op::Message", id->fmt));
    copy.GetDict()->SetVar(StrVarName("lfmt", i), StrRef(local.constData(), local.size()));
  }
  StrBuf text;
  copy.Fmt(text, copy.GetSeverity() == E_INFO ? 0 : Error::FmtNewline);
  return toQString(text.Text(), text.Length());
}

bool Message::willPromptError() const { return d && d->willPrompt; }

void Message::setWillPromptError(bool prompt) {
  if (d) d->willPrompt = prompt;
}

// Desktop engine messages: subsystem 14.
const ErrorId MsgQXQt::OutputInfo = {ErrorCode(E_INFO, 1, GenericNone, 14, 1), "%msg%"};
const ErrorId MsgQXQt::OutputError = {ErrorCode(E_FATAL, 1, GenericNone, 14, 2), "%msg%"};
const ErrorId MsgQXQt::ServerTooOld = {
    ErrorCode(E_FATAL, 1, GenericFault, 14, 3),
    "Only 2008.1 or later servers supported by %application%."};
const ErrorId MsgQXQt::NoValidRoot = {ErrorCode(E_FAILED, 2, GenericConfig, 14, 4),
                                      "Client '%client%' has no root usable from host '%host%'."};
const ErrorId MsgQXQt::OperationCancelledByUser = {ErrorCode(E_FAILED, 0, GenericFault, 14, 5),
                                                   "Operation cancelled by user."};
const ErrorId MsgQXQt::DiffMissingFile = {ErrorCode(E_WARN, 1, GenericFault, 14, 7),
                                          "Diff error: missing file -- %file%."};
const ErrorId MsgQXQt::ComparingBinaryFilesError = {
    ErrorCode(E_WARN, 2, GenericFault, 14, 8), "Error Comparing binary files: %file1% %file2%."};
const ErrorId MsgQXQt::ComparingBinaryFilesDiffer = {
    ErrorCode(E_INFO, 2, GenericNone, 14, 9), "Binary files differ: %file1% %file2%."};
const ErrorId MsgQXQt::ComparingBinaryFilesSame = {
    ErrorCode(E_INFO, 2, GenericNone, 14, 10), "Binary files are equivalent: %file1% %file2%."};
const ErrorId MsgQXQt::FormError = {
    ErrorCode(E_FAILED, 2, GenericFault, 14, 11),
    "Error at line %line% of field '%field%' in %domain% specification."};
const ErrorId MsgQXQt::TemporaryCopyRefused = {
    ErrorCode(E_WARN, 1, GenericUsage, 14, 12),
    "%file% - not written: a copy must be a new file in the private temporary folder."};
const ErrorId MsgQXQt::EditedResultRefused = {
    ErrorCode(E_WARN, 1, GenericUsage, 14, 13),
    "%file% - not read: the edited result must be a file in the private temporary folder."};
const ErrorId MsgQXQt::ServerNoAnswer = {ErrorCode(E_FAILED, 2, GenericComm, 14, 14),
                                         "The server %server% did not answer within %seconds% seconds."};

static_assert(ErrorCode(E_INFO, 1, GenericNone, 14, 1) == 0x11003801, "code layout");
static_assert(ErrorCode(E_FAILED, 2, GenericConfig, 14, 4) == 0x32243804, "code layout");

}  // namespace Op
