// Interned identifiers: a name plus a number the process assigns the first
// time the name is resolved, so that command identifiers compare and hash as
// one integer. Built unresolved, so global constants are safe in static
// initialisers. The registry behind the numbers is process-wide and locked;
// one StringID object is used by one thread at a time.

#ifndef QX_DESKTOP_CORE_UTIL_STRINGID_H
#define QX_DESKTOP_CORE_UTIL_STRINGID_H

#include <QByteArray>
#include <QMetaType>

class StringID {
 public:
  StringID() = default;
  StringID(const char* name) : name(name) {}  // NOLINT: constants are written as literals
  // The copy takes the source's number, resolving the source first.
  StringID(const StringID& other) : cachedId(other.id()) { name = other.name; }
  StringID& operator=(const StringID& other) = default;

  // Dense from 0 in the order names are first resolved; differs between runs.
  int id() const;
  const QByteArray& bytes() const { return name; }

  bool operator==(const StringID& other) const { return id() == other.id(); }
  bool operator!=(const StringID& other) const { return id() != other.id(); }

 private:
  mutable QByteArray name;
  mutable int cachedId = -1;
};

inline uint qHash(const StringID& id, uint seed = 0) { return static_cast<uint>(id.id()) ^ seed; }

Q_DECLARE_METATYPE(StringID)

#endif
