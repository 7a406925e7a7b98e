/*
 * Checks two growable arrays through their public calls. StrArray elements are filled through the
 * pointer Put returns, and Texts copies the result into strings so that a whole array can be
 * compared in one step. StrPtrArray is given references instead, so the caller's text has to
 * outlive it.
 */
#include "support/strarray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Texts(const StrArray& a) {
  std::vector<std::string> v;
  for (int i = 0; i < a.Count(); ++i) v.emplace_back(a.Get(i)->Text(), a.Get(i)->Length());
  return v;
}

TEST(StrArray, SortByBytesAndFolded) {
  StrArray a;
  for (const char* s : {"b", "A", "a", "B", "ab"}) a.Put()->Set(s);
  a.Sort(1);
  // Bytes sort capitals first: A is 65, B 66, a 97 and b 98; a prefix such as a comes before ab.
  EXPECT_EQ(Texts(a), (std::vector<std::string>{"A", "B", "a", "ab", "b"}));

  a.Sort(0);
  std::vector<std::string> folded = Texts(a);
  ASSERT_EQ(folded.size(), 5u);
  // A and a (and B and b) are equal under folding; their order is free.
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  std::vector<std::string> got;
  for (auto& s : folded) got.push_back(lower(s));
  EXPECT_EQ(got, (std::vector<std::string>{"a", "a", "ab", "b", "b"}));
}

TEST(StrArray, PutGetEditRemove) {
  StrArray a;
  a.Put()->Set("one");
  a.Put()->Set("two");
  a.Put()->Set("three");
  a.Edit(1)->Append("!");
  a.Remove(0);
  a.Remove(7);
  EXPECT_EQ(Texts(a), (std::vector<std::string>{"two!", "three"}));
  EXPECT_EQ(a.Get(2), nullptr);
  EXPECT_EQ(a.Edit(-1), nullptr);
}

TEST(StrPtrArray, GrowsByTenAndKeepsViews) {
  const char* words[25];
  std::vector<std::string> store;
  // The strings are in place before c_str() is taken, because a growing vector may move them and
  // leave the pointers dangling.
  for (int i = 0; i < 25; ++i) store.push_back("w" + std::to_string(i));
  StrPtrArray a;
  EXPECT_EQ(a.Capacity(), 0);
  std::vector<int> caps;
  for (int i = 0; i < 25; ++i) {
    words[i] = store[i].c_str();
    a.Put(StrRef(words[i]));
    if (caps.empty() || caps.back() != a.Capacity()) caps.push_back(a.Capacity());
  }
  EXPECT_EQ(caps, (std::vector<int>{10, 20, 30}));
  for (int i = 0; i < 25; ++i) {
    ASSERT_NE(a.Get(i), nullptr);
    // Compares addresses, not characters: the array must hand back the caller's own pointer.
    EXPECT_EQ(a.Get(i)->Text(), words[i]);
    EXPECT_EQ(a.Get(i)->Length(), static_cast<int>(store[i].size()));
  }
  EXPECT_EQ(a.Get(25), nullptr);
}

}  // namespace
