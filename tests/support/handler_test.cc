#include "support/handler.h"

#include <gtest/gtest.h>

#include <string>

#include "support/debug.h"
#include "support/error.h"
#include "support/msgos.h"

namespace {

// Counts its own destruction, as a client's open file would close.
class Closer : public LastChance {
 public:
  explicit Closer(int* closed) : closed_(closed) {}
  ~Closer() override { ++*closed_; }

 private:
  int* closed_;
};

TEST(Handlers, InstallFindGet) {
  Handlers h;
  int closed = 0;
  Closer* c = new Closer(&closed);
  Error e;
  StrRef name("f1");
  h.Install(&name, c, &e);
  ASSERT_FALSE(e.Test());
  EXPECT_EQ(h.Get(&name, &e), c);
  ASSERT_NE(h.Find(&name), nullptr);
  EXPECT_EQ(h.Find(&name)->lastChance, c);

  StrRef other("f2");
  EXPECT_EQ(h.Get(&other, &e), nullptr);
  EXPECT_TRUE(e.CheckId(MsgOs::NoSuch));
  StrBuf text;
  e.Fmt(text);
  EXPECT_STREQ(text.Text(), "f2: no such handle!");
}

TEST(Handlers, DeletedObjectIsReportedAndCounted) {
  Handlers h;
  int closed = 0;
  Closer* c = new Closer(&closed);
  c->SetError();
  Error e;
  StrRef name("f1");
  h.Install(&name, c, &e);
  delete c;
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(h.Get(&name, &e), nullptr);
  EXPECT_TRUE(e.CheckId(MsgOs::Deleted));
  // The object's own mark, then the failed Get.
  EXPECT_EQ(h.AnyErrors(&name), 2);
  EXPECT_EQ(h.AnyErrors(&name), 0);
}

TEST(Handlers, SetErrorCreatesTheHandle) {
  Handlers h;
  Error e;
  StrRef name("progress");
  EXPECT_EQ(h.AnyErrors(&name), 0);
  h.SetError(&name, &e);
  EXPECT_FALSE(e.Test());
  ASSERT_NE(h.Find(&name), nullptr);
  EXPECT_EQ(h.Find(&name)->lastChance, nullptr);
  EXPECT_EQ(h.AnyErrors(&name), 1);
  EXPECT_EQ(h.AnyErrors(&name), 0);
}

TEST(Handlers, TableHoldsTenAndReusesFreeSlots) {
  int closed = 0;
  {
    Handlers h;
    Error e;
    StrBuf names[Handlers::maxHandlers + 1];
    Closer* objs[Handlers::maxHandlers];
    for (int i = 0; i < Handlers::maxHandlers; ++i) {
      names[i] << "h" << i;
      objs[i] = new Closer(&closed);
      h.Install(&names[i], objs[i], &e);
    }
    ASSERT_FALSE(e.Test());
    names[10] << "extra";
    Closer* extra = new Closer(&closed);
    h.Install(&names[10], extra, &e);
    EXPECT_TRUE(e.CheckId(MsgOs::TooMany));
    e.Clear();
    h.SetError(&names[10], &e);
    EXPECT_TRUE(e.CheckId(MsgOs::TooMany));
    e.Clear();

    // A slot whose object is gone and has no errors is free for a new name.
    delete objs[3];
    h.Install(&names[10], extra, &e);
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(h.Find(&names[3]), nullptr);
    EXPECT_EQ(h.Get(&names[10], &e), extra);
    EXPECT_EQ(closed, 1);
  }
  // The table destroys the ten objects still installed.
  EXPECT_EQ(closed, 11);
}

TEST(Handlers, ReplacedObjectDoesNotUninstallItsSuccessor) {
  Handlers h;
  int closed = 0;
  Error e;
  StrRef name("f");
  Closer* first = new Closer(&closed);
  Closer* second = new Closer(&closed);
  h.Install(&name, first, &e);
  h.Install(&name, second, &e);
  delete first;
  EXPECT_EQ(h.Get(&name, &e), second);
  EXPECT_FALSE(e.Test());
}

// A released object lives on by itself: the table neither destroys it nor
// gets its error mark, and its later destruction leaves the object then
// installed under the name alone.
TEST(Handlers, ReleasedObjectOutlivesItsSlotWithoutItsMark) {
  int closed = 0;
  Closer* released = new Closer(&closed);
  {
    Handlers h;
    Error e;
    StrRef name("sync");
    h.Install(&name, released, &e);
    released->SetError();
    h.Release(released);
    EXPECT_EQ(h.Get(&name, &e), nullptr);
    EXPECT_TRUE(e.CheckId(MsgOs::Deleted));
    e.Clear();
    EXPECT_EQ(h.AnyErrors(&name), 1);  // the failed Get alone
    Closer* next = new Closer(&closed);
    h.Install(&name, next, &e);
    delete released;
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(h.Get(&name, &e), next);
    EXPECT_EQ(h.AnyErrors(&name), 0);
  }
  EXPECT_EQ(closed, 2);  // next went with the table
}

TEST(Handlers, TracesAtTheHandleLevel) {
  qxtunable.Set("handle=1");
  testing::internal::CaptureStdout();
  {
    Handlers h;
    int closed = 0;
    Error e;
    StrRef name("f1");
    Closer* c = new Closer(&closed);
    h.Install(&name, c, &e);
    h.Get(&name, &e);
    delete c;
    h.AnyErrors(&name);
  }
  std::string out = testing::internal::GetCapturedStdout();
  qxtunable.Unset("handle");
  EXPECT_EQ(out, "set handle f1\nget handle f1\nfinish handle f1\nanyError handle f1 = 0\n");

  testing::internal::CaptureStdout();
  {
    Handlers h;
    Error e;
    StrRef name("quiet");
    h.SetError(&name, &e);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
