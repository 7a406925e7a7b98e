// Error: how every library operation reports failure. Holds a stack of up to
// eight catalogue messages with the named arguments of their texts, the
// highest severity seen, formats them, and travels in three wire forms.
// An Error owns its private part (stack, arguments, copied texts); after
// UnMarshall1/UnMarshall2 it may borrow the caller's dictionary or buffer
// until Snap. One thread at a time per object.

#ifndef QX_SUPPORT_ERROR_H
#define QX_SUPPORT_ERROR_H

#include "support/errorid.h"
#include "support/strbuf.h"

class StrDict;
class ErrorPrivate;

class Error {
 public:
  // Fmt option bits.
  enum {
    FmtIndent = 1,    // a tab before each message
    FmtNewline = 2,   // a newline after the last message too
    FmtNoLocal = 4,   // ignore the localized "lfmtN" texts
    FmtCode = 8       // prefix each message with its unique code and ":"
  };

  static const int MaxMessages = 8;

  // Display text of each severity, indexed by severity.
  static const char* const severityText[];

  Error() : severity(E_EMPTY), generic(GenericNone), ep(nullptr) {}
  Error(const Error& other);
  ~Error();
  Error& operator=(const Error& other);

  // An error is cleared by letting it become empty; the next Set starts a
  // fresh stack and fresh arguments.
  void Clear() { severity = E_EMPTY; }

  // A step has failed when the severity is warning or more.
  int Test() const { return severity >= E_WARN; }
  int Ok() const { return severity < E_WARN; }
  int IsEmpty() const { return severity == E_EMPTY; }
  int IsInfo() const { return severity == E_INFO; }
  int IsWarning() const { return severity == E_WARN; }
  int IsError() const { return severity >= E_FAILED; }
  int IsFatal() const { return severity == E_FATAL; }

  int GetSeverity() const { return severity; }
  int GetGeneric() const { return generic; }
  const char* FmtSeverity() const;

  // Pushes a message; the arguments that follow with << fill its
  // placeholders in the order they appear in its text.
  Error& Set(const ErrorId& id);
  Error& operator<<(const StrPtr& arg);
  Error& operator<<(const StrPtr* arg);
  Error& operator<<(const char* arg);
  Error& operator<<(int arg);

  int GetErrorCount() const;
  // Index 0 is the oldest message; null when out of range.
  const ErrorId* GetId(int i) const;
  // The argument dictionary; null when the error was never set.
  StrDict* GetDict() const;

  // True when the oldest message has the unique code of id.
  bool CheckId(const ErrorId& id) const;
  // True when any message has the unique code of id.
  bool HasId(const ErrorId& id) const;

  // Formats all messages, newest first. Unless the error is info, the
  // buffer is emptied first.
  void Fmt(StrBuf& buf, int opts = 0) const;
  void Fmt(StrBuf* buf, int opts = 0) const { Fmt(*buf, opts); }
  // Formats message i counted from 1 in order of setting, or all with -1;
  // with an index no newline is added.
  void Fmt(int i, StrBuf& buf, int opts = 0) const;
  void Fmt(int i, StrBuf* buf, int opts = 0) const { Fmt(i, *buf, opts); }

  // Stops borrowing: copies texts and arguments held elsewhere.
  void Snap();

  // MsgOs::Sys with the operation, the argument and the text of errno.
  void Sys(const char* op, const char* arg);
  void Sys(const char* op, const StrPtr& arg) { Sys(op, arg.Text()); }
  void Net(const char* op, const char* arg);
  void Net(const char* op, const StrPtr& arg) { Net(op, arg.Text()); }
  // The same with MsgOs::Sys2, the second failure of a pair.
  void Net2(const char* op, const char* arg);

  static void StrError(StrBuf& buf, int errnum);
  static void StrError(StrBuf& buf);
  static void StrNetError(StrBuf& buf);
  static void SetNetError(int errnum);
  static int GetNetError();
  static bool IsNetError();
  static bool IsSysError();
  static bool IsSysNetError();

  // The outgoing id of the first map entry whose incoming code equals the
  // code of any message on the stack, or null.
  const ErrorId* MapError(const ErrorIdMap* map) const;

  // Prints the error to standard output for debugging.
  void Dump(const char* trace) const;

  // Wire forms. The UnMarshall calls check every offset, count and length
  // against the input; malformed input leaves MsgClient::BadMarshalInput and
  // returns false.
  // Form 0: decimal numbers and one block of expanded texts.
  void Marshall0(StrBuf& out) const;
  bool UnMarshall0(const StrPtr& in);
  // Form 1: "codeN"/"fmtN" variables; UnMarshall1 borrows the dictionary.
  void Marshall1(StrDict& out) const;
  bool UnMarshall1(StrDict& in);
  // Form 2: little-endian binary; UnMarshall2 borrows the buffer's texts.
  void Marshall2(StrBuf& out) const;
  bool UnMarshall2(const StrPtr& in);

  // When set (the server program does), Marshall1 copies every argument,
  // "func", "code..." and "fmt..." included.
  static bool marshallAllArgs;

  // Doubles every "%" at or after offset.
  static void EscapePercents(StrBuf& buf, int offset);

 private:
  friend class ErrorPrivate;

  void Reset();
  void Push(const ErrorId& id);
  void CopyFrom(const Error& other);
  void BadInput();

  int severity;
  int generic;
  ErrorPrivate* ep;
};

#endif
