// API::StringTable: a two-way table between the values of an enumeration
// and their words. A subclass lists its pairs and defaults in init(), which
// the table runs at its first lookup, so a static table costs nothing
// before it is used and needs no start-up order. Words compare exactly.
// The fill is not guarded: a table is used by one thread.

#ifndef QX_SANDBOX_STRINGTABLE_H
#define QX_SANDBOX_STRINGTABLE_H

#include <string>
#include <unordered_map>

namespace API {

class StringTable {
 public:
  StringTable();
  virtual ~StringTable();
  StringTable(const StringTable&) = default;
  StringTable& operator=(const StringTable&) = default;

  // Puts the pairs and the defaults; runs again while nothing is put.
  virtual void init() {}

  // The word replaces any earlier word of the value, and the value any
  // earlier value of the word; an earlier word of the value still finds it.
  void Put(int value, const std::string& word);
  void SetDefaultValue(int value) { defaultValue = value; }
  void SetDefaultWord(const std::string& word) { defaultWord = word; }

  // Leave the out argument alone when there is nothing to find.
  bool Find(int value, std::string& word);
  bool Find(const std::string& word, int& value);
  std::string ToString(int value);
  int FromString(const std::string& word);

  bool IsEmpty() const { return valueToWord.empty(); }

 private:
  void Fill();

  std::unordered_map<int, std::string> valueToWord;
  std::unordered_map<std::string, int> wordToValue;
  int defaultValue = 0;
  std::string defaultWord;
};

// The typed base of the concrete tables.
template <class Enum>
class StringTableT : public StringTable {};

}  // namespace API

#endif
