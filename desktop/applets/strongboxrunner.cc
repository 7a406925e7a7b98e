// The QXJsApi object's command runner: a page's command line split into
// words, its global options, the policy, one operation of the engine run
// synchronously or with a callback key, and its output gathered into the
// run-output record.

#include <QPointer>
#include <QRegularExpression>
#include <algorithm>
#include <memory>

#include "desktop/applets/commandpolicy.h"
#include "desktop/applets/strongbox.h"
#include "desktop/obj/objectcache.h"
#include "desktop/obj/server.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/obj/formdesclist.h"
#include "desktop/op/formdesc.h"
#include "desktop/op/stringtranslator.h"
#include "desktop/op/formhandler.h"
#include "desktop/op/message.h"
#include "desktop/op/operation.h"
#include "desktop/op/rootpicker.h"
#include "desktop/op/taskwaiter.h"
#include "desktop/settings/platform.h"
#include "desktop/shell/appletpermissions.h"
#include "desktop/shell/shellworkspace.h"
#include "support/error.h"
#include "support/spec.h"
#include "support/specdata.h"
#include "support/strdict.h"

namespace {

const char kProgramNameSuffix[] = "-QXJsApi";
const char kInputForm[] = "inputForm";
const char kFormFlag[] = "-i";

// What "-h" answers.
const char kUsage[] =
    "Usage: \n"
    "\n"
    "qx [ options ] command [ arg ... ]\n"
    "qx set [-s -S service ] [var[=value]]\n"
    "\n"
    "Options:\n"
    "   -h          print this message\n"
    "   -x file     read named files as xargs\n"
    "\n"
    "   -c client   set client name (default $QXCLIENT)\n"
    "   -C charset  set character set (default $QXCHARSET)\n"
    "   -d dir      set current directory for relative paths\n"
    "   -H host     set host name (default $QXHOST)\n"
    "   -L language set message language (default $QXLANGUAGE)\n"
    "   -p port     set server port (default $QXPort)\n"
    "   -P password set user's password (default $QXPASSWD)\n"
    "   -u user     set user's username (default $QXUSER)\n"
    "\n"
    "\n";

// What one run may gather, in bytes of memory: beyond it a page could hold
// the GUI thread and the memory with a single print or annotate.
const qint64 kRunOutputBound = 64 * 1024 * 1024;

// What the run's rows take of the process's memory, near enough from
// above, so that a run is bounded by its memory and not by its characters
// (a row of one-letter fields costs some hundred bytes). Qt's containers on
// a 64-bit heap: each block the allocator hands out carries a word of its
// own and is rounded to 16 bytes, 32 at least; a string's or byte array's
// block holds a 24-byte header before its data; a map is a 48-byte block
// and a 48-byte node per entry (its key and value in place); a row's
// variant is a block of its own, reached through a slot of the list. The
// room a growing text keeps beyond its end is not counted: in a block that
// large it stays untouched, so it takes no memory.
qint64 HeapBlock(qint64 bytes) { return qMax<qint64>(32, (bytes + 8 + 15) / 16 * 16); }
qint64 StringCost(qint64 size) { return HeapBlock(24 + 2 * (size + 1)); }
qint64 BytesCost(qint64 size) { return HeapBlock(24 + size + 1); }
const qint64 kMapCost = 48 + 16;
const qint64 kMapNodeCost = 48 + 16;
const qint64 kRowSlotCost = 8 + 32;

qint64 CostOf(const QVariant& value) {
  switch (value.userType()) {
    case QMetaType::QByteArray:
      return BytesCost(value.toByteArray().size());
    case QMetaType::QString:
      return StringCost(value.toString().size());
    case QMetaType::QVariantMap: {
      qint64 cost = kMapCost;
      const QVariantMap map = value.toMap();
      for (auto it = map.begin(); it != map.end(); ++it)
        cost += kMapNodeCost + StringCost(it.key().size()) + CostOf(it.value());
      return cost;
    }
    case QMetaType::QVariantList: {
      qint64 cost = HeapBlock(24);
      for (const QVariant& v : value.toList()) cost += kRowSlotCost + CostOf(v);
      return cost;
    }
    default:
      // Numbers and flags sit in the variant itself.
      return 0;
  }
}

// A client's Root, then each of its AltRoots, as the server gives them;
// empty when it gave none.
using Roots = QStringList;

// The fields' codes, which the server fixes whatever it calls them.
const int kClientCode = 301;
const int kDescriptionCode = 306;
const int kViewCode = 311;
const int kRootCode = 307;
const int kAltRootsCode = 308;
const int kChangeCode = 201;
const int kChangeClientCode = 203;
const int kChangeUserCode = 204;
const int kChangeDescriptionCode = 206;
const int kFilesCode = 210;
const int kUserCode = 651;
const int kFullNameCode = 655;
const int kPasswordCode = 657;
// A change form's Jobs (a submit's form numbers them otherwise).
const int kJobsCode = 208;
const int kSubmitJobsCode = 209;
// What a user form holds in place of a password that is kept.
const char kPasswordMask[] = "******";

// The first record the command gives in tagged form; empty when it gives
// none. The wait runs the event loop.
Op::TagDict TaggedRecordOf(Op::Context* context, const QStringList& command) {
  Op::TagDict out;
  if (!context || command.isEmpty()) return out;
  std::unique_ptr<Op::Operation> op(Op::Operation::Create(Op::Operation::translateOpType(command.first())));
  if (!op) return out;
  op->setSuppressErrorDialog(true);
  op->setIsTagged(true);
  // What it reads is judged, not taken: the context's view of its client
  // stays the one the program read itself.
  op->setWatched(false);
  for (const QString& arg : command.mid(1)) op->addArg(arg);
  QObject receiver;
  bool got = false;
  QObject::connect(op.get(), &Op::Operation::taggedData, &receiver,
                   [&](const Op::Operation&, const Op::TagDict& record) {
                     if (got) return;
                     got = true;
                     out = record;
                   });
  { Op::TaskWaiter waiter(op.release(), context); }
  return out;
}

// A client's roots as the server has them now (a new one's are those the
// server would give it): its Root, then each of its AltRoots, each as the
// desktop reads a root (no trailing separator); empty when it gave none.
Roots RootsOf(Op::Context* context, const QString& client) {
  const Op::TagDict record = TaggedRecordOf(context, {QStringLiteral("client"), QStringLiteral("-o"), client});
  if (!record.contains(QStringLiteral("Root"))) return Roots();
  Roots roots;
  for (const QString& root :
       Roots{record.value(QStringLiteral("Root"))} + record.valuesForNumberedKey(QStringLiteral("AltRoots"))) {
    const QString read = Op::RootPicker(root, QStringList()).root();
    roots << (read.isEmpty() ? root : read);
  }
  return roots;
}

// What the pages of one workspace were given: the roots its client had
// at the first command of any of its pages that touched files, which held
// the root the workspace was opened with (opened), for as long as the
// workspace keeps that view. GUI thread only.
struct GivenRoots {
  Op::ClientView opened;
  Roots pinned;
};

GivenRoots* GivenRootsOf(Shell::Workspace* workspace) {
  static QHash<const QObject*, GivenRoots> kept;
  if (!kept.contains(workspace))
    QObject::connect(workspace, &QObject::destroyed, [](QObject* gone) { kept.remove(gone); });
  GivenRoots* given = &kept[workspace];
  const Op::ClientView opened = workspace->openedClientView();
  if (given->opened != opened) {
    given->opened = opened;
    given->pinned.clear();
  }
  return given;
}

// A form read with the server's definition of it, as the server reads it.
class ParsedForm {
 public:
  // ok false when the definition or the form cannot be read.
  ParsedForm(const QString& text, const Op::FormDesc& desc, const Op::Context* context)
      : tr(context && context->serverProtocol().isUnicode()) {
    if (!define(desc)) return;
    Error e;
    const QByteArray bytes = tr.fromQString(text);
    spec->Parse(StrRef(bytes.constData(), bytes.size()), &data, &e, 0);
    ok = e.GetSeverity() < E_WARN;
  }
  // The form as the server gave it in tagged form: a list's values
  // numbered, the others under the field's name.
  ParsedForm(const Op::TagDict& record, const Op::FormDesc& desc, const Op::Context* context)
      : tr(context && context->serverProtocol().isUnicode()) {
    if (record.isEmpty() || !define(desc)) return;
    for (auto it = record.begin(); it != record.end(); ++it)
      data.Dict()->SetVar(tr.fromQString(it.key()).constData(), tr.fromQString(it.value()).constData());
    ok = true;
  }
  bool read() const { return ok; }
  // Whether the definition has a field of the code.
  bool defines(int code) const { return ok && spec->Find(code); }
  // The codes of the definition's fields, in order.
  QList<int> codes() const {
    QList<int> out;
    for (int i = 0; ok && i < spec->Count(); ++i) out << spec->Get(i)->code;
    return out;
  }
  // Whether the server sets the field itself (a date).
  bool isDate(int code) const {
    const SpecElem* elem = ok ? spec->Find(code) : nullptr;
    return elem && elem->type == SDT_DATE;
  }
  QString tag(int code) const {
    const SpecElem* elem = ok ? spec->Find(code) : nullptr;
    return elem ? text(elem->tag) : QString();
  }
  // The values the form gives the field of the code; none when it leaves
  // it out (or the definition lacks it).
  QStringList values(int code) {
    QStringList out;
    SpecElem* elem = ok ? spec->Find(code) : nullptr;
    if (!elem) return out;
    if (const StrPtr* value = data.Dict()->GetVar(elem->tag.Text())) return {text(*value)};
    for (int x = 0;; ++x) {
      const StrPtr* value = data.Dict()->GetVar(elem->tag, x);
      if (!value) break;
      out << text(*value);
    }
    return out;
  }
  // Gives the field of the code these values (none: leaves it out).
  void set(int code, const QStringList& values) {
    SpecElem* elem = spec->Find(code);
    if (!elem) return;
    data.Dict()->RemoveVar(elem->tag);
    for (int x = 0; data.Dict()->GetVar(elem->tag, x); ++x) data.Dict()->RemoveVar(StrVarName(elem->tag.Text(), x));
    Error e;
    for (int x = 0; x < values.size(); ++x) {
      const QByteArray bytes = tr.fromQString(values.at(x));
      const StrRef value(bytes.constData(), bytes.size());
      data.SetLine(elem, x, &value, &e);
    }
  }
  // The form as the server's definition writes it.
  QString formatted() {
    StrBuf out;
    spec->Format(&data, &out);
    return tr.toQString(out.Text(), out.Length());
  }

 private:
  bool define(const Op::FormDesc& desc) {
    const QByteArray def = tr.fromQString(desc.spec().trimmed());
    Error e;
    spec.reset(new Spec(def.constData(), "", &e));
    return e.GetSeverity() < E_WARN;
  }
  QString text(const StrPtr& value) const { return tr.toQString(value.Text(), value.Length()); }

  const StringTranslator tr;
  std::unique_ptr<Spec> spec;
  SpecDataTable data;
  bool ok = false;
};

// Whether the form leaves the field out (or gives it no value).
bool LeftOut(const QStringList& values) { return values.isEmpty() || values == QStringList{QString()}; }

// A form from a page changes only what is the page's to change (free):
// every other field is as the server has it now, or left out, when it
// is taken from there; the dates the server sets itself. Why it may not
// be sent, else ""; *text: the form to send, the server's with the
// page's values of the free fields.
QString KeptFieldsRefusal(const QString& name, ParsedForm& page, ParsedForm& server, const QList<int>& free,
                          QString* text) {
  if (!page.read()) return StrongBox::tr("%1 -i: the form cannot be read").arg(name);
  if (!server.read()) return StrongBox::tr("%1 -i: the server's form of it cannot be read").arg(name);
  for (const int code : page.codes()) {
    if (free.contains(code) || page.isDate(code)) continue;
    const QStringList given = page.values(code);
    if (!LeftOut(given) && given != server.values(code))
      return StrongBox::tr("%1 -i: a page keeps %2 as the server has it").arg(name, page.tag(code));
  }
  for (const int code : free)
    if (page.defines(code)) server.set(code, page.values(code));
  *text = server.formatted();
  return QString();
}

// A client form from a page names the workspace's own client and changes
// its description and view alone (its roots, the server's, are checked
// against the workspace's before it goes).
QString ClientFormRefusal(const QString& name, ParsedForm& page, ParsedForm& server, const QString& ownName,
                          QString* text) {
  if (!page.read() || !page.defines(kRootCode)) return StrongBox::tr("%1 -i: the form cannot be read").arg(name);
  const QString client = page.values(kClientCode).value(0);
  if (client != ownName) return StrongBox::tr("%1 -i: %2 is not this workspace's client").arg(name, client);
  return KeptFieldsRefusal(name, page, server, {kDescriptionCode, kViewCode}, text);
}

// A form naming a user other than the viewer (named; none: hers) is
// refused; "" otherwise.
QString OtherUserRefusal(const QString& name, const QString& named, const QString& user) {
  if (named.isEmpty() || named == user) return QString();
  return StrongBox::tr("%1 -i: %2 is not this page's user").arg(name, named);
}

// A user form from a page changes the full name alone, and keeps the
// password as it is: the mask the server shows stays, and a form without
// a password (which the server takes for none below security level 2)
// gets the mask. Its mail address, reviews and job view decide where the
// server's review mail goes.
QString UserFormRefusal(const QString& name, ParsedForm& page, ParsedForm& server, const QString& user,
                        QString* text) {
  if (!page.read()) return StrongBox::tr("%1 -i: the form cannot be read").arg(name);
  // The viewer's own: another user's form is not the page's to send.
  const QString other = OtherUserRefusal(name, page.values(kUserCode).value(0), user);
  if (!other.isEmpty()) return other;
  if (page.defines(kPasswordCode)) {
    const QStringList password = page.values(kPasswordCode);
    if (password != QStringList{QLatin1String(kPasswordMask)} && !LeftOut(password))
      return StrongBox::tr("%1 -i: a page sets no password").arg(name);
  }
  QList<int> free = {kFullNameCode};
  if (page.defines(kPasswordCode)) {
    // Whatever the server showed for it, the mask is what keeps it.
    page.set(kPasswordCode, {QLatin1String(kPasswordMask)});
    free << kPasswordCode;
  }
  return KeptFieldsRefusal(name, page, server, free, text);
}

// A change form from a page is the viewer's, of the workspace's client,
// and changes the description and the files alone; it fixes no job: a
// submit would close another user's job with it.
QString ChangeFormRefusal(const QString& name, ParsedForm& page, ParsedForm& server, const QString& user,
                          const QString& client, QString* text) {
  if (!page.read()) return StrongBox::tr("%1 -i: the form cannot be read").arg(name);
  for (const int code : {kJobsCode, kSubmitJobsCode})
    for (const QString& job : page.values(code))
      if (!job.trimmed().isEmpty()) return StrongBox::tr("%1 -i: a page fixes no job").arg(name);
  const QString other = OtherUserRefusal(name, page.values(kChangeUserCode).value(0), user);
  if (!other.isEmpty()) return other;
  const QString in = page.values(kChangeClientCode).value(0);
  if (!in.isEmpty() && in != client) return StrongBox::tr("%1 -i: %2 is not this workspace's client").arg(name, in);
  const QString refused =
      KeptFieldsRefusal(name, page, server, {kChangeDescriptionCode, kFilesCode, kJobsCode, kSubmitJobsCode}, text);
  if (!refused.isEmpty()) return refused;
  const QString owner = server.values(kChangeUserCode).value(0);
  if (owner != user) return StrongBox::tr("%1 -i: the change is %2's, not this user's").arg(name, owner);
  const QString its = server.values(kChangeClientCode).value(0);
  if (its != client) return StrongBox::tr("%1 -i: the change is of %2, not this workspace's client").arg(name, its);
  return QString();
}

bool IsNullForm(const QVariant& form) {
  return !form.isValid() || form.userType() == QMetaType::Nullptr || form.userType() == QMetaType::VoidStar ||
         (form.userType() != QMetaType::QString && form.isNull());
}

// A page's text as a Latin-1 or UTF-8 encoding does not matter here: the
// words are handed on as they are.
struct Split {
  QStringList words;
  QVariant form;
  bool missingQuote = false;
};

Split SplitLine(const QString& line, const QVariant& form) {
  static const QRegularExpression nonBlank(QStringLiteral("[^\\s]"));
  static const QRegularExpression blank(QStringLiteral("\\s"));
  static const QRegularExpression closingQuote(QStringLiteral("[^\\\\](\\\\\\\\)*\""));
  Split out;
  out.form = form;
  const bool formGiven = !IsNullForm(form);
  bool afterFormFlag = false;
  int start = line.indexOf(nonBlank);
  int end = 0;
  while (start >= 0 && start < line.size() && end != -1) {
    const bool quoted = line.at(start) == QLatin1Char('"');
    if (quoted && afterFormFlag) {
      end = line.lastIndexOf(QLatin1Char('"'));
      // The opening quote alone closes nothing.
      if (end <= start) end = -1;
    } else if (quoted) {
      const QRegularExpressionMatch m = closingQuote.match(line, start);
      end = m.hasMatch() ? m.capturedStart() : -1;
    } else {
      end = line.indexOf(blank, start);
    }
    if (end < 0 && quoted) {
      out.missingQuote = true;
      return out;
    }
    if (quoted) end = line.indexOf(blank, end + 1);
    QString word = end < 0 ? line.mid(start) : line.mid(start, end - start);
    if (word.startsWith(QLatin1Char('"'))) word = word.mid(1, word.size() - 2);
    word.replace(QStringLiteral("\\\""), QStringLiteral("\""));
    if (quoted && afterFormFlag && !formGiven)
      out.form = word;
    else
      out.words << word;
    afterFormFlag = word == QLatin1String(kFormFlag);
    if (end < 0) break;
    start = line.indexOf(nonBlank, end);
  }
  return out;
}

}  // namespace

QVariant StrongBox::jsonError(const QString& message) {
  QVariantMap error;
  error.insert(QStringLiteral("error"), message);
  return error;
}

QVariant StrongBox::handleError(const QVariant& error, const QString& key) const {
  if (key.isEmpty()) return error;
  runCallbackProxy(key, error);
  return QString();
}

QVariant StrongBox::internalrc(const QString& command, const QVariant& form) const {
  return internalrc(command, form, QString());
}

QVariant StrongBox::internalrc(const QString& command, const QVariant& form, const QString& key) const {
  const auto fail = [&](const QString& text) { return handleError(jsonError(text), key); };

  // Step 1: the words.
  Split split = SplitLine(command, form);
  if (split.missingQuote) return fail(tr("Missing quote somewhere"));
  QStringList& words = split.words;

  // Step 2: the connection.
  Shell::Workspace* w = workspace();
  Obj::Stash* stash = w ? w->stash() : nullptr;
  Op::Context* own = stash ? stash->context() : nullptr;
  const Op::Configuration ownConfiguration = own ? own->configuration() : Op::Configuration();
  Op::Configuration configuration = ownConfiguration;
  bool tagged = false;

  // Step 3: the global options.
  while (!words.isEmpty() && words.first().startsWith(QLatin1Char('-'))) {
    QString option = words.takeFirst();
    if (option.compare(QLatin1String("-ztag"), Qt::CaseInsensitive) == 0) {
      tagged = true;
      continue;
    }
    if (option.size() >= 3) {
      words.prepend(option.mid(2));
      option = option.left(2);
    }
    const QChar letter = option.size() == 2 ? option.at(1) : QChar();
    switch (letter.unicode()) {
      case 'G':
      case 's':
      case 'V':
      case 'd':
      case 'H':
      case 'P':
      case 'Q':
      case 'L':
      // It read any local file into the command, and back through the errors.
      case 'x':
        return fail(tr("%1 not supported in QXJsApi").arg(option));
      case 'h': {
        QVariantMap help;
        help.insert(QStringLiteral("help"), QString::fromLatin1(kUsage));
        return handleError(help, key);
      }
      case 'c':
      case 'p':
      case 'u':
      case 'C': {
        if (words.isEmpty()) return fail(tr("%1 not enough arguments").arg(option));
        const QString value = words.takeFirst();
        if (letter == QLatin1Char('c')) configuration.setClient(value);
        if (letter == QLatin1Char('p')) configuration.setPort(value);
        if (letter == QLatin1Char('u')) configuration.setUser(value);
        if (letter == QLatin1Char('C')) configuration.setCharset(value);
        break;
      }
      default:
        return fail(tr("%1 not supported in QXJsApi").arg(option));
    }
  }
  // Another user's ticket, or a prompt for their password, is not the
  // page's to use.
  if (configuration.user() != ownConfiguration.user())
    return fail(tr("-u may only name the connection's own user"));
  const bool portChanged = configuration.port() != ownConfiguration.port();
  // Another port only when the user trusts it.
  if (portChanged) {
    Shell::AppletPermissions permissions;
    permissions.restore();
    if (!permissions.isTrustedServer(configuration.port()))
      return fail(tr("-p %1: not a server the user trusts").arg(configuration.port()));
  }

  // Step 4: the command.
  const QString commandName = words.isEmpty() ? QStringLiteral("help") : words.takeFirst();
  // A broker runs whatever it is told, server commands of any table too.
  if (commandName == QLatin1String("broker")) return fail(tr("broker not supported in QXJsApi"));

  // Step 5: the policy.
  const QString refused = refusal(portChanged, commandName, words);
  if (!refused.isEmpty()) return fail(refused);
  const bool filesTouched = touchesClientFiles(commandName);
  if (filesTouched && configuration.client() != ownConfiguration.client())
    return fail(tr("-c %1: not this workspace's client").arg(configuration.client()));
  // What the server runs it as: workspace is client, changelist change.
  const QString command = Applets::ServerCommandOf(commandName);
  // The word that takes the form, as step 8 reads it.
  const bool formGiven = words.contains(QLatin1String(kFormFlag));
  const bool clientForm = command == QLatin1String("client") && formGiven;
  const bool userForm = command == QLatin1String("user") && formGiven;
  const bool changeForm = (command == QLatin1String("change") || command == QLatin1String("submit") ||
                           command == QLatin1String("shelve")) &&
                          formGiven;

  // Step 6: the type.
  const Op::OperationType type = Op::Operation::translateOpType(commandName);

  // Step 7: the operation.
  std::unique_ptr<Op::Operation> operation(Op::Operation::Create(type));
  if (!operation) return fail(tr("%1 not supported in QXJsApi").arg(commandName));
  Op::Operation* op = operation.get();
  op->setSuppressErrorDialog(!mErrorDialogEnabled);
  op->setProperty("programName", Platform::ApplicationName() + QLatin1String(kProgramNameSuffix));
  op->setIsTagged(tagged || isDefaultZTagged(commandName));
  Op::Context* context = getContext(configuration);
  if (!context) return fail(tr("qx command error: too many connections at once"));

  // Every file a command reads or writes lies under the roots of the
  // client it runs through, wherever the server says they are; and its
  // records of the files are that client's. A page's command that may
  // touch files runs only through its workspace's own client, and only
  // while that client has the roots its pages were given (those it had at
  // the first such command of any of them, which held the root the
  // workspace was opened with; kept for the workspace, so that a reloaded
  // page has the same, and never those a later read of the client
  // brought), on this server and on another: a client of another user,
  // or a new one, has roots anywhere (the user's home as easily), and
  // anyone with write access may move an unlocked client's roots. Nor may
  // a page give the client other roots, or bind it to another host (its
  // form keeps them). The roots may move between the check and the
  // command, so the command itself touches files under that root alone.
  QPointer<const StrongBox> alive(this);
  if (filesTouched) {
    const QString notKnown = tr("%1: the roots of this workspace are not known").arg(commandName);
    const QString moved = tr("%1: the roots of this workspace are no longer those the page was given").arg(commandName);
    const QPointer<Shell::Workspace> open(w);
    const QString given = w ? w->openedClientView().rootDirectory() : QString();
    if (given.isEmpty()) return fail(notKnown);
    bool justPinned = false;
    if (GivenRootsOf(w)->pinned.isEmpty()) {
      const Roots roots = RootsOf(own, ownConfiguration.client());
      if (!alive || !open) return QVariant();
      if (roots.isEmpty()) return fail(notKnown);
      if (!roots.contains(given)) return fail(moved);
      GivenRootsOf(w)->pinned = roots;
      justPinned = true;
    }
    if (!justPinned || context != own) {
      const Roots roots = RootsOf(context, configuration.client());
      if (!alive || !open) return QVariant();
      if (roots != GivenRootsOf(w)->pinned) {
        if (portChanged)
          return fail(tr("-p %1: the client's roots there are not this workspace's").arg(configuration.port()));
        return fail(moved);
      }
    }
    op->setPinnedRoots({given});
    // Run in it, the server names that root for the client's files.
    op->setWorkingDirectory(primitive::LocalPath(given));
  }

  // Step 8: the arguments and the form.
  while (!words.isEmpty()) {
    const QString word = words.takeFirst();
    op->addArg(word);
    if (word != QLatin1String(kFormFlag)) continue;
    if (iIsFlag(commandName)) {
      if (!IsNullForm(split.form)) words.append(split.form.toString());
      split.form = QVariant();
      continue;
    }
    const QVariant& f = split.form;
    if (IsNullForm(f)) return fail(tr("qx command error: last argument found was a '-i'"));
    // Another name of a command takes its command's form; submit and
    // shelve take a change's.
    const auto descOf = [&] {
      const QString form = changeForm ? QStringLiteral("change") : command;
      const Op::FormType formType = Op::FormType(Op::FormDescList::nameToType(form));
      const Ptr<Obj::Server> server = Obj::ObjectCache::Instance()->server(context);
      if (server && server->formDescList()) return server->formDescList()->formDesc(context, formType);
      Op::FormDescList list;
      return list.formDesc(context, formType);
    };
    const bool map = f.userType() == QMetaType::QVariantMap;
    if (!map && f.userType() != QMetaType::QString) return fail(tr("qx command error: unrecognized datatype in form"));
    if (map ? f.toMap().isEmpty() : f.toString().isEmpty()) return fail(tr("qx command error: empty form"));
    Op::FormDesc desc;
    if (clientForm || userForm || changeForm || map) {
      desc = descOf();
      if (!alive) return QVariant();
    }
    QString text = f.toString();
    if (map) {
      const QVariantMap fields = f.toMap();
      QHash<QString, QVariant> values;
      for (auto it = fields.begin(); it != fields.end(); ++it) values.insert(it.key(), it.value());
      text = Op::FormHandler().formatted(values, desc, context);
    }
    QString formRefused;
    if (clientForm || userForm || changeForm) {
      // Judged field by field against the form the server has now.
      ParsedForm parsed(text, desc, context);
      QStringList read = {command, QStringLiteral("-o")};
      if (clientForm) read << ownConfiguration.client();
      if (userForm) read << configuration.user();
      const QString change = parsed.values(kChangeCode).value(0);
      if (changeForm) {
        read[0] = QStringLiteral("change");
        if (!change.isEmpty() && change != QLatin1String("new")) read << change;
      }
      ParsedForm server(TaggedRecordOf(context, read), desc, context);
      if (!alive) return QVariant();
      formRefused = clientForm ? ClientFormRefusal(commandName, parsed, server, ownConfiguration.client(), &text)
                    : userForm ? UserFormRefusal(commandName, parsed, server, configuration.user(), &text)
                               : ChangeFormRefusal(commandName, parsed, server, configuration.user(),
                                                   configuration.client(), &text);
    }
    if (!formRefused.isEmpty()) return fail(formRefused);
    op->setInput(QLatin1String(kInputForm), text);
  }

  auto* run = new Run;
  run->key = key;
  runs.insert(op, run);
  auto* self = const_cast<StrongBox*>(this);
  connect(op, &Op::Operation::taggedData, self, &StrongBox::processQXTaggedData);
  connect(op, &Op::Operation::message, self, &StrongBox::processQXMessage);
  connect(op, &Op::Operation::text, self, &StrongBox::processQXText);
  connect(op, &Op::Operation::binary, self, &StrongBox::processQXBinary);
  connect(op, &Op::Operation::fstatData, self, &StrongBox::processFstatdata);
  connect(op, &Op::Operation::done, self, &StrongBox::processQXDone);
  connect(op, &QObject::destroyed, self, [self](QObject* gone) { self->operationGone(gone); });

  // Step 9: running.
  if (!key.isEmpty()) {
    context->scheduleTask(operation.release());
    return QString();
  }
  { Op::TaskWaiter waiter(operation.release(), context); }
  // Gone while it waited (its page closed): nothing of it may be touched.
  if (!alive) return QVariant();
  Run* ended = runs.take(op);
  if (!ended) return jsonError(tr("qx command error: the command did not complete"));
  QVariantMap record;
  if (ended->done && !ended->overflowed) {
    record.insert(QStringLiteral("size"), ended->rows.size());
    record.insert(QStringLiteral("data"), ended->rows);
  } else {
    record = incompleteRecord(ended).toMap();
  }
  delete ended;
  return record;
}

QVariant StrongBox::incompleteRecord(const Run* run) {
  if (run->overflowed)
    return jsonError(tr("qx command error: the output passed the bound of %1 MB").arg(kRunOutputBound >> 20));
  return jsonError(tr("qx command error: the command did not complete"));
}

bool StrongBox::gather(const Op::Operation& operation, Run* run, qint64 size) {
  if (run->overflowed) return false;
  run->gathered += size;
  if (run->gathered <= kRunOutputBound) return true;
  run->overflowed = true;
  run->rows.clear();
  // The engine stops the command; its end still comes through done.
  const_cast<Op::Operation&>(operation).cancel();
  return false;
}

void StrongBox::appendRow(const Op::Operation& operation, Run* run, const QVariantMap& row) {
  if (gather(operation, run, kRowSlotCost + CostOf(row))) run->rows.append(row);
}

StrongBox::Run* StrongBox::runOf(const Op::Operation& operation) const { return runs.value(&operation); }

void StrongBox::processQXTaggedData(const Op::Operation& operation, const Op::TagDict& record) {
  Run* run = runOf(operation);
  if (!run) return;
  QVariantMap row;
  for (auto it = record.begin(); it != record.end(); ++it) row.insert(it.key(), it.value());
  appendRow(operation, run, row);
}

void StrongBox::processQXMessage(const Op::Operation& operation, const Op::Message& message) {
  Run* run = runOf(operation);
  const int severity = message.severity();
  if (!run || severity <= 0) return;
  const QString kind = severity >= 3 ? QStringLiteral("qxERROR")
                                     : severity == 2 ? QStringLiteral("qxWARNING") : QStringLiteral("qxINFO");
  QVariantMap args;
  const QHash<QString, QString> messageArgs = message.args();
  for (auto it = messageArgs.begin(); it != messageArgs.end(); ++it) args.insert(it.key(), it.value());
  QVariantMap inner;
  inner.insert(QStringLiteral("severity"), severity);
  inner.insert(QStringLiteral("generic"), message.generic());
  inner.insert(QStringLiteral("args"), args);
  inner.insert(QStringLiteral("message"), message.formatted());
  QVariantMap row;
  row.insert(kind, inner);
  appendRow(operation, run, row);
}

void StrongBox::appendOutput(const Op::Operation& operation, const char* key, const QVariant& output) {
  Run* run = runOf(operation);
  if (!run || run->overflowed) return;
  // Output before any row starts one of its own.
  if (run->rows.isEmpty()) {
    if (!gather(operation, run, kRowSlotCost + kMapCost)) return;
    run->rows.append(QVariantMap());
  }
  // Taken out of the list and the row, so that each is held once and grows
  // in place: a copy per piece would make gathering quadratic.
  QVariant& lastRow = run->rows.last();
  QVariantMap last = lastRow.toMap();
  lastRow = QVariant();
  QVariant& held = last[QLatin1String(key)];
  qint64 added = 0;
  if (!held.isValid()) {
    held = output;
    added = kMapNodeCost + StringCost(qstrlen(key)) + CostOf(output);
  } else if (output.userType() == QMetaType::QByteArray) {
    QByteArray bytes = held.toByteArray();
    held = QVariant();
    const qint64 before = BytesCost(bytes.size());
    bytes.append(output.toByteArray());
    added = BytesCost(bytes.size()) - before;
    held = bytes;
  } else {
    QString text = held.toString();
    held = QVariant();
    const qint64 before = StringCost(text.size());
    text.append(output.toString());
    added = StringCost(text.size()) - before;
    held = text;
  }
  lastRow = last;
  gather(operation, run, added);
}

void StrongBox::processQXText(const Op::Operation& operation, const QString& text) {
  appendOutput(operation, "text", text);
}

void StrongBox::processQXBinary(const Op::Operation& operation, const QByteArray& bytes) {
  appendOutput(operation, "binary", bytes);
}

void StrongBox::processQXDone(const Op::Operation& operation) {
  Run* run = runOf(operation);
  if (!run) return;
  run->done = true;
  // A synchronous run is read where it waits.
  if (run->key.isEmpty()) return;
  runs.remove(&operation);
  QVariantMap record;
  if (run->overflowed) {
    record = incompleteRecord(run).toMap();
  } else {
    record.insert(QStringLiteral("size"), run->rows.size());
    record.insert(QStringLiteral("data"), run->rows);
  }
  const QString key = run->key;
  delete run;
  runCallbackProxy(key, record);
}

void StrongBox::operationGone(const QObject* operation) {
  Run* run = runs.value(operation);
  // Ended by done, or a synchronous run, which its wait ends.
  if (!run || run->done || run->key.isEmpty()) return;
  runs.remove(operation);
  const QString key = run->key;
  const QVariant record = incompleteRecord(run);
  delete run;
  runCallbackProxy(key, record);
}

QString ToJSKey(const QString& name) { return name.toLower().replace(QLatin1Char(' '), QLatin1Char('_')); }
