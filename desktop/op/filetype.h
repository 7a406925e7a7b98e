// A server file type as a value: the text the server reports for a
// revision ("text", "binary+x", "ktext"), its base type, its modifier bits
// and the number of revisions the server keeps. Texts that parse are kept
// in one process-wide cache, so a listing's repeated types parse once.
// Copied freely between threads.

#ifndef QX_DESKTOP_OP_FILETYPE_H
#define QX_DESKTOP_OP_FILETYPE_H

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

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

  class FiletypeCache {
   public:
    bool lookup(const QString& text, VostrellFiletype& out);
    VostrellFiletype insert(const QString& text, const VostrellFiletype& value);
    // Fills in the older single-word names; called under the lock.
    void prime();
    // How many texts were parsed and inserted since start (the primed names excluded).
    int inserted() const;

   private:
    mutable QMutex mutex;
    QHash<QString, VostrellFiletype> types;
    bool primed = false;
    int insertCount = 0;
  };

  // An unset type: "none", base type 0.
  VostrellFiletype() : text(QStringLiteral("none")) {}
  VostrellFiletype(const QString& text, Type type, Attribute attributes)
      : text(text), base(type), bits(attributes) {}
  explicit VostrellFiletype(const QString& text) { *this = text; }
  VostrellFiletype& operator=(const QString& text);

  QString toString() const { return text; }
  Type type() const { return base; }
  int attributes() const { return bits; }
  int numRevisionsStored() const { return revisions; }
  QString typeToString() const { return TypeToString(base); }
  bool isTextLike() const { return base == Text || base == Unicode || base == Utf16; }
  bool isBinary() const { return base == Binary; }
  bool isSymLink() const { return base == Symlink; }

  bool operator==(const VostrellFiletype& o) const {
    return text == o.text && base == o.base && bits == o.bits && revisions == o.revisions;
  }
  bool operator!=(const VostrellFiletype& o) const { return !(*this == o); }

  static Type TypeFromString(const QString& name);
  static QString TypeToString(Type type);
  static QStringList TypeStrings(int unused = 0);
  static FiletypeCache& Cache();

 private:
  bool parse(const QString& text);

  QString text;
  Type base = None;
  int bits = NoAttributes;
  int revisions = 0;
};

}  // namespace Op

#endif
