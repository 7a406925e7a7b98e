/*
 * Drives service announcement, browsing and resolution end to end, through records kept as files
 * in a per-user registry folder. The fixture redirects that folder by setting XDG_RUNTIME_DIR to a
 * new temporary directory, so tests neither see nor disturb real records. A test registers a
 * ZCService, reads it back through separate browse and resolve objects, and withdraws it by
 * destroying the registering object, so those objects must outlive the checks that need their
 * records. Records of ended processes come from forked children. The last test needs no folder and
 * works on a TXT buffer in memory.
 */
#include "net/zcservice.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "net/netdiscovery.h"
#include "support/error.h"
#include "support/msgsupp.h"

namespace {

// Points the registry at a fresh private folder for each test.
class ZCServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("XDG_RUNTIME_DIR");
    hadOld = old != nullptr;
    // Copied now because the setenv below may invalidate the pointer getenv returned.
    if (old) oldValue = old;
    char tmpl[] = "/tmp/zcservice_test.XXXXXX";
    // mkdtemp writes the chosen name over the X's, so the template must be a writable array.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
  }

  void TearDown() override {
    // The folder is looked up while XDG_RUNTIME_DIR still names the temporary root; restoring the
    // variable first would aim the deletions at the user's own registry.
    StrBuf dir;
    NetDiscovery::RegistryDir(dir);
    if (DIR* d = opendir(dir.Text())) {
      // Passes over "." and ".." but still removes longer dot names such as ".lock", because rmdir
      // succeeds only on an empty folder.
      while (struct dirent* e = readdir(d))
        if (e->d_name[0] != '.' || std::strlen(e->d_name) > 2)
          unlink((std::string(dir.Text()) + "/" + e->d_name).c_str());
      closedir(d);
    }
    // rmdir takes away a real folder and unlink a symlink standing in its place; whichever does
    // not fit fails without effect.
    rmdir(dir.Text());
    unlink(dir.Text());
    rmdir(root.c_str());
    if (hadOld) setenv("XDG_RUNTIME_DIR", oldValue.c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
  }

  // Counts names that do not begin with a dot; a folder that cannot be opened counts as 0.
  int RecordCount() {
    StrBuf dir;
    NetDiscovery::RegistryDir(dir);
    int n = 0;
    if (DIR* d = opendir(dir.Text())) {
      while (struct dirent* e = readdir(d)) n += e->d_name[0] != '.';
      closedir(d);
    }
    return n;
  }

  // The caller owns the result and keeps the name taken for as long as it holds it. A failed
  // Register still returns the object, so callers judge success by e, not by the pointer.
  std::unique_ptr<ZCService> Announce(const char* name, int port, Error* e) {
    std::unique_ptr<ZCService> s(
        ZCService::CreateForRegistration(name, ZCService::kServiceType, port, e));
    if (s) s->Register(e);
    return s;
  }

  std::string root;
  // Tells a variable that was unset from one set to an empty string, which oldValue alone could
  // not.
  bool hadOld = false;
  std::string oldValue;
};

TEST_F(ZCServiceTest, ValidateChecksNames) {
  // Near pairs mark the borders: "x (0)" and "x (y)" pass but "x (2)" and "x (12)" do not; "h:0"
  // passes but "h:1" does not; "a1" passes but "123" does not.
  const struct {
    const char* name;
    bool ok;
  } cases[] = {
      {"x", true},       {"x (y)", true},  {"h:0", true},    {"a1", true},
      {"x (0)", true},   {"", false},      {"x ", false},    {"x (2)", false},
      {"x (12)", false}, {"123", false},   {"h:1", false},   {"a:0:7", false},
  };
  for (const auto& c : cases) {
    Error e;
    ZCService::Validate(c.name, &e);
    EXPECT_EQ(!e.Test(), c.ok) << "'" << c.name << "'";
    if (!c.ok) {
      EXPECT_TRUE(e.CheckId(MsgSupp::ZCInvalidName)) << c.name;
    }
  }
  Error e;
  // A null name gets an error of its own, distinct from the one for an empty name.
  ZCService::Validate(nullptr, &e);
  EXPECT_TRUE(e.CheckId(MsgSupp::ZCRequireName));

  Error r;
  // Both factories apply the same name check and return null; the resolving one accepts a null
  // Error.
  EXPECT_EQ(ZCService::CreateForRegistration("x (2)", nullptr, 1, &r), nullptr);
  EXPECT_TRUE(r.CheckId(MsgSupp::ZCInvalidName));
  EXPECT_EQ(ZCService::CreateForResolution("123", nullptr), nullptr);
}

TEST_F(ZCServiceTest, RegisteredServiceIsBrowsedAndResolved) {
  Error e;
  std::unique_ptr<ZCService> a(
      ZCService::CreateForRegistration("alpha", ZCService::kServiceType, 1666, &e));
  ASSERT_TRUE(a);
  a->AddTXTRecord("description", "main server");
  a->AddTXTRecord("version", "old");
  // Setting a key again replaces its value: GetVersion below must give "2026.1", not "old".
  a->AddTXTRecord("version", "2026.1");
  a->AddTXTRecord("target", "ssl:alpha:1666");
  // A key without a value acts as a flag; its presence alone makes GetUnicode return 1.
  a->AddTXTRecord("unicode", nullptr);
  a->Register(&e);
  ASSERT_FALSE(e.Test());

  std::unique_ptr<ZCService> b(
      ZCService::CreateForRegistration("beta", ZCService::kServiceType, 1777, &e));
  ASSERT_TRUE(b);
  b->AddTXTRecord("description", "");
  b->Register(&e);
  ASSERT_FALSE(e.Test());

  // Records are private to the user.
  StrBuf dir;
  NetDiscovery::RegistryDir(dir);
  // lstat does not follow links, so a symlink would be seen as itself and not as its target.
  struct stat st;
  ASSERT_EQ(lstat(dir.Text(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  DIR* d = opendir(dir.Text());
  ASSERT_TRUE(d);
  int files = 0;
  while (struct dirent* ent = readdir(d)) {
    if (ent->d_name[0] == '.') continue;
    ++files;
    ASSERT_EQ(lstat((std::string(dir.Text()) + "/" + ent->d_name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
  closedir(d);
  EXPECT_EQ(files, 2);

  std::unique_ptr<ZCService> r(ZCService::CreateForResolution("alpha", nullptr));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->Resolve(), 0);
  EXPECT_STREQ(r->GetHost().Text(), a->GetHost().Text());
  // Two empty host names would also compare equal above, so the length is checked too.
  EXPECT_GT(r->GetHost().Length(), 0);
  EXPECT_EQ(r->GetPort(), 1666);
  EXPECT_STREQ(r->GetDescription().Text(), "main server");
  EXPECT_STREQ(r->GetVersion().Text(), "2026.1");
  EXPECT_STREQ(r->GetTarget().Text(), "ssl:alpha:1666");
  EXPECT_EQ(r->GetUnicode(), 1);

  std::unique_ptr<ZCService> br(ZCService::CreateForBrowse(ZCService::kServiceType, &e));
  ASSERT_TRUE(br);
  br->Browse(&e);
  ASSERT_FALSE(e.Test());
  ASSERT_EQ(br->BrowseCount(), 2);
  EXPECT_STREQ(br->BrowseGetData(ZC_SERVICENAME, 0), "alpha");
  EXPECT_STREQ(br->BrowseGetData(ZC_PORT, 1), "1777");
  EXPECT_STREQ(br->BrowseGetData(ZC_DESCRIPTION, 1), "<none>");
  EXPECT_STREQ(br->BrowseGetData(ZC_UNICODE, 1), "0");
  EXPECT_STREQ(br->BrowseGetData(ZC_SERVICENAME, 2), "<null>");
  EXPECT_STREQ(br->BrowseGetData(ZC_HOSTNAME, -1), "<null>");

  std::string host = a->GetHost().Text();
  StrBuf out;
  br->BrowseOutput(out);
  EXPECT_EQ(std::string(out.Text()),
            "        name = [alpha]\n"
            " description = [main server]\n"
            "     version = [2026.1]\n"
            "    hostname = [" + host + "]\n"
            "        port = [1666]\n"
            "     unicode = [enabled]\n"
            "      target = [ssl:alpha:1666]\n"
            "\n"
            "        name = [beta]\n"
            " description = [<none>]\n"
            "     version = [<none>]\n"
            "    hostname = [" + host + "]\n"
            "        port = [1777]\n"
            "\n");

  // Other types are not listed; a released registration is gone.
  std::unique_ptr<ZCService> other(ZCService::CreateForBrowse("_other._tcp", &e));
  other->Browse(&e);
  EXPECT_EQ(other->BrowseCount(), 0);
  b.reset();
  // Browsing again with the same object replaces its earlier list, so the count falls from 2 to 1.
  br->Browse(&e);
  EXPECT_EQ(br->BrowseCount(), 1);
  std::unique_ptr<ZCService> gone(ZCService::CreateForResolution("beta", nullptr));
  // Creating the object only checks the name; the absent record shows up in Resolve.
  ASSERT_TRUE(gone);
  EXPECT_NE(gone->Resolve(), 0);
}

TEST_F(ZCServiceTest, DuplicateNameIsRefused) {
  Error e1;
  auto first = Announce("dup", 1666, &e1);
  ASSERT_FALSE(e1.Test());

  Error e2;
  auto second = Announce("dup", 2000, &e2);
  ASSERT_TRUE(e2.CheckId(MsgSupp::ZCNameConflict));
  StrBuf msg;
  e2.Fmt(msg);
  std::string want = std::string("*** WARNING duplicate of 'dup' at '") +
                     first->GetHost().Text() + ":1666' ***";
  // The warning gives the holder's address, port 1666, not the 2000 just asked for.
  EXPECT_NE(std::string(msg.Text()).find(want), std::string::npos) << msg.Text();

  std::unique_ptr<ZCService> r(ZCService::CreateForResolution("dup", nullptr));
  ASSERT_EQ(r->Resolve(), 0);
  // The refused attempt must not have overwritten the first record.
  EXPECT_EQ(r->GetPort(), 1666);

  // Once the first holder leaves, the name is free again.
  first.reset();
  Error e3;
  auto third = Announce("dup", 3000, &e3);
  EXPECT_FALSE(e3.Test());
}

TEST_F(ZCServiceTest, RecordOfDeadProcessIsIgnored) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    NetDiscovery::Registration reg;
    StrBuf txt;
    int rc = reg.Register(ZCService::kServiceType, "ghost", "h", 9, txt);
    _exit(rc == 0 ? 0 : 1);  // skips the destructor: the record stays
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // Proves that the dead child's record is really there; otherwise an empty browse would show
  // nothing.
  ASSERT_EQ(RecordCount(), 1);

  Error e;
  std::unique_ptr<ZCService> br(ZCService::CreateForBrowse(ZCService::kServiceType, &e));
  br->Browse(&e);
  EXPECT_FALSE(e.Test());
  EXPECT_EQ(br->BrowseCount(), 0);
  // Browse deletes the stale file as well as leaving it out of the list.
  EXPECT_EQ(RecordCount(), 0);

  // The stale name can be taken over too.
  pid_t again = fork();
  ASSERT_GE(again, 0);
  if (again == 0) {
    NetDiscovery::Registration reg;
    StrBuf txt;
    _exit(reg.Register(ZCService::kServiceType, "ghost", "h", 9, txt) == 0 ? 0 : 1);
  }
  ASSERT_EQ(waitpid(again, &status, 0), again);
  // No browse comes between, so Register itself has to replace the stale record; port 10 instead
  // of 9 shows that it did.
  auto s = Announce("ghost", 10, &e);
  EXPECT_FALSE(e.Test());
  std::unique_ptr<ZCService> r(ZCService::CreateForResolution("ghost", nullptr));
  ASSERT_EQ(r->Resolve(), 0);
  EXPECT_EQ(r->GetPort(), 10);
}

TEST_F(ZCServiceTest, UnsafeRegistryFolderIsRefused) {
  StrBuf dir;
  NetDiscovery::RegistryDir(dir);
  // The mode applies to the plain folder only. The symlink's target is made 0700, so the link
  // itself is the only ground for refusal.
  const struct {
    const char* what;
    bool link;
    mode_t mode;
  } cases[] = {{"open to others", false, 0755}, {"symlink", true, 0}};
  for (const auto& c : cases) {
    std::string target = root + "/elsewhere";
    if (c.link) {
      ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
      ASSERT_EQ(symlink(target.c_str(), dir.Text()), 0);
    } else {
      ASSERT_EQ(mkdir(dir.Text(), 0700), 0);
      // mkdir's mode is cut by the umask, so chmod sets the exact bits.
      ASSERT_EQ(chmod(dir.Text(), c.mode), 0);
    }
    Error e;
    auto s = Announce("svc", 1, &e);
    EXPECT_TRUE(e.CheckId(MsgSupp::ZCRegistryFailed)) << c.what;
    Error b;
    std::unique_ptr<ZCService> br(ZCService::CreateForBrowse(ZCService::kServiceType, &b));
    br->Browse(&b);
    EXPECT_TRUE(b.CheckId(MsgSupp::ZCBrowseFailed)) << c.what;
    EXPECT_EQ(br->BrowseCount(), 0);
    if (c.link) {
      unlink(dir.Text());
      // Looks into the target by its own path, to show that nothing was written through the link.
      DIR* d = opendir(target.c_str());
      ASSERT_TRUE(d);
      int entries = 0;
      while (struct dirent* ent = readdir(d)) entries += ent->d_name[0] != '.';
      closedir(d);
      EXPECT_EQ(entries, 0);
      rmdir(target.c_str());
    } else {
      rmdir(dir.Text());
    }
  }
}

TEST(ZCTxtRecord, RefusesOversizeEntriesAndParsesSafely) {
  StrBuf txt;
  std::string big(250, 'v');
  // An entry is one length byte followed by "key=value", at most 255 bytes: 2 + 250 = 252 fits, 2
  // + 255 = 257 does not.
  EXPECT_EQ(NetDiscovery::TxtSet(txt, "k", big.c_str()), 0);
  std::string tooBig(255, 'v');
  EXPECT_EQ(NetDiscovery::TxtSet(txt, "k", tooBig.c_str()), NetDiscovery::kBadParam);
  StrBuf v;
  // Keys match regardless of case, and the length of 250 shows that the refused set left the
  // earlier value in place.
  ASSERT_TRUE(NetDiscovery::TxtGet(txt, "K", &v));
  EXPECT_EQ(v.Length(), 250);

  // A length byte running past the end is not read beyond the record.
  const char bad[] = "\x04" "ab=c" "\x40" "x=y";
  // The size leaves out the literal's closing NUL. The second length byte claims 0x40 = 64 bytes
  // where 3 remain, so "ab" before it is found and "x" is not.
  StrRef r(bad, sizeof bad - 1);
  EXPECT_TRUE(NetDiscovery::TxtGet(r, "ab", &v));
  EXPECT_FALSE(NetDiscovery::TxtGet(r, "x", &v));
}

}  // namespace
