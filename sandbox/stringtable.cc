/*
 * Fills itself through init() at the first lookup, then answers in both directions from two hash
 * maps that Put writes together.
 */
#include "sandbox/stringtable.h"

namespace API {

namespace {

const int kBuckets = 11;

}  // namespace

StringTable::StringTable() : valueToWord(kBuckets), wordToValue(kBuckets) {}

StringTable::~StringTable() {
  valueToWord.clear();
  wordToValue.clear();
}

void StringTable::Put(int value, const std::string& word) {
  valueToWord[value] = word;
  wordToValue[word] = value;
}

void StringTable::Fill() {
  // Emptiness is the only sign of a missing fill, so a Put before the first lookup keeps init()
  // from running.
  if (IsEmpty()) init();
}

bool StringTable::Find(int value, std::string& word) {
  Fill();
  auto it = valueToWord.find(value);
  if (it == valueToWord.end()) return false;
  word = it->second;
  return true;
}

bool StringTable::Find(const std::string& word, int& value) {
  Fill();
  auto it = wordToValue.find(word);
  if (it == wordToValue.end()) return false;
  value = it->second;
  return true;
}

std::string StringTable::ToString(int value) {
  std::string word;
  return Find(value, word) ? word : defaultWord;
}

int StringTable::FromString(const std::string& word) {
  // Unset until Find succeeds, and read only then.
  int value;
  return Find(word, value) ? value : defaultValue;
}

}  // namespace API
