/*
 * Looks words up by value and values by word in two hashes that put fills together, calling init
 * first whenever the table is empty.
 */
#include "desktop/core/util/stringtable.h"

void StringTable::put(int value, const QString& word) {
  wordsByValue.insert(value, word);
  valuesByWord.insert(word, value);
}

void StringTable::initIfEmpty() const {
  // Lookups are const, but a table may fill itself on the first one.
  if (empty()) const_cast<StringTable*>(this)->init();
}

bool StringTable::find(int value, QString& out) const {
  initIfEmpty();
  auto it = wordsByValue.constFind(value);
  if (it == wordsByValue.constEnd()) return false;
  out = it.value();
  return true;
}

bool StringTable::find(QString word, int& out) const {
  initIfEmpty();
  auto it = valuesByWord.constFind(word);
  if (it == valuesByWord.constEnd()) return false;
  out = it.value();
  return true;
}

QString StringTable::get(int value) const {
  // Starts from the default because find leaves its out argument alone on a miss, so an unknown
  // value yields defaultWord unchanged.
  QString word = defaultWord;
  find(value, word);
  return word;
}

int StringTable::get(const QString& word) const {
  int value = defaultValue;
  find(word, value);
  return value;
}
