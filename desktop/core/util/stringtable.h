// Two-way tables between the values of an enumeration and the words that
// stand for them in settings, saved queries and option lists. Each
// enumeration has one static StringTableT, filled once by its owner with put
// and setDefault before it is shared; lookups of a filled table only read.

#ifndef QX_DESKTOP_CORE_UTIL_STRINGTABLE_H
#define QX_DESKTOP_CORE_UTIL_STRINGTABLE_H

#include <QHash>
#include <QString>

class StringTable {
 public:
  StringTable() = default;
  StringTable(const StringTable&) = default;
  StringTable& operator=(const StringTable&) = default;
  virtual ~StringTable() = default;

  // Sets both directions for the pair and removes nothing, so a value or a
  // word given twice leaves the older pairing in the other direction.
  void put(int value, const QString& word);
  void put(int value, const char* word) { put(value, QString::fromLatin1(word)); }
  // What a lookup that finds nothing yields, by word and by value.
  void setDefault(int value) { defaultValue = value; }
  void setDefault(const QString& word) { defaultWord = word; }
  void setDefault(const char* word) { defaultWord = QString::fromLatin1(word); }

  // True and out set when the key is in the table; out untouched otherwise.
  bool find(int value, QString& out) const;
  bool find(QString word, int& out) const;
  QString get(int value) const;
  int get(const QString& word) const;
  bool empty() const { return wordsByValue.isEmpty(); }

  // Fills the table on a lookup while it is empty; the base has nothing.
  virtual void init() {}

 private:
  void initIfEmpty() const;

  QHash<int, QString> wordsByValue;
  QHash<QString, int> valuesByWord;
  int defaultValue = 0;
  QString defaultWord;
};

// The table of one enumeration.
template <typename Enum>
class StringTableT : public StringTable {
 public:
  ~StringTableT() override = default;
};

#endif
