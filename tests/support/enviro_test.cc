/*
 * Exercises how Enviro resolves a variable from updates, the process environment, configuration
 * files and the user and system preference stores, and how it writes values back. The fixture
 * points both stores into a scratch directory and clears the variables the tests rely on, so each
 * test starts from empty sources. Most tests then plant values in one or more sources, build an
 * Enviro and compare the value, its source type and its listing text. Lookups are cached inside an
 * Enviro, so the order of planting, looking up and reloading matters.
 */
#include "support/enviro.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "support/debug.h"
#include "support/error.h"
#include "support/msgsupp.h"
#include "support/prefs.h"
#include "support/tunable.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/testutil_capture.h"

namespace {

class EnviroTest : public ::testing::Test {
 protected:
  EnviroTest()
      : guard({"QXPORT", "QXUSER", "QXCLIENT", "QXCONFIG", "QXPASSWD", "QXBOGUS", "QXEDITOR",
               "NOTQX", "QXUSER ", "QXTICKETS"}) {}

  // The store locations are set through static calls and so outlast the test object. They must be
  // redirected before a test stores anything, or it would write outside the scratch directory.
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    Prefs::SetLocation(Prefs::UserScope, (dir / "user").c_str());
    Prefs::SetLocation(Prefs::SystemScope, (dir / "system").c_str());
    for (const char* v : {"QXPORT", "QXUSER", "QXCLIENT", "QXCONFIG", "QXPASSWD", "QXBOGUS",
                          "QXEDITOR", "NOTQX"})
      unsetenv(v);
  }
  // Runs before the members are destroyed, so the stores no longer point into the scratch
  // directory when dir goes away.
  void TearDown() override {
    Prefs::SetLocation(Prefs::UserScope, nullptr);
    Prefs::SetLocation(Prefs::SystemScope, nullptr);
  }

  static void Store(Prefs::Scope s, const char* key, const char* value) {
    ASSERT_TRUE(Prefs::Set(s, Enviro::prefsDomain, StrRef(key), value));
  }
  static std::string Stored(Prefs::Scope s, const char* key) {
    StrBuf v;
    return Prefs::Get(s, Enviro::prefsDomain, StrRef(key), v) ? v.Text() : "<none>";
  }
  static std::string Format(Enviro& env, const char* var) {
    // The buffer starts with old text, so an expected "" shows that Format cleared it and did not
    // merely leave it alone.
    StrBuf sb("stale");
    env.Format(var, &sb);
    return sb.Text();
  }
  // Writes a configuration file private to the user, as the loader demands.
  static void WriteFile(const std::string& path, const std::string& text, mode_t mode = 0600) {
    // The temporary stream is closed at the end of this statement, so the text is on file before
    // the mode changes. The chmod is needed because the umask decides the mode of a newly created
    // file, and an existing file would keep its old one.
    std::ofstream(path) << text;
    ASSERT_EQ(0, chmod(path.c_str(), mode));
  }
  // Creates each level of a relative path below the scratch directory and returns the full path of
  // the last one. For "top/mid/deep" it makes top, then top/mid, then top/mid/deep. The result of
  // mkdir is ignored, so levels left by an earlier call are simply reused.
  std::string MkDirs(const std::string& rel) {
    std::string p = dir.path();
    size_t start = 0;
    while (start <= rel.size()) {
      size_t slash = rel.find('/', start);
      p += "/" + rel.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      mkdir(p.c_str(), 0700);
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    return p;
  }

  EnvGuard guard;
  ScratchDir dir;
};

TEST_F(EnviroTest, SourcesInOrderWithTheirListingSuffix) {
  Store(Prefs::UserScope, "QXPORT", "user:1");
  Store(Prefs::SystemScope, "QXPORT", "system:1");
  Store(Prefs::SystemScope, "QXCLIENT", "sysclient");
  Store(Prefs::UserScope, "QXEDITOR", "ed");
  // QXPORT now exists in three places with three different values, so the value that comes back
  // tells which source won. QXEDITOR and QXCLIENT each have one source, which shows the suffix of
  // each store.
  setenv("QXPORT", "env:1", 1);

  Enviro env;
  EXPECT_STREQ("env:1", env.Get("QXPORT"));
  EXPECT_EQ(Enviro::ItemEnvironment, env.GetType("QXPORT"));
  EXPECT_FALSE(env.FromRegistry("QXPORT"));
  EXPECT_EQ("QXPORT=env:1", Format(env, "QXPORT"));
  EXPECT_EQ("QXEDITOR=ed (set)", Format(env, "QXEDITOR"));
  EXPECT_EQ("QXCLIENT=sysclient (set -s)", Format(env, "QXCLIENT"));
  EXPECT_TRUE(env.FromRegistry("QXCLIENT"));
  EXPECT_EQ(nullptr, env.Get("QXUSER"));
  EXPECT_EQ(Enviro::ItemUnset, env.GetType("QXUSER"));
  EXPECT_EQ("", Format(env, "QXUSER"));

  // The first lookup is cached: a later change of the sources is not seen.
  setenv("QXUSER", "late", 1);
  EXPECT_EQ(nullptr, env.Get("QXUSER"));
  env.Reload();
  EXPECT_STREQ("late", env.Get("QXUSER"));

  env.Update("QXPORT", "updated:2");
  EXPECT_STREQ("updated:2", env.Get("QXPORT"));
  EXPECT_EQ(Enviro::ItemUpdated, env.GetType("QXPORT"));
  // A value given through Update wins over the environment but belongs to no listed source, so it
  // formats to nothing.
  EXPECT_EQ("", Format(env, "QXPORT"));
}

TEST_F(EnviroTest, SetStoresAndWarns) {
  struct Case {
    const char* var;
    const char* value;
    bool inEnvironment;
    const ErrorId* warning;  // null: no warning
    const char* stored;
  };
  // The rows run in order against the same store: the last one passes a null value and must remove
  // the "host:1777" left by the second. A variable also present in the environment draws a warning
  // because the environment would hide the stored value. QXBOGUS draws one too, yet is stored all
  // the same.
  const Case cases[] = {
      {"QXPORT", "host:1666", false, nullptr, "host:1666"},
      {"QXPORT", "host:1777", true, &MsgSupp::HidesVar, "host:1777"},
      {"QXBOGUS", "x", false, &MsgSupp::NoSuchVariable, "x"},
      {"NOTQX", "y", false, nullptr, "y"},
      {"QXPORT", nullptr, true, nullptr, "<none>"},
  };
  for (const auto& c : cases) {
    if (c.inEnvironment)
      setenv(c.var, "from-env", 1);
    else
      unsetenv(c.var);
    Enviro env;
    Error e;
    env.Set(c.var, c.value, &e);
    EXPECT_EQ(c.stored, Stored(Prefs::UserScope, c.var)) << c.var;
    EXPECT_EQ("<none>", Stored(Prefs::SystemScope, c.var)) << c.var;
    if (c.warning) {
      EXPECT_EQ(E_WARN, e.GetSeverity()) << c.var;
      EXPECT_TRUE(e.CheckId(*c.warning)) << c.var;
      StrBuf msg;
      e.Fmt(&msg);
      EXPECT_NE(nullptr, std::strstr(msg.Text(), c.var)) << msg.Text();
    } else {
      EXPECT_EQ(0, e.GetSeverity()) << c.var;
    }
  }
}

TEST_F(EnviroTest, SetResetsTheCachedValue) {
  Enviro env;
  EXPECT_EQ(nullptr, env.Get("QXCLIENT"));
  Error e;
  env.Set("QXCLIENT", "ws1", &e);
  // The earlier lookup had cached that QXCLIENT is unset. Without the reset in Set this would
  // still return null.
  EXPECT_STREQ("ws1", env.Get("QXCLIENT"));
  EXPECT_EQ(Enviro::ItemUserPrefs, env.GetType("QXCLIENT"));

  // From here on Set writes to the system scope. The user's "ws1" must survive, so the scopes are
  // checked separately.
  env.BeServer();
  env.Set("QXCLIENT", "srv", &e);
  EXPECT_EQ("srv", Stored(Prefs::SystemScope, "QXCLIENT"));
  EXPECT_EQ("ws1", Stored(Prefs::UserScope, "QXCLIENT"));
  EXPECT_EQ(0, e.GetSeverity());
}

TEST_F(EnviroTest, PasswordIsNeverStored) {
  // The spellings differ only in case, so the name check has to ignore case. The refusal is
  // silent: severity stays 0 and only the store shows that nothing was kept.
  for (const char* name : {"QXPASSWD", "qxpasswd", "QxPaSsWd"}) {
    Enviro env;
    Error e;
    env.Set(name, "secret", &e);
    EXPECT_EQ(0, e.GetSeverity()) << name;
    EXPECT_EQ("<none>", Stored(Prefs::UserScope, name)) << name;
  }
  Enviro server;
  server.BeServer();
  Error e;
  server.Set("QXPASSWD", "secret", &e);
  EXPECT_EQ("<none>", Stored(Prefs::SystemScope, "QXPASSWD"));
  // Nothing at all was written: no store file exists.
  StrBuf path;
  ASSERT_TRUE(Prefs::StorePath(Prefs::UserScope, Enviro::prefsDomain, path));
  EXPECT_NE(0, access(path.Text(), F_OK));
}

TEST_F(EnviroTest, ListingMasksPasswords) {
  setenv("QXPASSWD", "hunter2", 1);
  setenv("QXPORT", "h:1", 1);
  Enviro env;
  EXPECT_STREQ("hunter2", env.Get("QXPASSWD"));  // callers still get the value
  EXPECT_EQ("QXPASSWD=********", Format(env, "QXPASSWD"));

  std::string listed = CaptureStdout([&] { env.List(); });
  EXPECT_EQ(std::string::npos, listed.find("hunter2"));
  EXPECT_NE(std::string::npos, listed.find("QXPASSWD=********\n"));
  EXPECT_NE(std::string::npos, listed.find("QXPORT=h:1\n"));
  // QXPASSWD is listed ahead of QXPORT, in line with their indexes 32 and 36.
  EXPECT_LT(listed.find("QXPASSWD="), listed.find("QXPORT="));
  // The ticket file's path is no secret.
  setenv("QXTICKETS", "/home/u/.tickets", 1);
  Enviro fresh;
  EXPECT_EQ("QXTICKETS=/home/u/.tickets", Format(fresh, "QXTICKETS"));

  StrBuf sb;
  int idx = -1;
  // Finds the index by name, with HasVariable ending the walk. If the name is not found, idx stays
  // -1 and the assertion below stops the test before FormatVariable sees it.
  for (int i = 0; Enviro::HasVariable(i); ++i) {
    StrBuf name;
    Enviro::GetVarName(i, name);
    if (name == "QXPASSWD") idx = i;
  }
  ASSERT_GE(idx, 0);
  EXPECT_TRUE(env.FormatVariable(idx, &sb));
  EXPECT_STREQ("QXPASSWD=********", sb.Text());
}

TEST_F(EnviroTest, KnownVariablesByIndex) {
  const struct { int index; const char* name; } cases[] = {
      {0, "QXAUDIT"}, {8, "QXCONFIG"}, {32, "QXPASSWD"}, {36, "QXPORT"}, {46, "QXZEROCONF"}};
  for (const auto& c : cases) {
    StrBuf name;
    Enviro::GetVarName(c.index, name);
    EXPECT_STREQ(c.name, name.Text());
    EXPECT_TRUE(Enviro::IsKnown(c.name));
  }
  // The last valid index is 46, so 47 is the first one past the end. GetVarName must leave its
  // buffer as it was for such an index, which is why that buffer starts out filled.
  EXPECT_FALSE(Enviro::HasVariable(47));
  EXPECT_FALSE(Enviro::HasVariable(-1));
  StrBuf untouched("keep");
  Enviro::GetVarName(47, untouched);
  EXPECT_STREQ("keep", untouched.Text());
  EXPECT_FALSE(Enviro::IsKnown("QXBOGUS"));

  setenv("QXPORT", "h:2", 1);
  Enviro env;
  StrBuf value;
  env.GetVarValue(36, value);
  EXPECT_STREQ("h:2", value.Text());
  StrBuf sb;
  EXPECT_FALSE(env.FormatVariable(47, &sb));
}

TEST_F(EnviroTest, SaveWritesCurrentValues) {
  setenv("QXUSER", "bob", 1);
  Enviro env;
  ASSERT_STREQ("bob", env.Get("QXUSER"));
  // One name gets its value from the environment and the other from Update. Save must write both,
  // because it stores the current value whatever its source.
  env.Update("QXCLIENT", "bobws");
  const char* const names[] = {"QXUSER", "QXCLIENT", nullptr};
  unsetenv("QXUSER");  // the value is cached; no HidesVar
  Error e;
  env.Save(names, &e);
  EXPECT_EQ(0, e.GetSeverity());
  EXPECT_EQ("bob", Stored(Prefs::UserScope, "QXUSER"));
  EXPECT_EQ("bobws", Stored(Prefs::UserScope, "QXCLIENT"));

  // Save stops at the first name that leaves a warning.
  const char* const warned[] = {"QXBOGUS", "QXEDITOR", nullptr};
  env.Update("QXBOGUS", "b");
  env.Update("QXEDITOR", "ed");
  // QXBOGUS is stored with a warning, and that ends the loop before QXEDITOR. A fresh Error is
  // used so the warning can come only from this call.
  Error w;
  env.Save(warned, &w);
  EXPECT_TRUE(w.CheckId(MsgSupp::NoSuchVariable));
  EXPECT_EQ("<none>", Stored(Prefs::UserScope, "QXEDITOR"));
}

TEST_F(EnviroTest, ConfigFileFoundUpwardsAndNearestWins) {
  std::string top = MkDirs("top");
  std::string deep = MkDirs("top/mid/deep");
  // QXCONFIG holds a bare file name, which is looked for in the starting directory and then in its
  // parents. The first round has a file only in top, two levels above deep.
  setenv("QXCONFIG", "qxtest.cfg", 1);
  WriteFile(top + "/qxtest.cfg", "QXCLIENT=topclient\n");
  {
    Enviro env;
    env.Config(StrRef(deep.c_str()));
    EXPECT_STREQ("topclient", env.Get("QXCLIENT"));
    EXPECT_EQ(Enviro::ItemConfigFile, env.GetType("QXCLIENT"));
    EXPECT_EQ(top + "/qxtest.cfg", env.GetConfig().Text());
    EXPECT_EQ("QXCLIENT=topclient (config)", Format(env, "QXCLIENT"));
    // The listing shows both the name searched for and, in the suffix, the path where it was
    // found.
    EXPECT_EQ("QXCONFIG=qxtest.cfg (config '" + top + "/qxtest.cfg')", Format(env, "QXCONFIG"));
  }
  WriteFile(deep + "/qxtest.cfg", "QXCLIENT=deepclient\n");
  Enviro env;
  env.Config(StrRef(deep.c_str()));
  EXPECT_STREQ("deepclient", env.Get("QXCLIENT"));
  EXPECT_EQ(deep + "/qxtest.cfg", env.GetConfig().Text());
}

TEST_F(EnviroTest, ConfigLinesKeepBlanksAroundTheEquals) {
  setenv("QXCONFIG", "qxtest.cfg", 1);
  setenv("QXUSER", "envuser", 1);
  // A line is split at its equals sign with no trimming around it, so "QXUSER = x" defines the
  // name "QXUSER " with the value " x". Blanks and the carriage return at the line end are
  // dropped. A leading '#' does not hide an assignment: it becomes part of the name "#QXCLIENT".
  // Of two lines with the same name the later wins.
  WriteFile(dir / "qxtest.cfg",
            "QXUSER = x\n"
            "QXPORT=ssl:h:1   \r\n"
            "# a comment without equals\n"
            "#QXCLIENT=commented\n"
            "no equals here\n"
            "QXEDITOR=first\n"
            "QXEDITOR=second\n");
  Enviro env;
  EXPECT_STREQ("envuser", env.Get("QXUSER"));  // looked up before the file
  env.Config(StrRef(dir.path().c_str()));
  EXPECT_STREQ("envuser", env.Get("QXUSER"));
  EXPECT_EQ(Enviro::ItemEnvironment, env.GetType("QXUSER"));
  EXPECT_STREQ(" x", env.Get("QXUSER "));
  EXPECT_EQ(Enviro::ItemConfigFile, env.GetType("QXUSER "));
  EXPECT_STREQ("ssl:h:1", env.Get("QXPORT"));
  EXPECT_STREQ("commented", env.Get("#QXCLIENT"));
  EXPECT_EQ(nullptr, env.Get("QXCLIENT"));
  EXPECT_STREQ("second", env.Get("QXEDITOR"));
}

TEST_F(EnviroTest, ConfigLineSetsTunablesAndReportsUnknownNames) {
  setenv("QXCONFIG", "qxtest.cfg", 1);
  WriteFile(dir / "qxtest.cfg", "net.maxwait=7\nQXNOSUCH=1\nmadeup=2\n#hidden=3\nQXPORT=p\n");
  Enviro env;
  std::string out = CaptureStdout([&] { env.LoadConfig(StrRef(dir.path().c_str()), 1); });
  EXPECT_EQ(7, qxtunable.GetLevel("net.maxwait"));
  // Tunables are shared by the whole process, so the level set by the file must be undone or it
  // would leak into later tests.
  qxtunable.Unset("net.maxwait");
  EXPECT_NE(std::string::npos,
            out.find("Unrecognized variable name QXNOSUCH. Comment lines should contain '#' in column 1.\n"));
  EXPECT_NE(std::string::npos, out.find("name madeup."));
  EXPECT_EQ(std::string::npos, out.find("hidden"));
  EXPECT_EQ(std::string::npos, out.find("net.maxwait"));
  EXPECT_EQ(std::string::npos, out.find("QXPORT"));

  Enviro quiet;
  EXPECT_EQ("", CaptureStdout([&] { quiet.Config(StrRef(dir.path().c_str())); }));
  qxtunable.Unset("net.maxwait");
  // An unknown name is still stored as a variable; Config differs from LoadConfig with 1 only in
  // not reporting it.
  EXPECT_STREQ("1", quiet.Get("QXNOSUCH"));
}

TEST_F(EnviroTest, WithoutConfigFile) {
  setenv("QXCONFIG", "absent.cfg", 1);
  Enviro env;
  env.Config(StrRef(dir.path().c_str()));
  // When a name is set but no file is found, GetConfig answers with the word "noconfig" rather
  // than an empty text.
  EXPECT_STREQ("noconfig", env.GetConfig().Text());
  EXPECT_EQ("QXCONFIG=absent.cfg (config 'noconfig')", Format(env, "QXCONFIG"));

  unsetenv("QXCONFIG");
  Enviro none;
  none.Config(StrRef(dir.path().c_str()));
  EXPECT_EQ("", Format(none, "QXCONFIG"));
}

// A file that someone else can write could set our variables and tunables.
TEST_F(EnviroTest, UntrustedConfigFileIsSkippedWithAWarning) {
  std::string sub = MkDirs("sub");
  setenv("QXCONFIG", "qxtest.cfg", 1);
  // A good file in the parent directory shows that the search goes on upwards after a refused file
  // instead of giving up.
  WriteFile(dir / "qxtest.cfg", "QXCLIENT=parent\n");
  struct Case {
    const char* what;
    mode_t mode;
    bool otherOwner;
  };
  // Modes 0620 and 0602 each add one write bit, for the group and for others. The third row keeps
  // the private mode 0600, so only the owner can be the reason for refusal.
  const Case cases[] = {
      {"group-writable", 0620, false},
      {"world-writable", 0602, false},
      {"owned by another user", 0600, true},
  };
  for (const auto& c : cases) {
    std::string path = sub + "/qxtest.cfg";
    WriteFile(path, "QXCLIENT=planted\n", c.mode);
    if (c.otherOwner) {
      if (geteuid() != 0) continue;  // only root can give a file away
      ASSERT_EQ(0, chown(path.c_str(), 65534, 65534));
    }
    Enviro env;
    std::string err = CaptureStderr([&] { env.Config(StrRef(sub.c_str())); });
    EXPECT_STREQ("parent", env.Get("QXCLIENT")) << c.what;
    EXPECT_EQ(dir / "qxtest.cfg", env.GetConfig().Text()) << c.what;
    EXPECT_NE(std::string::npos, err.find(path)) << c.what << ": " << err;
    unlink(path.c_str());
  }
}

}  // namespace
