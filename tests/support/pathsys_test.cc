/*
 * Checks how paths are joined, split and compared under the UNIX, NT, MAC and VMS syntaxes. Most
 * tests are tables: each row names a syntax, Make creates the matching PathSys, one operation runs
 * on it, and the resulting text is compared. SetLocal and SetCanon build a path from a root, while
 * GetCanon and IsUnderRoot test whether a path lies under one and ToParent takes off the last
 * part. The later tests cover double-byte names, arguments that are the object itself, creation by
 * number or name, and wildcard escapes.
 */
#include "support/pathsys.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/error.h"
#include "support/msgsupp.h"

namespace {

// Backslashes are written "B" in the tables so the NT rows stay readable.
std::string B(const char* s) {
  std::string r(s);
  // Each capital B turns into a backslash, so a string that passes through here can't contain a
  // real one.
  for (char& c : r)
    if (c == 'B') c = '\\';
  return r;
}

// The caller owns the object. An unknown syntax number gives an empty pointer.
std::unique_ptr<PathSys> Make(int syntax) { return std::unique_ptr<PathSys>(PathSys::Create(syntax)); }

struct LocalCase {
  int syntax;
  const char* root;
  const char* local;
  const char* want;
};

// On UNIX an absolute local path replaces the root. Leading "./" and "../" are worked off against
// the root and stop at "/", so "/r" with "../../x" gives "/x". Dots after the first name are kept:
// "./a/../b" becomes "/r/a/../b". "..x" is an ordinary name.
TEST(PathSysTest, SetLocal) {
  // On NT a path starting with one backslash keeps only the root's drive, and both slashes work in
  // leading dots. On MAC one leading colon means relative and a second goes up a level. On VMS
  // "[.b.c]" goes below the root's directory, "[-.c]" goes up first and "[x]" replaces it, and a
  // name without a dot gains one at the end.
  const LocalCase cases[] = {
      {PathSys::SyntaxUNIX, "/r", "a/b", "/r/a/b"},
      {PathSys::SyntaxUNIX, "/r/", "a", "/r/a"},
      {PathSys::SyntaxUNIX, "/r", "/abs/x", "/abs/x"},
      {PathSys::SyntaxUNIX, "/r", "../../x", "/x"},
      {PathSys::SyntaxUNIX, "/r/s", "../x", "/r/x"},
      {PathSys::SyntaxUNIX, "/r", "./a/../b", "/r/a/../b"},
      {PathSys::SyntaxUNIX, "/r", "./../.", "/"},
      {PathSys::SyntaxUNIX, "/r", "..", "/"},
      {PathSys::SyntaxUNIX, "/r", "", "/r"},
      {PathSys::SyntaxUNIX, "", "a", "a"},
      {PathSys::SyntaxUNIX, "/r", "..x", "/r/..x"},
      {PathSys::SyntaxNT, "D:BxBy", "Bfoo", "D:Bfoo"},
      {PathSys::SyntaxNT, "D:Bx", "foo", "D:BxBfoo"},
      {PathSys::SyntaxNT, "D:Bx", "BBsrvBshrBf", "BBsrvBshrBf"},
      {PathSys::SyntaxNT, "D:Bx", "C:Bother", "C:Bother"},
      {PathSys::SyntaxNT, "D:BxBy", "..Bz", "D:BxBz"},
      {PathSys::SyntaxNT, "D:Bx", "../../z", "D:Bz"},
      {PathSys::SyntaxNT, "D:Bx", "./a", "D:BxBa"},
      {PathSys::SyntaxNT, "D:Bx", "d:foo", "d:BxBfoo"},  // same drive, relative
      {PathSys::SyntaxNT, "D:Bx", "C:foo", "C:foo"},     // other drive stays relative
      {PathSys::SyntaxNT, "BBsrvBshr", "a", "BBsrvBshrBa"},
      {PathSys::SyntaxMAC, "HD:r", "a", "HD:r:a"},
      {PathSys::SyntaxMAC, "HD:r", ":a", "HD:r:a"},
      {PathSys::SyntaxMAC, "HD:r:s", "::a", "HD:r:a"},
      {PathSys::SyntaxMAC, "HD:r", "Other:x", "Other:x"},
      {PathSys::SyntaxMAC, "", "a", ":a"},
      {PathSys::SyntaxVMS, "dev:[a]", "f", "dev:[a]f."},
      {PathSys::SyntaxVMS, "dev:[a]", "f.txt", "dev:[a]f.txt"},
      {PathSys::SyntaxVMS, "dev:[a]", "[.b.c]f.t", "dev:[a.b.c]f.t"},
      {PathSys::SyntaxVMS, "dev:[a.b]", "[-.c]f.t", "dev:[a.c]f.t"},
      {PathSys::SyntaxVMS, "dev:[a.b]", "[x]f.t", "dev:[x]f.t"},
      {PathSys::SyntaxVMS, "dev:[a]", "[-]f.t", "dev:[000000]f.t"},
      {PathSys::SyntaxVMS, "dev:[a]", "other:[z]f.t", "other:[z]f.t"},
      {PathSys::SyntaxVMS, "dev:", "[b]f.t", "dev:[b]f.t"},
  };
  for (const auto& c : cases) {
    auto p = Make(c.syntax);
    StrBuf root(B(c.root).c_str()), local(B(c.local).c_str());
    p->SetLocal(root, local);
    EXPECT_EQ(B(c.want), p->Text()) << c.syntax << " " << c.root << " + " << c.local;
    // The stored length must agree with the terminating null, which a join that shortens the root
    // could leave out of step.
    EXPECT_EQ(static_cast<int>(std::strlen(p->Text())), p->Length());
  }
}

struct CanonCase {
  int syntax;
  const char* root;
  const char* canon;
  const char* want;
};

// The relative path uses "/" and is turned into the separators of the syntax. With the NT root
// "null" the path brings its own drive, so "C:/a/b" becomes C:\a\b. On VMS the last part is the
// file and the others go into the brackets, where the top directory 000000 disappears once a real
// one is added.
TEST(PathSysTest, SetCanon) {
  const CanonCase cases[] = {
      {PathSys::SyntaxUNIX, "/r", "a/b", "/r/a/b"},
      {PathSys::SyntaxUNIX, "/", "a", "/a"},
      {PathSys::SyntaxUNIX, "", "a", "/a"},
      {PathSys::SyntaxNT, "C:Br", "a/b", "C:BrBaBb"},
      {PathSys::SyntaxNT, "C:B", "a", "C:Ba"},
      {PathSys::SyntaxNT, "null", "C:/a/b", "C:BaBb"},
      {PathSys::SyntaxMAC, "HD", "a/b", "HD:a:b"},
      {PathSys::SyntaxMAC, "HD:", "a", "HD:a"},
      {PathSys::SyntaxVMS, "dev:[000000]", "a/b/f", "dev:[a.b]f."},
      {PathSys::SyntaxVMS, "dev:[x]", "a/f.c", "dev:[x.a]f.c"},
      {PathSys::SyntaxVMS, "dev:", "f.c", "dev:f.c"},
  };
  for (const auto& c : cases) {
    auto p = Make(c.syntax);
    StrBuf root(B(c.root).c_str()), canon(c.canon);
    p->SetCanon(root, canon);
    EXPECT_EQ(B(c.want), p->Text()) << c.syntax << " " << c.root << " + " << c.canon;
  }
}

struct GetCanonCase {
  int syntax;
  const char* path;
  const char* root;
  bool under;
  const char* appended;
};

// The match must end at a separator, so "/rx" is not under "/r", while a path equal to its root is
// under it and adds nothing. UNIX compares case; the NT, MAC and VMS rows match roots that differ
// in case.
TEST(PathSysTest, GetCanonAppendsRelativePart) {
  const GetCanonCase cases[] = {
      {PathSys::SyntaxUNIX, "/r/a/b", "/r", true, "/a/b"},
      {PathSys::SyntaxUNIX, "/rx", "/r", false, ""},
      {PathSys::SyntaxUNIX, "/r", "/r", true, ""},
      {PathSys::SyntaxUNIX, "/r/a", "/r/", true, "/a"},
      {PathSys::SyntaxUNIX, "/R/a", "/r", false, ""},
      {PathSys::SyntaxNT, "C:BaBb", "null", true, "/C:/a/b"},
      {PathSys::SyntaxNT, "c:/PROJ/xBy", "C:Bproj", true, "/x/y"},
      {PathSys::SyntaxNT, "C:BprojX", "C:Bproj", false, ""},
      {PathSys::SyntaxMAC, "HD:r:a:b", "hd:R", true, "/a/b"},
      {PathSys::SyntaxMAC, "HD:r", "HD:r", true, ""},
      {PathSys::SyntaxMAC, "HD:rx", "HD:r", false, ""},
      {PathSys::SyntaxVMS, "dev:[a.b]f.", "dev:", true, "/a/b/f"},
      {PathSys::SyntaxVMS, "DEV:[a.b]f.txt", "dev:[a]", true, "/b/f.txt"},
      {PathSys::SyntaxVMS, "dev:[a]f.t", "dev:[a]", true, "/f.t"},
      {PathSys::SyntaxVMS, "dev:[ab]f.t", "dev:[a]", false, ""},
  };
  for (const auto& c : cases) {
    auto p = Make(c.syntax);
    p->Set(B(c.path).c_str());
    StrBuf root(B(c.root).c_str());
    // The starting "X" shows that the result is appended, and that a path outside the root leaves
    // the target as it was.
    StrBuf target("X");
    EXPECT_EQ(c.under, p->GetCanon(root, target)) << c.path << " under " << c.root;
    EXPECT_EQ(std::string("X") + c.appended, target.Text()) << c.path << " under " << c.root;
  }
}

struct ParentCase {
  int syntax;
  const char* path;
  bool removed;
  const char* parent;
  const char* leaf;
};

// False means there was nothing to take off, and the path stays unchanged. UNIX and NT keep a
// trailing slash in the leaf ("b/"), MAC drops its colon. VMS removes the file first, then one
// directory per call, from [a] to [000000]. On NT the server and share together are a root that
// can't be shortened.
TEST(PathSysTest, ToParent) {
  const ParentCase cases[] = {
      {PathSys::SyntaxUNIX, "/a/b", true, "/a", "b"},
      {PathSys::SyntaxUNIX, "/a", true, "/", "a"},
      {PathSys::SyntaxUNIX, "/", false, "/", ""},
      {PathSys::SyntaxUNIX, "a", true, "", "a"},
      {PathSys::SyntaxUNIX, "/a/b/", true, "/a", "b/"},
      {PathSys::SyntaxUNIX, "", false, "", ""},
      {PathSys::SyntaxNT, "C:BaBb", true, "C:Ba", "b"},
      {PathSys::SyntaxNT, "C:Ba", true, "C:B", "a"},
      {PathSys::SyntaxNT, "C:B", false, "C:B", ""},
      {PathSys::SyntaxNT, "C:/a/b/", true, "C:/a", "b/"},
      {PathSys::SyntaxNT, "BBsrvBshrBd", true, "BBsrvBshrB", "d"},
      {PathSys::SyntaxNT, "BBsrvBshr", false, "BBsrvBshr", ""},
      {PathSys::SyntaxNT, "foo", true, "", "foo"},
      {PathSys::SyntaxNT, "Bfoo", true, "B", "foo"},
      {PathSys::SyntaxMAC, "HD:a:b", true, "HD:a", "b"},
      {PathSys::SyntaxMAC, "HD:a", true, "HD", "a"},
      {PathSys::SyntaxMAC, "HD:a:", true, "HD", "a"},
      {PathSys::SyntaxMAC, "HD", false, "HD", "HD"},
      {PathSys::SyntaxVMS, "dev:[a.b]f.t", true, "dev:[a.b]", "f.t"},
      {PathSys::SyntaxVMS, "dev:[a.b]", true, "dev:[a]", ""},
      {PathSys::SyntaxVMS, "dev:[a]", true, "dev:[000000]", ""},
      {PathSys::SyntaxVMS, "dev:[000000]", false, "dev:[000000]", ""},
      {PathSys::SyntaxVMS, "f.t", false, "f.t", "f.t"},
      {PathSys::SyntaxVMS, "dev:[a.bf.t", false, "dev:[a.bf.t", "dev:[a.bf.t"},
  };
  for (const auto& c : cases) {
    auto p = Make(c.syntax);
    p->Set(B(c.path).c_str());
    // Starts with text so that a leaf left unwritten shows up; it is replaced even when the call
    // returns false.
    StrBuf leaf("old");
    EXPECT_EQ(c.removed, p->ToParent(&leaf)) << c.path;
    EXPECT_EQ(B(c.parent), p->Text()) << c.path;
    EXPECT_EQ(B(c.leaf), leaf.Text()) << c.path;
  }
}

// Follows the same boundary and case rules as GetCanon, but gives only the answer. On NT "/" and
// the backslash count as the same separator.
TEST(PathSysTest, IsUnderRoot) {
  const struct {
    int syntax;
    const char* path;
    const char* root;
    bool want;
  } cases[] = {
      {PathSys::SyntaxUNIX, "/r/x", "/r", true},
      {PathSys::SyntaxUNIX, "/r", "/r", true},
      {PathSys::SyntaxUNIX, "/R/x", "/r", false},
      {PathSys::SyntaxUNIX, "/rx", "/r", false},
      {PathSys::SyntaxNT, "c:/PROJ/x", "C:Bproj", true},
      {PathSys::SyntaxNT, "c:/PROJx", "C:Bproj", false},
      {PathSys::SyntaxMAC, "hd:A:b", "HD:a", true},
      {PathSys::SyntaxVMS, "dev:[a]f.", "dev:[a]", false},
  };
  for (const auto& c : cases) {
    auto p = Make(c.syntax);
    p->Set(B(c.path).c_str());
    StrBuf root(B(c.root).c_str());
    EXPECT_EQ(c.want, p->IsUnderRoot(root)) << c.path << " under " << c.root;
  }
}

// The second byte of a Shift-JIS character may be 0x5C, the backslash; with
// the character set known it is not a separator.
TEST(PathSysTest, NtDoubleByteTrailIsNoSeparator) {
  const int kShiftJis = 4;
  const char dir[] = "C:\\\x95\x5c";  // C:\ and one two-byte character
  PathNT p;
  p.SetCharSet(kShiftJis);
  p.Set(dir);
  // The last byte equals a backslash, but it is the second half of a character.
  EXPECT_FALSE(p.EndsWithSlash());
  StrBuf leaf;
  EXPECT_TRUE(p.ToParent(&leaf));
  EXPECT_STREQ("C:\\", p.Text());
  EXPECT_STREQ("\x95\x5c", leaf.Text());

  // ToParent has cut the path down to the drive, so it is set again; the character set stays in
  // force across Set.
  p.Set(dir);
  StrBuf canon;
  EXPECT_TRUE(p.GetCanon(StrRef("null"), canon));
  // Real separators become "/", while the trail byte must come through unchanged.
  EXPECT_STREQ("/C:/\x95\x5c", canon.Text());

  PathNT plain;  // without the character set the trail byte is a separator
  plain.Set(dir);
  EXPECT_TRUE(plain.EndsWithSlash());
}

// Root or local may be the very object being written, so the old text must not be lost before it
// has been used. The NT and MAC results keep the "/" of the root as it was set and use their own
// separator only for the joined parts.
TEST(PathSysTest, RootMayBeTheObjectItself) {
  const int syntaxes[] = {PathSys::SyntaxUNIX, PathSys::SyntaxNT, PathSys::SyntaxMAC};
  const char* want[] = {"/r/a/b", "/r\\a\\b", "/r:a:b"};
  for (int i = 0; i < 3; ++i) {
    auto p = Make(syntaxes[i]);
    p->Set("/r");
    p->SetCanon(*p, StrRef("a/b"));
    EXPECT_STREQ(want[i], p->Text());
  }
  PathUNIX u;
  u.Set("/r/s");
  u.SetLocal(u, StrRef("../x"));
  EXPECT_STREQ("/r/x", u.Text());
  u.SetLocal(StrRef("/q"), u);  // the local path is the object
  EXPECT_STREQ("/r/x", u.Text());
  u.Set("rel");
  u.SetLocal(StrRef("/q"), u);
  EXPECT_STREQ("/q/rel", u.Text());
}

TEST(PathSysTest, CreateBySyntaxAndName) {
  EXPECT_STREQ("UNIX", PathSys::GetOS());
  // Literal numbers pin the value of each syntax, which the named constants alone would not. The
  // temporary pointer lives to the end of the statement, so the cast sees a live object.
  EXPECT_NE(nullptr, dynamic_cast<PathUNIX*>(Make(0).get()));
  EXPECT_NE(nullptr, dynamic_cast<PathVMS*>(Make(1).get()));
  EXPECT_NE(nullptr, dynamic_cast<PathNT*>(Make(2).get()));
  EXPECT_NE(nullptr, dynamic_cast<PathMAC*>(Make(3).get()));
  EXPECT_EQ(nullptr, Make(4));
  // Without an argument, Create chooses the syntax of the system the test runs on.
  EXPECT_NE(nullptr, dynamic_cast<PathUNIX*>(std::unique_ptr<PathSys>(PathSys::Create()).get()));

  // Only certain spellings are known: "vms" and "Mac" are accepted, but "nt" and "unix" are not.
  // An unknown name gives a null pointer and an error that quotes it.
  const struct { const char* name; bool ok; } names[] = {
      {"UNIX", true}, {"vms", true}, {"NT", true}, {"Mac", true}, {"nt", false}, {"unix", false}};
  for (const auto& n : names) {
    Error e;
    std::unique_ptr<PathSys> p(PathSys::Create(StrRef(n.name), &e));
    EXPECT_EQ(n.ok, p != nullptr) << n.name;
    EXPECT_EQ(n.ok, e.GetSeverity() == 0) << n.name;
    if (!n.ok) {
      StrBuf msg;
      e.Fmt(&msg);
      EXPECT_EQ(std::string("Don't know how to translate paths for OS '") + n.name + "'!", msg.Text());
    }
  }
}

// Only wildcard characters are decoded: %40 becomes "@" and %2A becomes "*", but %41, the letter
// A, stays as written. A path without escapes is unchanged.
TEST(PathSysTest, ExpandUndoesWildcardEscapes) {
  PathUNIX p;
  p.Set("/r/a%40b%2A%41");
  p.Expand();
  EXPECT_STREQ("/r/a@b*%41", p.Text());
  p.Set("/plain");
  p.Expand();
  EXPECT_STREQ("/plain", p.Text());
}

}  // namespace
