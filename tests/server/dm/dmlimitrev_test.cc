/*
 * Parses revision specifications that follow a file path, such as #3 or @1,@=5, and checks the
 * entries they yield, the path left over and the messages for refused text. The fixture gives each
 * test a context and a command environment, and its Parse helper runs Reset, Parse and Finish in
 * that order. Entries then flattens the result to text, so a table of cases can be compared as
 * strings. Tests on changes and names first write table rows, since those decide how the same text
 * is read.
 */
#include "server/dm/dmlimitrev.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "server/db/dbarray.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmtables.h"
#include "support/maptable.h"
#include "tests/server/dm/dmtest.h"

namespace {

// "kind,op,value" per entry, blank separated; the value is the compared
// column of the kind.
std::string Entries(const DmLimitRev& l) {
  std::string out;
  for (int i = 0; i < l.Count(); ++i) {
    const DmLimit* x = l.Get(i);
    int v = 0;
    switch (x->kind) {
      case kDmLimitRevision: v = x->value.RErev; break;
      case kDmLimitChange:
      case kDmLimitPending:
      case kDmLimitShelved: v = x->value.REchange; break;
      // A date is reduced to whether it is set, so @2024/01/02 prints as 3,3,1 and no time value
      // enters the expected text.
      case kDmLimitDate: v = x->value.REdate != 0; break;
      case kDmLimitAction: v = x->value.REaction; break;
      // Kinds without a compared column print 0, as #have does with 9,0,0.
      default: break;
    }
    if (i) out += " ";
    out += std::to_string(x->kind) + "," + std::to_string(x->op) + "," + std::to_string(v);
  }
  return out;
}

class LimitRev : public DmRootTest {
 protected:
  void SetUp() override {
    DmRootTest::SetUp();
    dm = std::make_unique<DmContext>(DmtTableList());
    Error e;
    env = std::make_unique<DmCommandEnv>(dm.get(), &server, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }
  void TearDown() override {
    // The environment was built on a raw pointer to the context, so it must go first.
    env.reset();
    dm.reset();
    DmRootTest::TearDown();
  }

  // A label's revision goes in extra, as "@auto1" does in the nesting test; left empty, the label
  // is a plain one.
  void Domain(const char* name, char type, const char* extra = "") {
    DmrDomain d;
    d.DOname = name;
    d.DOtype = static_cast<unsigned char>(type);
    d.DOextra = extra;
    PutRow(dm->Tables(), kDmtTabDomain, d);
  }
  void Change(int n, unsigned char status) {
    DmrChange c;
    c.CHchange = n;
    c.CHstatus = status;
    PutRow(dm->Tables(), kDmtTabChange, c);
  }

  // Parses text as SetRevSpec does; the path left over goes to path.
  std::string Parse(const char* text, int argKind, DmLimitRev& l, std::string* path = nullptr) {
    l.Reset(dm.get(), env.get(), argKind);
    StrBuf buf(text);
    Error e;
    // Parse cuts the text in place: //a/f#3 leaves //a/f in buf, so the literal is copied first.
    l.Parse(buf.Text(), &e);
    // Finish runs only after a clean parse; an empty result therefore means that both steps
    // passed.
    if (!e.Test()) l.Finish(&e);
    if (path) *path = buf.Text();
    return Messages(e);
  }

  DmServer server;
  std::unique_ptr<DmContext> dm;
  std::unique_ptr<DmCommandEnv> env;
};

// The middle number of an entry is the operator: 0 for =, 1 for >=, 2 for >, 3 for <= and 4 for <.
// So #1,#5 becomes 1,1,1 and 1,3,5, while @5,@5 folds into the single 2,0,5. A bare #3 means
// equality, but at or before under kDmArgAtOrBefore; a bare @5 is at or before unless kDmArgExact
// is given.
TEST_F(LimitRev, FormsOperatorsAndRanges) {
  struct Case {
    const char* text;
    int argKind;
    const char* entries;
    // A single relative operator counts as a range too: #>3 gives 1 where #3 gives 0.
    int hasRange;
    int limitToHead;
  } cases[] = {
      {"//a/f#1,#5", kDmArgPlain, "1,1,1 1,3,5", 1, 0},
      {"//a/f@5,@5", kDmArgPlain, "2,0,5", 1, 0},
      {"//a/f#head,#5", kDmArgPlain, "10,1,0 1,3,5", 1, 1},
      {"//a/f@1,2,3", kDmArgPlain, "2,1,1 2,3,2 2,3,3", 1, 0},
      {"//a/f#3", kDmArgPlain, "1,0,3", 0, 0},
      {"//a/f#none", kDmArgPlain, "1,0,0", 0, 0},
      {"//a/f@5", kDmArgPlain, "2,3,5", 0, 0},
      {"//a/f@2024/01/02", kDmArgPlain, "3,3,1", 0, 0},
      {"//a/f#3", kDmArgAtOrBefore, "1,3,3", 0, 0},
      {"//a/f@5", kDmArgAtOrBefore, "2,3,5", 0, 0},
      {"//a/f@5", kDmArgExact, "2,0,5", 0, 0},
      {"//a/f#>3", kDmArgPlain, "1,2,3", 1, 0},
      {"//a/f@<=7", kDmArgPlain, "2,3,7", 1, 0},
      {"//a/f#<3", kDmArgPlain, "1,4,3", 1, 0},
      {"//a/f@=5", kDmArgPlain, "2,0,5", 1, 0},
      {"//a/f#have", kDmArgPlain, "9,0,0", 0, 0},
      {"//a/f#head", kDmArgPlain, "10,0,0", 0, 1},
      {"//a/f#delete", kDmArgPlain, "11,0,2", 0, 0},
      {"//a/f#1,#2", kDmArgLazy, "1,1,1 1,3,2 6,0,0", 1, 0},
      {"//a/f", kDmArgLazy, "6,0,0", 0, 0},
      {"//a/f", kDmArgNoRev, "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DmLimitRev l;
    std::string path;
    EXPECT_EQ(Parse(c.text, c.argKind, l, &path), "");
    EXPECT_EQ(path, "//a/f");
    EXPECT_EQ(Entries(l), c.entries);
    EXPECT_EQ(l.HasRange(), c.hasRange);
    EXPECT_EQ(l.LimitToHead(), c.limitToHead);
  }
}

// An empty message marks a text that must be accepted. Such rows show the near side of a limit:
// six revisions pass and seven fail, and #2 passes under kDmArgNoRange where #1,#2 fails.
TEST_F(LimitRev, RefusedTexts) {
  struct Case {
    const char* text;
    int argKind;
    const char* message;
  } cases[] = {
      {"f#>head", kDmArgPlain, "Can't yet do relative operations on '>head'."},
      {"f#<head", kDmArgPlain, "Can't yet do relative operations on '<head'."},
      {"f#>=add", kDmArgPlain, "Can't yet do relative operations on '>=add'."},
      {"f#1,,2", kDmArgPlain, "Unintelligible revision specification '1'."},
      {"f#5@6", kDmArgPlain, "Unintelligible revision specification '5@6'."},
      {"f@", kDmArgPlain, "Unintelligible revision specification ''."},
      {"f#1,", kDmArgPlain, "Unintelligible revision specification '1'."},
      {"f#1,#", kDmArgPlain, "Unintelligible revision specification '#'."},
      {"f#1,2,3,4,5,6", kDmArgPlain, ""},
      {"f#1,2,3,4,5,6,7", kDmArgPlain, "Too many revision specifications (max 6)."},
      {"f#x", kDmArgPlain, "Invalid revision number 'x'."},
      {"f@nosuch", kDmArgPlain, "Invalid changelist/client/label/date '@nosuch'."},
      {"f@>nosuch", kDmArgPlain, "Invalid changelist/client/label/date '@>nosuch'."},
      {"f#1", kDmArgNoRev, "A revision specification (# or @) cannot be used here."},
      {"f@5", kDmArgNoRev1, "A revision specification (# or @) cannot be used here."},
      {"f#1,#2", kDmArgNoRange, "A revision range cannot be used here."},
      {"f#>2", kDmArgPendingNoRange, "A revision range cannot be used here."},
      {"f#2", kDmArgNoRange, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DmLimitRev l;
    std::string want = c.message[0] ? std::string(c.message) + "\n" : "";
    EXPECT_EQ(Parse(c.text, c.argKind, l), want);
  }
}

// The change's status matters for an exact comparison: a plain @5 reads as at or before 5 and is
// accepted although change 5 is pending. With kDmArgPending, @=5 gives kind 12, and @=7, being
// submitted, stays an ordinary change of kind 2.
TEST_F(LimitRev, PendingChangesNeedACommandThatTakesThem) {
  Change(5, 0);   // pending
  Change(6, 2);   // pending with shelved files
  Change(7, 1);   // submitted
  struct Case {
    const char* text;
    int argKind;
    const char* entries;
    const char* message;
    int hasRange;
    int hasShelve;
  } cases[] = {
      {"f@5", kDmArgExact, "", "Can't use a pending changelist number for this command.", 0, 0},
      {"f@=5", kDmArgPlain, "", "Can't use a pending changelist number for this command.", 0, 0},
      {"f@5", kDmArgPlain, "2,3,5", "", 0, 0},
      {"f@=5", kDmArgPending, "12,0,5", "", 0, 0},
      {"f@=6", kDmArgPendingNoRange, "13,0,6", "", 0, 1},
      {"f@=7", kDmArgPending, "2,0,7", "", 1, 0},
      {"f@1,@=5", kDmArgPending, "2,1,1 12,0,5", "", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DmLimitRev l;
    std::string want = c.message[0] ? std::string(c.message) + "\n" : "";
    EXPECT_EQ(Parse(c.text, c.argKind, l), want);
    // Refused texts are checked here too, and must leave no entry behind.
    EXPECT_EQ(Entries(l), c.entries);
    if (want.empty()) {
      EXPECT_EQ(l.HasRange(), c.hasRange);
      EXPECT_EQ(l.HasShelve(), c.hasShelve);
    }
  }

  DmLimitRev l;
  Parse("f@=6", kDmArgPending, l);
  ASSERT_EQ(l.Count(), 1);
  ASSERT_NE(l.Get(0)->map, nullptr);
  StrBuf to;
  // The entry of a shelved change carries a map whose left side takes paths under the change
  // number, here //6/.
  EXPECT_NE(l.Get(0)->map->Translate(LHS, StrRef("//6/x/y"), to), nullptr);
  EXPECT_EQ(l.Get(0)->shelf.WOchange, 6);
}

// Each name exists in one place, so each parse shows what that source yields: a row list, a client
// map or a label name. A domain of type b is none of these and is refused.
TEST_F(LimitRev, NamesAreListsThenClientsThenLabels) {
  Domain("ws", 'c');
  Domain("rel1", 'l');
  Domain("br", 'b');
  DbArray* rows = env->Lists().Add(StrRef("mylist"));

  DmLimitRev l;
  EXPECT_EQ(Parse("//a/...@mylist", kDmArgPlain, l), "");
  ASSERT_EQ(Entries(l), "7,0,0");
  // The entry points at the very array that Add returned, not at a copy.
  EXPECT_EQ(l.Get(0)->rows, rows);

  EXPECT_EQ(Parse("//a/...@ws", kDmArgPlain, l), "");
  ASSERT_EQ(Entries(l), "8,0,0");
  StrBuf to;
  EXPECT_NE(l.Get(0)->map->Translate(RHS, StrRef("//ws/dir/f"), to), nullptr);
  EXPECT_EQ(l.Get(0)->map->Translate(RHS, StrRef("//other/f"), to), nullptr);

  EXPECT_EQ(Parse("//a/...@rel1", kDmArgPlain, l), "");
  ASSERT_EQ(Entries(l), "4,0,0");
  EXPECT_STREQ(l.Get(0)->label.Text(), "rel1");

  EXPECT_EQ(Parse("//a/...@br", kDmArgPlain, l),
            "Invalid changelist/client/label/date '@br'.\n");
}

TEST_F(LimitRev, LabelsWithRevisionsNestToDepthEleven) {
  // auto0 -> auto1 -> ... -> autoN, the last one naming #head.
  auto chain = [&](int n) {
    // Writes n + 1 labels: chain(10) makes auto0 to auto10, and auto10 holds #head.
    for (int i = 0; i <= n; ++i) {
      std::string rev = i < n ? "@auto" + std::to_string(i + 1) : "#head";
      Domain(("auto" + std::to_string(i)).c_str(), 'l', rev.c_str());
    }
  };
  chain(10);
  DmLimitRev l;
  ASSERT_EQ(Parse("//a/...@auto0", kDmArgPlain, l), "");
  // Walks pointers owned by the nested entries, so l must not be parsed again before the walk is
  // over.
  const DmLimitRev* at = &l;
  int depth = 0;
  while (at->Count() && at->Get(0)->kind == kDmLimitAutoLabel) {
    EXPECT_EQ(at->Depth(), depth);
    at = at->Get(0)->nested;
    ++depth;
  }
  EXPECT_EQ(depth, 11);
  EXPECT_EQ(at->Depth(), 11);
  EXPECT_EQ(Entries(*at), "10,0,0");

  // Putting auto10 again replaces its row and makes the chain twelve labels long, one more than is
  // accepted; the message names the label that went over.
  Domain("auto10", 'l', "@auto11");
  Domain("auto11", 'l', "#head");
  EXPECT_EQ(Parse("//a/...@auto0", kDmArgPlain, l),
            "Too many automatic labels (label 'auto11' may refer to itself).\n");

  Domain("loop", 'l', "@loop");
  EXPECT_EQ(Parse("//a/...@loop", kDmArgPlain, l),
            "Too many automatic labels (label 'loop' may refer to itself).\n");
}

TEST_F(LimitRev, ADefaultChangeOnlyWithoutOtherLimits) {
  DmLimitRev l;
  Parse("f", kDmArgPlain, l);
  // The default acts as @<=9 and is added just to an empty set, so #4 below stays alone.
  l.AddDefaultChange(9);
  EXPECT_EQ(Entries(l), "2,3,9");
  Parse("f#4", kDmArgPlain, l);
  l.AddDefaultChange(9);
  EXPECT_EQ(Entries(l), "1,0,4");
}

}  // namespace
