// A server file type as a value: the text the server reports for a
// revision ("text", "binary+x", "ktext"), its base type, its modifier bits
// and the number of revisions the server keeps. Copied freely between
// threads.

#ifndef QX_OP_FILETYPE_H
#define QX_OP_FILETYPE_H

#include <QString>

namespace Op {

class VostrellFiletype {
 public:
  enum Type { None = 0, Text = 1, Binary = 2, Symlink = 3, Apple = 4, Resource = 5, Unicode = 6,
              Utf16 = 7 };

  // The modifiers written after "+".
  enum Attribute {
    NoAttributes = 0,
    Modtime = 0x001,       // m
    Writable = 0x002,      // w
    Executable = 0x004,    // x
    Keywords = 0x008,      // k
    KeywordsOld = 0x010,   // ko
    Exclusive = 0x020,     // l
    FullCopies = 0x040,    // C
    Deltas = 0x080,        // D
    Compressed = 0x100,    // F
    StoredRevisions = 0x200  // S, with an optional count
  };

  // An unset type: "none", base type 0.
  VostrellFiletype() : text(QStringLiteral("none")) {}

  QString toString() const { return text; }
  Type type() const { return base; }
  int attributes() const { return bits; }
  int storedRevisions() const { return revisions; }
  bool isSymLink() const { return base == Symlink; }

  bool operator==(const VostrellFiletype& o) const {
    return text == o.text && base == o.base && bits == o.bits && revisions == o.revisions;
  }
  bool operator!=(const VostrellFiletype& o) const { return !(*this == o); }

 private:
  QString text;
  Type base = None;
  int bits = NoAttributes;
  int revisions = 0;
};

}  // namespace Op

#endif
