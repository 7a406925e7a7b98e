// Turns one row of the server's fstat output into an Fstat record, and
// derives what the server does not say outright: the strongest action
// among other clients' opens, whether one of them holds a lock, and the
// file's disposition. One parser serves one row, on the thread that reads
// the command's output.

#ifndef QX_DESKTOP_OP_FSTATPARSER_H
#define QX_DESKTOP_OP_FSTATPARSER_H

#include "desktop/op/fstat.h"
#include "desktop/op/stringtranslator.h"

class StrDict;
class StrPtr;

namespace Op {

class FstatParser {
 public:
  // timeOffset: the server's time-zone offset in seconds, added to the head
  // time.
  FstatParser(bool unicode, int timeOffset) : tr(unicode), offset(timeOffset) {}

  // Attribute values come as hex text to be decoded into bytes.
  void setAttributesAreHexEncoded() { hexAttributes = true; }

  // A row without "depotFile" gives a record of absent values.
  Fstat parse(StrDict* dict);

  // The action that wins among two other opens: the lower non-zero one.
  static FileOpenAction maxOtherAction(FileOpenAction a, FileOpenAction b);

 private:
  const StrPtr* get(const char* key) const;
  QString text(const char* key) const;
  int number(const char* key) const;
  bool has(const char* key) const { return get(key) != nullptr; }
  void parseAttributes();
  void compute();

  StringTranslator tr;
  StrDict* dict = nullptr;
  Fstat record;
  bool hexAttributes = false;
  int offset;
};

}  // namespace Op

#endif
