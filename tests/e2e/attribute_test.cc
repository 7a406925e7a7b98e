// attribute against a running qxd: attributes set on an opened file travel
// with its submit, are set on and cleared from submitted revisions with -f,
// and come from standard input with -i.

#include <string>

#include "tests/e2e/e2edepot.h"

namespace {

class AttributeTest : public DepotTest {};

TEST_F(AttributeTest, OpenedFileSubmitRevisionAndClear) {
  Submit("//depot/a", "a1\n");
  Submit("//depot/b", "b1\n");
  ASSERT_EQ(Qx({"sync"}).status, 0);
  ASSERT_EQ(Qx({"edit", "a"}).status, 0);

  QxResult r = Qx({"attribute", "-n", "tag", "-v", "blue", "a"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "//ws/a#1 - tag set\n");
  r = Qx({"fstat", "-Oa", "//depot/a"});
  EXPECT_NE(r.out.find("... openattr-tag blue\n"), std::string::npos) << r.out;

  r = Qx({"submit", "-d", "with an attribute"});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  r = Qx({"fstat", "-Oa", "//depot/a"});
  EXPECT_NE(r.out.find("... attr-tag blue\n"), std::string::npos) << r.out;

  // -f names a revision; the others keep theirs.
  r = Qx({"attribute", "-f", "-n", "owner", "-v", "ann", "//depot/b#1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "//depot/b#1 - owner set\n");
  r = Qx({"fstat", "-Oa", "//depot/b"});
  EXPECT_NE(r.out.find("... attr-owner ann\n"), std::string::npos) << r.out;

  // A name without a value clears; a second clear finds nothing to clear.
  r = Qx({"attribute", "-f", "-n", "tag", "//depot/a"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "//depot/a#2 - tag cleared\n");
  r = Qx({"fstat", "-Oa", "//depot/a"});
  EXPECT_EQ(r.out.find("attr-tag"), std::string::npos) << r.out;
  r = Qx({"attribute", "-f", "-n", "tag", "//depot/a"});
  EXPECT_EQ(r.out, "//depot/a#2 - tag not set\n");
}

TEST_F(AttributeTest, ValueFromStandardInput) {
  Submit("//depot/a", "a1\n");
  QxOptions in;
  in.input = "from stdin";
  QxResult r = Qx({"attribute", "-f", "-i", "-n", "note", "//depot/a"}, in);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "//depot/a#1 - note set\n");
  r = Qx({"fstat", "-Oa", "//depot/a"});
  EXPECT_NE(r.out.find("... attr-note from stdin"), std::string::npos) << r.out;

  // -e decodes hexadecimal text, from standard input too.
  in.input = "6869";
  r = Qx({"attribute", "-e", "-f", "-i", "-n", "hex", "//depot/a"}, in);
  ASSERT_EQ(r.status, 0) << r.err;
  r = Qx({"fstat", "-Oa", "//depot/a"});
  EXPECT_NE(r.out.find("... attr-hex hi"), std::string::npos) << r.out;
}

TEST_F(AttributeTest, Refusals) {
  Submit("//depot/a", "a1\n");
  ASSERT_EQ(Qx({"sync"}).status, 0);
  ASSERT_EQ(Qx({"edit", "a"}).status, 0);
  struct Case {
    std::vector<std::string> command;
    std::string err;
  } cases[] = {
      {{"attribute", "-f", "-p", "-n", "x", "-v", "1", "//depot/a"},
       "Cannot set propagating traits on currently opened file(s).\n"},
      {{"attribute", "-f", "-p", "-n", "x", "-v", "1", "//depot/a#1"},
       "A revision specification (# or @) cannot be used here.\n"},
      {{"attribute", "-n", "x", "-v", "1", "a#1"},
       "A revision specification (# or @) cannot be used here.\n"},
      {{"attribute", "-n", "x", "-v", "1", "-n", "y", "a"},
       "Usage: attribute [-e -f -p] -n name [-v value] files...\n"},
      {{"attribute", "-i", "-n", "x", "a", "b"},
       "Usage: attribute -i [-e -f -p] -n name [file]\n"},
  };
  for (const Case& c : cases) {
    QxResult r = Qx(c.command);
    EXPECT_NE(r.status, 0) << c.command.back();
    EXPECT_EQ(r.err, c.err) << c.command.back();
  }
}

}  // namespace
