// A message of a server command or of the client library (info, warning or
// error) as the desktop program hands it to listeners: a cheap handle to a
// shared copy of the library's Error, with severity tests, identifier
// checks, the arguments as QStrings and the formatted text (the desktop's
// own messages translated). Copies share the record and its caches; a
// message is built on one thread and then read on another, never on two at
// once. Also: the engine's own message identifiers and a log entry.

#ifndef QX_DESKTOP_OP_MESSAGE_H
#define QX_DESKTOP_OP_MESSAGE_H

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <memory>

#include "desktop/op/stringtranslator.h"
#include "support/error.h"

namespace Op {

class Context;

class Message {
 public:
  struct Code {
    int code;
    QString format;
  };

  // An empty message.
  Message() = default;
  Message(const Error* error, const StringTranslator& translator);

  int severity() const;
  int generic() const;
  bool isEmpty() const { return severity() == E_EMPTY; }
  bool isInfo() const { return severity() == E_INFO; }
  bool isWarning() const { return severity() == E_WARN; }
  bool isBad() const { return severity() >= E_WARN; }
  bool isError() const { return severity() >= E_FAILED; }
  bool isVeryBad() const { return isError(); }

  // The code of the first identifier.
  int code() const;
  // Whether the first identifier is id; containsId: any of them.
  bool checkId(const ErrorId& id) const;
  bool containsId(const ErrorId& id) const;
  QList<Code> codes() const;

  // The named arguments (not the "code", "fmt" or "func" variables).
  QHash<QString, QString> args() const;
  QString formatted() const;

  bool willPromptError() const;
  void setWillPromptError(bool prompt);

 private:
  struct Priv;
  QString toQString(const char* bytes, int length = -1) const;
  QString format() const;

  std::shared_ptr<Priv> d;
};

// The engine's own messages (subsystem 14 of the catalogue).
class MsgQXQt {
 public:
  static const ErrorId OutputInfo;
  static const ErrorId OutputError;
  static const ErrorId ServerTooOld;
  static const ErrorId NoValidRoot;
  static const ErrorId OperationCancelledByUser;
  static const ErrorId DiffMissingFile;
  static const ErrorId ComparingBinaryFilesError;
  static const ErrorId ComparingBinaryFilesDiffer;
  static const ErrorId ComparingBinaryFilesSame;
  static const ErrorId FormError;
  static const ErrorId TemporaryCopyRefused;
  static const ErrorId EditedResultRefused;
  static const ErrorId ServerNoAnswer;
};

// One entry for the user's log.
class LogDesc {
 public:
  // Kinds 1 to 6; the log handlers tell them apart. The custom tools write 1.
  enum Type : int { ToolOutput = 1 };

  LogDesc(Type type, const QString& text, Context* context)
      : type(type), text(text), context(context) {}

  const Type type;
  const QString text;
  Context* const context;
};

}  // namespace Op

Q_DECLARE_METATYPE(Op::Message)

#endif
