// Character sets against a server in Unicode mode (qxd -xi), with qxrun as
// a client of each set in QXCHARSET: content the client's set cannot read
// whole is never committed, and what comes back is the stored bytes.

#include <dirent.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/e2edepot.h"
#include "tests/support/freeport.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The Latin-1 text as code units of the width (2 or 4 bytes) in the order,
// after a byte-order mark when asked.
std::string Units(const std::string& latin1, int width, bool little, bool mark) {
  std::string out;
  auto unit = [&](unsigned v) {
    for (int i = 0; i < width; ++i) {
      const int shift = 8 * (little ? i : width - 1 - i);
      out += static_cast<char>((v >> shift) & 0xff);
    }
  };
  if (mark) unit(0xfeff);
  for (unsigned char c : latin1) unit(c);
  return out;
}

class UnicodeServer : public DepotTest {
 protected:
  void SetUp() override {
    DepotTest::SetUp();
    if (HasFatalFailure()) return;
    KillServer();
    const QxResult mode = QxdMode({"-xi"});
    ASSERT_EQ(mode.status, 0) << mode.out << mode.err;
    RestartServer();
  }

  // The client's character sets from here on (empty: the variable unset).
  void Speak(const std::string& charset, const std::string& commandCharset = "") {
    std::vector<std::string> kept;
    for (const std::string& v : environment)
      if (v.rfind("QXCHARSET=", 0) != 0 && v.rfind("QXCOMMANDCHARSET=", 0) != 0) kept.push_back(v);
    environment = kept;
    if (!charset.empty()) environment.push_back("QXCHARSET=" + charset);
    if (!commandCharset.empty()) environment.push_back("QXCOMMANDCHARSET=" + commandCharset);
  }

  static QxOptions Tagged() {
    QxOptions o;
    o.tagged = true;
    return o;
  }

  // A file of the type added and submitted; the submit's result.
  QxResult AddAndSubmit(const std::string& name, const std::string& type, const std::string& bytes) {
    WriteFile("ws/" + name, bytes);
    const QxResult add = Qx({"add", "-t", type, name});
    EXPECT_EQ(add.status, 0) << name << ": " << add.out << add.err;
    return Qx({"submit", "-d", name});
  }
};

// 100,008 bytes of text whose only bad byte lies past the first 64 KB.
std::string LongWithBadTail() {
  std::string s;
  while (s.size() < 99968) s += std::string(63, 'a') + "\n";
  s += "tail \xff here\n";
  while (s.size() < 100008) s += "z";
  return s;
}

TEST_F(UnicodeServer, ContentTheSetCannotReadWholeIsNotSubmitted) {
  const struct {
    const char* charset;
    const char* type;
    const char* name;
    std::string bytes;
  } cases[] = {
      // Bytes the set cannot read.
      {"utf8", "unicode", "ff.txt", "ok\n\xff\xfe\n"},
      {"utf8", "unicode", "overlong.txt", "x\xc0\xafy\n"},
      {"utf8", "unicode", "surrogate.txt", "x\xed\xa0\x80y\n"},
      {"utf8", "unicode", "five.txt", "x\xf8\x88\x80\x80\x80y\n"},
      {"utf8", "unicode", "beyond.txt", "x\xf4\x90\x80\x80y\n"},
      {"utf8", "utf16", "lone.txt", std::string("\xff\xfe\x00\xd8" "a\0\n\0", 8)},
      {"winansi", "unicode", "cp1252.txt", "x\x81y\n"},
      {"eucjp", "unicode", "euc.txt", "x\xa1 y\n"},
      {"utf8", "unicode", "long.txt", LongWithBadTail()},
      // An incomplete last character.
      {"utf8", "unicode", "cut.txt", "abc\xe6\x97"},
      {"utf8", "utf16", "odd.txt", std::string("\xff\xfe" "a\0b\0c", 7)},
      {"shiftjis", "unicode", "sjis.txt", "\x93\xfa\x96\x7b\x93"},
      {"cp936", "unicode", "gbk.txt", "\xd6\xd0\xd6"},
  };
  for (const auto& c : cases) {
    Speak(c.charset);
    const std::string local = Path(std::string("ws/") + c.name);
    const QxResult r = AddAndSubmit(c.name, c.type, c.bytes);
    EXPECT_NE(r.status, 0) << c.name << ": " << r.out << r.err;
    EXPECT_FALSE(Contains(r.out, "submitted.")) << c.name << ": " << r.out;
    EXPECT_TRUE(Contains(r.out + r.err, "file " + local)) << c.name << ": " << r.out << r.err;
    // Nothing stored, still opened, and the user's copy as it was.
    const std::string depotFile = std::string("//depot/") + c.name;
    const QxResult st = Qx({"fstat", depotFile}, Tagged());
    EXPECT_TRUE(Contains(st.out, "... action add")) << c.name << ": " << st.out << st.err;
    EXPECT_FALSE(Contains(st.out, "headRev")) << c.name << ": " << st.out;
    EXPECT_TRUE(StoredRev(depotFile.c_str(), 1).REdfile.Text()[0] == '\0') << c.name;
    Qx({"sync", "-f", c.name});
    EXPECT_EQ(ReadFile(std::string("ws/") + c.name), c.bytes) << c.name;
  }

  // Content the set reads whole goes in as before.
  Speak("utf8");
  const QxResult good = AddAndSubmit("good.txt", "unicode", "gr\xc3\xbc\xc3\x9f" "e\n");
  EXPECT_EQ(good.status, 0) << good.out << good.err;
  EXPECT_EQ(Qx({"print", "-q", "//depot/good.txt"}).out, "gr\xc3\xbc\xc3\x9f" "e\n");
}

// A 16- or 32-bit client set is that of the unicode files only: names,
// arguments and output are in QXCOMMANDCHARSET, or else in UTF-8.
TEST_F(UnicodeServer, WideClientSetsTranslateContentOnly) {
  const std::string latin1 = "gr\xfc\xdf" "e\n";
  const std::string utf8 = "gr\xc3\xbc\xc3\x9f" "e\n";
  const struct {
    const char* charset;
    std::string bytes;
  } cases[] = {
      {"utf16", Units(latin1, 2, true, true)},
      {"utf16le", Units(latin1, 2, true, false)},
      {"utf16be-bom", Units(latin1, 2, false, true)},
      {"utf32", Units(latin1, 4, true, true)},
  };
  for (const auto& c : cases) {
    Speak(c.charset);
    const std::string name = std::string("n\xc3\xa4me-") + c.charset + ".txt";
    const QxResult info = Qx({"info"});
    EXPECT_EQ(info.status, 0) << c.charset << ": " << info.out << info.err;
    EXPECT_TRUE(Contains(info.out, "User name: alice")) << c.charset << ": " << info.out;
    const QxResult r = AddAndSubmit(name, "unicode", c.bytes);
    EXPECT_EQ(r.status, 0) << c.charset << ": " << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, "add //depot/" + name)) << c.charset << ": " << r.out;
    Speak("utf8");
    EXPECT_EQ(Qx({"print", "-q", "//depot/" + name}).out, utf8) << c.charset;
    Speak(c.charset);
    unlink(Path("ws/" + name).c_str());
    const QxResult sync = Qx({"sync", "-f", name});
    EXPECT_EQ(sync.status, 0) << c.charset << ": " << sync.out << sync.err;
    EXPECT_EQ(ReadFile("ws/" + name), c.bytes) << c.charset;
  }

  // With QXCOMMANDCHARSET the names, the description and the output are
  // Latin-1 and the depot's are UTF-8.
  Speak("utf16", "iso8859-1");
  const QxResult r = AddAndSubmit("caf\xe9.txt", "unicode", cases[0].bytes);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "add //depot/caf\xe9.txt#1")) << r.out;
  EXPECT_EQ(ReadFile("ws/caf\xe9.txt"), cases[0].bytes);
  const QxResult described = Qx({"describe", "-s", "5"});
  EXPECT_TRUE(Contains(described.out, "\tcaf\xe9.txt")) << described.out << described.err;
  Speak("utf8");
  EXPECT_EQ(Qx({"print", "-q", "//depot/caf\xc3\xa9.txt"}).out, utf8);
  EXPECT_TRUE(Contains(Qx({"describe", "-s", "5"}).out, "\tcaf\xc3\xa9.txt"));
}

// One rule for every command that sends content: the bytes of a type that
// is not Unicode go to the client as stored, those of a Unicode type in
// the client's set.
TEST_F(UnicodeServer, EveryCommandSendsContentByOneRule) {
  const struct {
    const char* name;
    const char* type;
    std::string zwei, drei;  // as stored (a UTF-8 client submits them)
    std::string zweiShown, dreiShown;  // as a Latin-1 client gets them
  } files[] = {
      {"u8.txt", "text", "\xc3\xa4", "\xc3\xb6", "\xc3\xa4", "\xc3\xb6"},
      {"l1.txt", "text", "\xe4", "\xf6", "\xe4", "\xf6"},
      {"uc.txt", "unicode", "\xc3\xa4", "\xc3\xb6", "\xe4", "\xf6"},
  };
  Speak("utf8");
  for (const auto& f : files) {
    const QxResult r = AddAndSubmit(f.name, f.type, "eins\nzwei " + f.zwei + "\n");
    ASSERT_EQ(r.status, 0) << f.name << ": " << r.out << r.err;
  }
  ASSERT_EQ(Qx({"edit", "u8.txt", "l1.txt", "uc.txt"}).status, 0);
  for (const auto& f : files)
    WriteFile(std::string("ws/") + f.name, "eins\nzwei " + f.zwei + "\ndrei " + f.drei + "\n");
  ASSERT_EQ(Qx({"submit", "-d", "two"}).status, 0);

  Speak("iso8859-1");
  for (const auto& f : files) {
    const std::string depotFile = std::string("//depot/") + f.name;
    const std::string zwei = "zwei " + f.zweiShown, drei = "drei " + f.dreiShown;
    const struct {
      std::vector<std::string> command;
      bool tag;
      std::string shown;
    } commands[] = {
        {{"print", "-q", depotFile}, false, "eins\n" + zwei + "\n" + drei + "\n"},
        {{"annotate", "-q", depotFile}, false, "1: " + zwei + "\n"},
        {{"annotate", "-q", depotFile}, true, "... data " + zwei + "\n"},
        {{"grep", "-e", "zwei", depotFile}, false, depotFile + "#2:" + zwei + "\n"},
        {{"grep", "-e", "zwei", depotFile}, true, "... matchedLine " + zwei + "\n"},
        {{"describe", "4"}, false, "> " + drei + "\n"},
        {{"diff2", depotFile + "#1", depotFile + "#2"}, false, "> " + drei + "\n"},
    };
    for (const auto& c : commands) {
      const QxResult r = Qx(c.command, c.tag ? Tagged() : QxOptions());
      EXPECT_EQ(r.status, 0) << f.name << " " << c.command[0] << ": " << r.out << r.err;
      EXPECT_TRUE(Contains(r.out, c.shown)) << f.name << " " << c.command[0] << ": " << r.out;
      EXPECT_FALSE(Contains(r.out, "untranslatable")) << f.name << " " << c.command[0];
    }
    unlink(Path(std::string("ws/") + f.name).c_str());
    ASSERT_EQ(Qx({"sync", "-f", f.name}).status, 0);
    EXPECT_EQ(ReadFile(std::string("ws/") + f.name), "eins\n" + zwei + "\n" + drei + "\n")
        << f.name;
  }
}

// An argument, a form or a setting that has no translation into the
// server's set fails its command by its value, and nothing is done: a
// command without it would mean something else.
TEST_F(UnicodeServer, ValuesWithoutTranslationAreNamed) {
  Speak("utf8");
  WriteFile("ws/ok.txt", "ok\n");
  ASSERT_EQ(Qx({"add", "ok.txt"}).status, 0);
  WriteFile("ws/bad\xff.txt", "x\n");
  QxOptions form;
  form.input = "Change: new\n\nDescription:\n\tline one\n\tx\xc0\xafy\n";
  QxOptions inBadFolder;
  inBadFolder.dir = "ws/d\xff";
  const struct {
    std::vector<std::string> command;
    QxOptions options;
    std::string message;
  } cases[] = {
      {{"add", "bad\xff.txt"}, QxOptions(), "No Translation for argument 1 value '626164FF2E747874'!"},
      {{"submit", "-d", "\xff"}, QxOptions(), "No Translation for argument 2 value 'FF'!"},
      {{"change", "-i"}, form, "No Translation for line 5 of the form: '0978C0AF79'!"},
      {{"info"}, inBadFolder, "No Translation for parameter 'cwd' value '"},
  };
  for (const auto& c : cases) {
    const QxResult r = Qx(c.command, c.options);
    EXPECT_NE(r.status, 0) << c.command[0] << ": " << r.out << r.err;
    EXPECT_TRUE(Contains(r.out + r.err, c.message)) << c.command[0] << ": " << r.out << r.err;
  }
  // Nothing was opened, submitted or made.
  const QxResult opened = Qx({"opened"});
  EXPECT_TRUE(Contains(opened.out, "//depot/ok.txt#1 - add default change")) << opened.out;
  EXPECT_FALSE(Contains(opened.out, "bad")) << opened.out;
  EXPECT_EQ(Qx({"changes"}).out, "");

  // A value the server holds that the client's set has no text for is
  // named by its parameter, the value in hexadecimal.
  ASSERT_EQ(AddAndSubmit("zh.txt", "unicode", "\xe4\xb8\xad\n").status, 0);
  Speak("iso8859-1");
  const QxResult printed = Qx({"print", "-q", "//depot/zh.txt"});
  EXPECT_NE(printed.status, 0);
  EXPECT_TRUE(Contains(printed.out + printed.err,
                       "No Translation for parameter 'data' value 'E4B8AD0A'!"))
      << printed.out << printed.err;
}

// A relative name is taken in the folder the command runs in, named by -d
// or the process's own, whatever the shell's PWD says: with the same file
// name in a folder and in the folder above it, each command acts on the
// one below and leaves the other's edits alone.
TEST_F(UnicodeServer, RelativeNamesAreTakenInTheFolderTheCommandRunsIn) {
  const char* charsets[] = {"utf8", "iso8859-1", "shiftjis"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(charsets[i]);
    Speak(charsets[i]);
    const std::string top = "d" + std::to_string(i);
    for (const std::string& name : {top + "/f.txt", top + "/sub/f.txt", top + "/sub/g.txt"}) {
      WriteFile("ws/" + name, name + "\n");
      ASSERT_EQ(Qx({"add", name}).status, 0) << name;
    }
    ASSERT_EQ(Qx({"submit", "-d", top}).status, 0);
    ASSERT_EQ(Qx({"edit", top + "/f.txt", top + "/sub/f.txt"}).status, 0);
    WriteFile("ws/" + top + "/f.txt", "top edits\n");
    WriteFile("ws/" + top + "/sub/f.txt", "sub edits\n");
    WriteFile("ws/" + top + "/sub/n.txt", "new\n");
    WriteFile("ws/" + top + "/n.txt", "new on top\n");
    environment.push_back("PWD=" + Path("ws/" + top));
    const std::string sub = "//depot/" + top + "/sub/";
    const std::vector<std::string> byFlag = {QXRUN_PROGRAM, "-p", port, "-u", "alice", "-c", "ws",
                                             "-d", Path("ws/" + top + "/sub")};
    const struct {
      std::vector<std::string> command;
      bool withFlag;  // -d names the folder; else the program starts in it
      std::string shown;
    } cases[] = {
        {{"diff", "f.txt"}, true, "==== " + sub + "f.txt#1"},
        {{"add", "n.txt"}, false, sub + "n.txt#1 - opened for add"},
        {{"delete", "g.txt"}, true, sub + "g.txt#1 - opened for delete"},
        {{"revert", "f.txt"}, false, sub + "f.txt#1 - was edit, reverted"},
    };
    for (const auto& c : cases) {
      std::vector<std::string> argv = byFlag;
      argv.insert(argv.end(), c.command.begin(), c.command.end());
      QxOptions in;
      in.dir = "ws/" + top + "/sub";
      const QxResult r = c.withFlag ? RunIn(argv, "ws/" + top) : Qx(c.command, in);
      EXPECT_EQ(r.status, 0) << c.command[0] << ": " << r.out << r.err;
      EXPECT_TRUE(Contains(r.out, c.shown)) << c.command[0] << ": " << r.out << r.err;
    }
    environment.pop_back();
    // The file above is opened as it was, its edits kept; none of its
    // neighbours was touched.
    EXPECT_EQ(ReadFile("ws/" + top + "/f.txt"), "top edits\n");
    const QxResult opened = Qx({"opened"});
    const std::string above = "//depot/" + top + "/";
    EXPECT_TRUE(Contains(opened.out, above + "f.txt#1 - edit")) << opened.out;
    EXPECT_FALSE(Contains(opened.out, above + "n.txt")) << opened.out;
    EXPECT_FALSE(Contains(opened.out, sub + "f.txt")) << opened.out;
    EXPECT_TRUE(Contains(opened.out, sub + "g.txt#1 - delete")) << opened.out;
  }
}

// grep's match positions are byte offsets into the line as the server
// stores it, UTF-8, whatever set the client reads the line itself in.
TEST_F(UnicodeServer, GrepMatchPositionsCountTheStoredBytes) {
  Speak("utf8");
  ASSERT_EQ(AddAndSubmit("m.txt", "unicode", "gr\xc3\xbc\xc3\x9f" "e x\n").status, 0);
  const struct {
    const char* charset;
    std::string pattern, line;
  } cases[] = {
      {"utf8", "\xc3\x9f" "e", "gr\xc3\xbc\xc3\x9f" "e x"},
      {"iso8859-1", "\xdf" "e", "gr\xfc\xdf" "e x"},
  };
  for (const auto& c : cases) {
    Speak(c.charset);
    const QxResult r = Qx({"grep", "-e", c.pattern, "//depot/m.txt"}, Tagged());
    EXPECT_EQ(r.status, 0) << c.charset << ": " << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, "... matchedLine " + c.line + "\n")) << c.charset << ": " << r.out;
    EXPECT_TRUE(Contains(r.out, "... matchBegin0 4\n... matchEnd0 7\n")) << c.charset << ": " << r.out;
  }
}

// A server that logs every command with what it counted, failed
// authentications among them.
class TrackedUnicodeServer : public UnicodeServer {
 protected:
  TrackedUnicodeServer() { serverOptions = {"-v", "track=1"}; }

  // How often the server has logged a failed authentication so far.
  int FailedAuthentications() const {
    const std::string log = ReadFile("qxd.log");
    int n = 0;
    for (size_t at = log.find(kFailedAuth); at != std::string::npos; at = log.find(kFailedAuth, at + 1))
      ++n;
    return n;
  }
  static constexpr const char* kFailedAuth = "--- failed authentication check";
};

// A password typed in a set that cannot carry it to the server's UTF-8 is
// never tried in another form: the command stops naming it (masked), the
// server is not asked, and no failed login is counted against the user.
TEST_F(TrackedUnicodeServer, PromptAnswersWithoutTranslationAreNotSent) {
  const std::string secret = "Gr\xc3\xbc\xc3\x9f" "e12";  // as UTF-8
  Speak("utf8");
  ASSERT_EQ(Qx({"counters"}).status, 0);  // the user made as a first command makes one
  QxResult set = Qx({"passwd"}, As("alice", secret + "\n" + secret + "\n"));
  ASSERT_EQ(set.status, 0) << set.out << set.err;
  const std::string refused = "No Translation for parameter 'data' value '******'!";
  const struct {
    const char* charset;
    std::string typed;
    bool loggedIn;
    std::string err;  // what standard error holds
    int failedAuth;   // failed authentications the server counts
  } cases[] = {
      // Convertible answers, non-ASCII among them, go through as typed.
      {"utf8", secret, true, "", 0},
      {"iso8859-1", "Gr\xfc\xdf" "e12", true, "", 0},
      {"utf8", "Wrong123", false, "Password invalid.", 1},
      // Bytes invalid in the user's set.
      {"utf8", "Gr\xc3\xbc\xc0\xaf" "e12", false, refused, 0},
      {"utf8", "Gr\xff" "e12", false, refused, 0},
      {"eucjp", "Gr\xa1 e12", false, refused, 0},
      {"shiftjis", "Gre12\x93", false, refused, 0},
      // A character with no Unicode form for the server's set.
      {"winansi", "Gr\x81" "e12", false, refused, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.charset) + " " + c.typed);
    Speak(c.charset);
    const int counted = FailedAuthentications();
    const std::string tickets = ReadFile(".tickets");
    const QxResult r = Qx({"login"}, As("alice", c.typed + "\n"));
    EXPECT_EQ(r.status == 0, c.loggedIn) << r.out << r.err;
    EXPECT_EQ(Contains(r.out, "User alice logged in."), c.loggedIn) << r.out;
    EXPECT_TRUE(Contains(r.err, c.err)) << r.err;
    EXPECT_FALSE(Contains(r.out + r.err, c.typed)) << r.out << r.err;
    EXPECT_EQ(FailedAuthentications() - counted, c.failedAuth);
    if (c.loggedIn) {
      EXPECT_EQ(Qx({"logout"}).status, 0);
    } else {
      EXPECT_EQ(ReadFile(".tickets"), tickets);
    }
  }

  // A password change stops at the answer it cannot carry, old or new,
  // and the password stays as it was.
  const struct {
    const char* charset;
    std::string answers;
  } changes[] = {
      {"utf8", "Gr\xff" "e12\nNewPass99\nNewPass99\n"},
      {"utf8", secret + "\nNew\xc0\xaf" "99\nNew\xc0\xaf" "99\n"},
      {"winansi", "Gr\xfc\xdf" "e12\nNew\x81" "99\nNew\x81" "99\n"},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(std::string(c.charset) + " " + c.answers);
    Speak(c.charset);
    const int counted = FailedAuthentications();
    const QxResult r = Qx({"passwd"}, As("alice", c.answers));
    EXPECT_NE(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Contains(r.err, refused)) << r.err;
    EXPECT_FALSE(Contains(r.out, "Password updated.")) << r.out;
    EXPECT_EQ(FailedAuthentications(), counted);
  }
  Speak("utf8");
  const QxResult again = Qx({"login"}, As("alice", secret + "\n"));
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  ASSERT_EQ(Qx({"logout"}).status, 0);

  // The password of QXPASSWD answers the server's challenge by the same
  // rule: what the set cannot carry is not tried as other bytes.
  const struct {
    const char* charset;
    std::string password;
    std::string err;
  } settings[] = {
      {"utf8", secret, ""},
      {"iso8859-1", "Gr\xfc\xdf" "e12", ""},
      {"utf8", "Gr\xff" "e12", "No Translation for parameter 'password' value '******'!"},
      {"winansi", "Gr\x81" "e12", "No Translation for parameter 'password' value '******'!"},
  };
  for (const auto& c : settings) {
    SCOPED_TRACE(std::string(c.charset) + " " + c.password);
    Speak(c.charset);
    environment.push_back("QXPASSWD=" + c.password);
    const QxResult r = Qx({"counters"});
    environment.pop_back();
    EXPECT_EQ(r.status == 0, c.err.empty()) << r.out << r.err;
    EXPECT_TRUE(Contains(r.err, c.err)) << r.err;
    EXPECT_FALSE(Contains(r.err, "Password invalid.")) << r.err;
  }
}

// Where in a change and in its file the byte the set cannot read lies: the
// submit stores none of the change's files, leaves them opened and the
// user's bytes as they were, and once the byte is mended the same change
// goes in whole. A few cuts here; QX_CHARSET_SWEEP=1 cuts at each edge of
// the client's read blocks and converter buffers, in each place.
TEST_F(UnicodeServer, UnreadableByteAnywhereInAChangeStoresNothing) {
  const bool full = getenv("QX_CHARSET_SWEEP") != nullptr;
  const size_t size = 100008;
  std::vector<size_t> offsets = {0, 4096, 65536, size - 1};
  if (full) offsets = {0, 1, 4095, 4096, 4097, 8191, 8192, 65535, 65536, 65537, 98303, 98304, size - 1};
  std::vector<int> places = {1};  // the bad file among three: first, middle, last
  if (full) places = {0, 1, 2};
  struct Cut {
    size_t offset;
    int place;
    bool partial;  // an incomplete last character instead of a bad byte
  };
  std::vector<Cut> cuts;
  for (int place : places) {
    for (size_t at : offsets) cuts.push_back({at, place, false});
    cuts.push_back({size, place, true});
  }
  Speak("utf8");
  const std::string good = [&] {
    std::string t;
    while (t.size() < size) t += "gr\xc3\xbc\xc3\x9f" "e " + std::to_string(t.size()) + "\n";
    t.resize(size - 1);
    return t + "\n";
  }();
  int n = 0;
  for (const Cut& c : cuts) {
    const std::string where = std::to_string(c.offset) + "/" + std::to_string(c.place) +
                              (c.partial ? " partial" : "");
    std::string bad = good;
    if (c.partial)
      bad += "\xe6\x97";
    else
      bad[c.offset] = '\xff';
    std::vector<std::string> names, bytes;
    for (int i = 0; i < 3; ++i) {
      names.push_back("cut" + std::to_string(n) + "-" + std::to_string(i) + ".txt");
      bytes.push_back(i == c.place ? bad : good);
      WriteFile("ws/" + names[i], bytes[i]);
    }
    ++n;
    ASSERT_EQ(Qx({"add", "-t", "unicode", names[0], names[1], names[2]}).status, 0) << where;
    const QxResult r = Qx({"submit", "-d", where});
    EXPECT_NE(r.status, 0) << where << ": " << r.out << r.err;
    EXPECT_TRUE(Contains(r.err, "file " + Path("ws/" + names[c.place]))) << where << ": " << r.err;
    const size_t at = r.out.find("Submitting change ");
    ASSERT_NE(at, std::string::npos) << where << ": " << r.out;
    const std::string change = std::to_string(std::atoi(r.out.c_str() + at + 18));
    const QxResult st =
        Qx({"fstat", "//depot/" + names[0], "//depot/" + names[1], "//depot/" + names[2]}, Tagged());
    EXPECT_FALSE(Contains(st.out, "headRev")) << where << ": " << st.out;
    EXPECT_NE(st.out.find("... change " + change), std::string::npos) << where << ": " << st.out;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadFile("ws/" + names[i]), bytes[i]) << where << " " << i;

    // Mended, the change that failed goes in, every file whole.
    WriteFile("ws/" + names[c.place], good);
    const QxResult again = Qx({"submit", "-c", change});
    EXPECT_EQ(again.status, 0) << where << ": " << again.out << again.err;
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(Qx({"print", "-q", "//depot/" + names[i]}).out, good) << where << " " << i;
  }
}


// A workspace whose root, or whose user's folder, is reached through a
// symbolic link ("link" to "real"): relative names work whichever of the
// two spellings the root has and the folder has, from a shell's PWD or
// from -d. Everything lies under top.
template <class Server>
class LinkedRoot : public Server {
 protected:
  void RelativeNamesWorkThroughTheLink(const std::string& top) {
    auto at = [&](const std::string& rel) { return this->Path(top + "/" + rel); };
    ASSERT_EQ(mkdir(this->Path(top).c_str(), 0700), 0);
    ASSERT_EQ(mkdir(at("real").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(at("real/sub").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(at("elsewhere").c_str(), 0700), 0);
    ASSERT_EQ(symlink(at("real").c_str(), at("link").c_str()), 0);
    const std::string client = "lw" + top;
    this->Workspace(client, "alice");
    const std::string view = "//" + client + "/...";
    this->InRoot([&](DmContext& dm, Error& e) {
      PutViewLines(dm, client.c_str(), {{("//depot/" + top + "/...").c_str(), view.c_str()}}, &e);
    });
    const struct {
      std::string root;  // the workspace's root
      std::string pwd;   // the shell's PWD
      std::string dir;   // what -d names, from start; empty: none
      std::string start;
    } cases[] = {
        {"link", "link/sub", "", "link/sub"},
        {"link", "elsewhere", "@link/sub", "elsewhere"},
        {"link", "link", "sub", "link"},
        {"real", "link/sub", "", "link/sub"},
        {"real", "elsewhere", "@link/sub", "elsewhere"},
    };
    int n = 0;
    for (const auto& c : cases) {
      const std::string file = "f" + std::to_string(n++) + ".txt";
      const std::string depot = "//depot/" + top + "/sub/" + file;
      SCOPED_TRACE("root " + c.root + ", PWD " + c.pwd + ", -d " + c.dir + ": " + file);
      this->InRoot([&](DmContext& dm, Error& e) {
        DmrDomain w;
        w.DOname = client.c_str();
        w.DOtype = 'c';
        w.DOowner = "alice";
        w.DOmount = at(c.root).c_str();
        dm.PutDomain(w, 1, &e);
      });
      this->WriteFile(top + "/real/sub/" + file, "text\n");
      this->environment.push_back("PWD=" + at(c.pwd));
      std::vector<std::string> argv = {QXRUN_PROGRAM, "-p", this->port, "-u", "alice", "-c", client};
      // "@": the folder named whole.
      if (!c.dir.empty()) argv.insert(argv.end(), {"-d", c.dir[0] == '@' ? at(c.dir.substr(1)) : c.dir});
      const struct {
        std::vector<std::string> command;
        std::string shown;
      } steps[] = {
          {{"add", file}, depot + "#1 - opened for add"},
          {{"submit", "-d", file}, "Change "},
          {{"edit", file}, depot + "#1 - opened for edit"},
          {{"diff", file}, "==== " + depot + "#1"},
          {{"revert", file}, depot + "#1 - was edit, reverted"},
      };
      for (const auto& step : steps) {
        std::vector<std::string> command = argv;
        command.insert(command.end(), step.command.begin(), step.command.end());
        const QxResult r = this->RunIn(command, top + "/" + c.start);
        EXPECT_EQ(r.status, 0) << step.command[0] << ": " << r.out << r.err;
        EXPECT_TRUE(Contains(r.out, step.shown)) << step.command[0] << ": " << r.out << r.err;
      }
      this->environment.pop_back();
    }
  }
};

using PlainLinkedRoot = LinkedRoot<DepotTest>;
using UnicodeLinkedRoot = LinkedRoot<UnicodeServer>;

TEST_F(PlainLinkedRoot, RelativeNamesWorkThroughALinkedRootOrFolder) {
  RelativeNamesWorkThroughTheLink("t");
}

// The same with the names in a character set, which reads the folder
// again: -d and PWD still hold.
TEST_F(UnicodeLinkedRoot, RelativeNamesWorkThroughALinkedRootOrFolder) {
  for (const std::string charset : {"utf8", "iso8859-1"}) {
    SCOPED_TRACE(charset);
    Speak(charset);
    RelativeNamesWorkThroughTheLink(charset == "utf8" ? "u" : "l");
  }
}

}  // namespace

namespace {

// A case-sensitive server (-C0, unless a test asks for another mode) whose
// workspace "ws" lies on a folder that ignores case in names and keeps the
// case given, as many desktop disks do (tests/e2e/cifold.cc over the folder
// "ws-disk"). Skipped where no such folder can be mounted.
class CaseFoldingDisk : public DepotTest {
 protected:
  CaseFoldingDisk() { serverOptions = {"-C0"}; }

  void SetUp() override {
    // The tables this process opens in the root are the server's, in its
    // case mode.
    savedCase = StrPtr::caseUse;
    savedFolding = StrPtr::foldingSet;
    StrPtr::SetCaseUse(serverOptions[0] == "-C1" ? StrPtr::ST_WINDOWS : StrPtr::ST_UNIX);
    DepotTest::SetUp();
    if (HasFatalFailure()) return;
#ifndef CIFOLD_PROGRAM
    GTEST_SKIP() << "built without libfuse3 or ICU: no case-folding folder";
#else
    struct stat fuse;
    if (stat("/dev/fuse", &fuse) != 0) GTEST_SKIP() << "no /dev/fuse here";
    mkdir(Path(disk + "-disk").c_str(), 0700);
    mkdir(Path(disk).c_str(), 0700);
    struct stat outside;
    ASSERT_EQ(stat(scratch.c_str(), &outside), 0);
    std::vector<std::string> argv = {CIFOLD_PROGRAM};
    argv.insert(argv.end(), mountOptions.begin(), mountOptions.end());
    argv.push_back(Path(disk + "-disk"));
    argv.push_back(Path(disk));
    folder = StartIn(argv, "", "cifold.log");
    ASSERT_GT(folder, 0);
    // Mounted once the folder is on another device; bounded.
    for (int i = 0; i < 200 && !Mounted(outside.st_dev); ++i) usleep(25000);
    if (!Mounted(outside.st_dev)) GTEST_SKIP() << "cannot mount: " << ReadFile("cifold.log");
    WriteFile(disk + "/Probe", "");
    ASSERT_TRUE(Exists(disk + "/probe")) << "the folder does not fold case";
    unlink(Path(disk + "/Probe").c_str());
#endif
  }

  void TearDown() override {
    if (folder > 0) {
      // A server whose root is on the folder lets go of it first.
      if (disk == "root") KillServer();
      if (umount2(Path(disk).c_str(), 0) != 0) umount2(Path(disk).c_str(), MNT_DETACH);
      int status = 0;
      if (waitpid(folder, &status, 0) != folder) kill(-folder, SIGKILL);
    }
    DepotTest::TearDown();
    StrPtr::caseUse = savedCase;
    StrPtr::foldingSet = savedFolding;
  }

  bool Mounted(dev_t outside) {
    struct stat st;
    return stat(Path(disk).c_str(), &st) == 0 && st.st_dev != outside;
  }

  // The names the disk holds in the folder of the workspace, sorted.
  std::vector<std::string> OnDisk(const std::string& rel = "") {
    std::vector<std::string> names;
    if (DIR* d = opendir(Path("ws-disk/" + rel).c_str())) {
      while (struct dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
      closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // How the folder folds names and numbers files (tests/e2e/cifold.cc).
  std::vector<std::string> mountOptions;
  // The folder of the scratch folder on that disk: the workspace, or the
  // server root ("root").
  std::string disk = "ws";
  pid_t folder = -1;
  int savedCase = 0, savedFolding = 0;
};

// Depot files whose names differ only in case are one file on this disk:
// the first one written stays, with its own text, and each later one is
// refused naming the two paths, not written over it, not recorded as had,
// in the sync that wrote the first and in every later one.
TEST_F(CaseFoldingDisk, CaseTwinsDoNotOverwriteEachOther) {
  const struct {
    std::string first, twin;
  } pairs[] = {
      {"README.txt", "readme.txt"},
      {"\xc3\x89.txt", "\xc3\xa9.txt"},  // É.txt, é.txt
      {"Sub/A.txt", "sub/a.txt"},
  };
  for (const auto& p : pairs) {
    Submit("//depot/" + p.first, (p.first + "\n").c_str());
    Submit("//depot/" + p.twin, (p.twin + "\n").c_str());
  }
  const QxResult sync = Qx({"sync"});
  EXPECT_NE(sync.status, 0) << sync.out << sync.err;
  for (const auto& p : pairs) {
    SCOPED_TRACE(p.twin);
    EXPECT_EQ(ReadFile("ws-disk/" + p.first), p.first + "\n");
    // The holder's name as the disk has it (its folder as the server names it).
    const std::string holder = p.first.substr(p.first.rfind('/') + 1);
    EXPECT_TRUE(Contains(sync.err, Path("ws/" + p.twin) + " - not written") &&
                Contains(sync.err, "/" + holder + " holds this one"))
        << sync.err;
    const std::map<std::string, std::string> have = Have();
    EXPECT_EQ(have.count("//ws/" + p.first), 1u);
    EXPECT_EQ(have.count("//ws/" + p.twin), 0u);
  }
  EXPECT_EQ(OnDisk(), (std::vector<std::string>{"README.txt", "Sub", "\xc3\x89.txt"}));
  EXPECT_EQ(OnDisk("Sub"), std::vector<std::string>{"A.txt"});

  // A third spelling added later, a twin edited, a forced sync: none
  // reaches the file the disk holds.
  Submit("//depot/Readme.txt", "Readme.txt\n");
  Submit("//depot/readme.txt", "readme.txt edited\n");
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"sync"}, std::vector<std::string>{"sync", "-f"}}) {
    const QxResult again = Qx(command);
    EXPECT_NE(again.status, 0) << again.out << again.err;
    EXPECT_TRUE(Contains(again.err, Path("ws/Readme.txt"))) << again.err;
    EXPECT_TRUE(Contains(again.err, Path("ws/readme.txt"))) << again.err;
    EXPECT_EQ(ReadFile("ws-disk/README.txt"), "README.txt\n");
    EXPECT_EQ(Have().count("//ws/Readme.txt"), 0u);
  }
}


// A file whose folder the disk holds under another spelling, with no twin
// of its own: the refusal names what the disk holds, the folder, not a
// file of that spelling that is not there.
TEST_F(CaseFoldingDisk, AFolderHeldUnderAnotherSpellingIsNamedAsTheDiskHoldsIt) {
  Submit("//depot/D/y.txt", "y\n");
  Submit("//depot/d/x.txt", "x\n");
  ASSERT_EQ(Qx({"sync", "//depot/D/..."}).status, 0);
  const QxResult r = Qx({"sync", "//depot/d/..."});
  EXPECT_NE(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(r.err, Path("ws/d/x.txt") + " - not written: the folder ignores case in names, and " +
                                  Path("ws/D") + " holds this one\n"))
      << r.err;
  EXPECT_EQ(OnDisk("D"), std::vector<std::string>{"y.txt"});
}

// A move onto a name this disk takes for another file of the workspace:
// refused naming that file, nothing moved, and no line that says it was.
TEST_F(CaseFoldingDisk, AMoveOntoATwinIsRefusedAndNotReportedAsDone) {
  Submit("//depot/README.txt", "README.txt\n");
  Submit("//depot/other.txt", "other.txt\n");
  ASSERT_EQ(Qx({"sync"}).status, 0);
  ASSERT_EQ(Qx({"edit", "other.txt"}).status, 0);
  const QxResult r = Qx({"move", "other.txt", "readme.txt"});
  EXPECT_NE(r.status, 0) << r.out << r.err;
  EXPECT_FALSE(Contains(r.out + r.err, "moved from")) << r.out << r.err;
  EXPECT_TRUE(Contains(r.err, Path("ws/readme.txt") + " - not written: the folder ignores case in names, and " +
                                  Path("ws/README.txt") + " holds this one"))
      << r.err;
  EXPECT_EQ(OnDisk(), (std::vector<std::string>{"README.txt", "other.txt"}));
  EXPECT_EQ(ReadFile("ws/README.txt"), "README.txt\n");
  EXPECT_EQ(ReadFile("ws/other.txt"), "other.txt\n");
  const QxResult opened = Qx({"opened"});
  EXPECT_TRUE(Contains(opened.out, "//depot/other.txt#1 - edit default change")) << opened.out;
  EXPECT_FALSE(Contains(opened.out, "readme.txt")) << opened.out;
}

// A file renamed in the depot by the case of its name alone, in another
// workspace: the sync deletes the old spelling before it writes the new
// one (a folder left empty is respelt), so the disk holds the new name
// with the new text, the have list the new name alone, and later revisions
// reach it.
TEST_F(CaseFoldingDisk, ACaseOnlyRenameInTheDepotReachesTheDisk) {
  const struct {
    std::string from, to;
  } renames[] = {
      {"README.txt", "readme.txt"},
      {"other.txt", "OTHER.txt"},
      {"Docs/Guide.txt", "docs/Guide.txt"},
  };
  QxOptions two = UserWorkspace("ws2", "alice");
  for (const auto& r : renames) Submit("//depot/" + r.from, (r.from + "\n").c_str());
  ASSERT_EQ(Qx({"sync"}).status, 0);
  ASSERT_EQ(Qx({"sync"}, two).status, 0);
  for (const auto& r : renames) {
    ASSERT_EQ(Qx({"edit", r.from}, two).status, 0);
    ASSERT_EQ(Qx({"move", r.from, r.to}, two).status, 0);
    WriteFile("ws2/" + r.to, r.to + "\n");
  }
  ASSERT_EQ(Qx({"submit", "-d", "renamed"}, two).status, 0);

  QxResult sync = Qx({"sync"});
  EXPECT_EQ(sync.status, 0) << sync.out << sync.err;
  // The folder the delete emptied takes the new spelling.
  EXPECT_EQ(OnDisk(), (std::vector<std::string>{"OTHER.txt", "docs", "readme.txt"}));
  std::map<std::string, std::string> had;
  for (const auto& r : renames) {
    SCOPED_TRACE(r.to);
    EXPECT_EQ(ReadFile("ws/" + r.to), r.to + "\n");
    had["//ws/" + r.to] = "//depot/" + r.to + "#1";
  }
  std::map<std::string, std::string> have = Have();
  for (auto at = have.begin(); at != have.end();)
    at = at->first.rfind("//ws/", 0) == 0 ? std::next(at) : have.erase(at);
  EXPECT_EQ(have, had);

  for (const auto& r : renames) {
    ASSERT_EQ(Qx({"edit", r.to}, two).status, 0);
    WriteFile("ws2/" + r.to, r.to + " again\n");
  }
  ASSERT_EQ(Qx({"submit", "-d", "again"}, two).status, 0);
  sync = Qx({"sync"});
  EXPECT_EQ(sync.status, 0) << sync.out << sync.err;
  for (const auto& r : renames) EXPECT_EQ(ReadFile("ws/" + r.to), r.to + " again\n");
}

// The folders a workspace is tried on: how names fold, how files are
// numbered; and the server's own case mode.
struct FoldingRules {
  const char* fold;    // "ascii" or "unicode"
  const char* inodes;  // "shared" or "apart"
  const char* server = "-C0";  // "-C1": the server folds ASCII case itself
};

class CaseFoldingDisks : public CaseFoldingDisk, public ::testing::WithParamInterface<FoldingRules> {
 protected:
  CaseFoldingDisks() {
    mountOptions = {"-f", GetParam().fold, "-i", GetParam().inodes};
    serverOptions = {GetParam().server};
  }

  // Two spellings of one path at one level, and whether this folder takes
  // them for one.
  struct Pair {
    std::string first, second;
    bool folds;
    std::string Text(const std::string& path) const { return path + " text\n"; }
  };

  // Names two spellings of which a folder folding by each rule takes for
  // one, at each level of a path: the file's own name, its folder, and
  // the folder above, each pair under a folder of its own below top.
  std::vector<Pair> Pairs(const std::string& top) const {
    const bool unicode = std::string(GetParam().fold) == "unicode";
    const bool serverFolds = std::string(GetParam().server) == "-C1";
    const struct {
      std::string a, b;
      bool ascii;  // an ASCII folder folds them too
    } spellings[] = {
        {"README", "readme", true},
        {"\xc3\x89", "\xc3\xa9", true},           // É, é: Latin-1 letters
        {"Stra\xc3\x9f" "e", "STRASSE", false},  // full folding: ß is "ss"
        {"K", "\xe2\x84\xaa", false},             // KELVIN SIGN
        {"\xc3\xa9", "e\xcc\x81", false},         // é precomposed, e and a combining acute
    };
    std::vector<Pair> out;
    int n = 0;
    for (const auto& s : spellings) {
      // A server that folds case holds one file of an ASCII case pair.
      if (serverFolds && StrPtr::SCompare(s.a.c_str(), s.b.c_str()) == 0) continue;
      const std::string at[][2] = {
          {"x/y/" + s.a + ".txt", "x/y/" + s.b + ".txt"},
          {s.a + "/y/f.txt", s.b + "/y/f.txt"},
          {"x/" + s.a + "/f.txt", "x/" + s.b + "/f.txt"},
      };
      for (const auto& level : at) {
        const std::string dir = top + "/p" + std::to_string(n++) + "/";
        out.push_back({dir + level[0], dir + level[1], s.ascii || unicode});
      }
    }
    return out;
  }

  bool InBacking(const std::string& path) {
    struct stat st;
    return lstat(Path("ws-disk/" + path).c_str(), &st) == 0;
  }

  // Of each pair that folds, the disk holds one, held, with its own text,
  // and the have list names it alone; the command named the other, refused,
  // beside held. Of each pair that does not, both are there as they are.
  void ExpectOneOfEach(const std::vector<Pair>& pairs, const QxResult& r, const std::string& where,
                       const std::map<std::string, std::string>* wanted = nullptr) {
    const std::map<std::string, std::string> have = Have();
    for (const Pair& p : pairs) {
      SCOPED_TRACE(where + ": " + p.first + " | " + p.second);
      if (!p.folds) {
        for (const std::string& path : {p.first, p.second}) {
          EXPECT_EQ(ReadFile("ws-disk/" + path), p.Text(path));
          EXPECT_EQ(have.count("//ws/" + path), 1u);
        }
        EXPECT_FALSE(Contains(r.err, Path("ws/" + p.second) + " - not written")) << r.err;
        EXPECT_FALSE(Contains(r.err, Path("ws/" + p.first) + " - not written")) << r.err;
        continue;
      }
      const bool firstHeld = InBacking(p.first);
      ASSERT_NE(firstHeld, InBacking(p.second)) << "one spelling on the disk";
      const std::string held = firstHeld ? p.first : p.second, twin = firstHeld ? p.second : p.first;
      if (wanted) {
        EXPECT_EQ(held, wanted->at(twin));
      }
      EXPECT_EQ(ReadFile("ws-disk/" + held), p.Text(held));
      EXPECT_EQ(have.count("//ws/" + held), 1u);
      EXPECT_EQ(have.count("//ws/" + twin), 0u);
      EXPECT_TRUE(Contains(r.err, Path("ws/" + twin) + " - not written: the folder ignores case in "
                                  "names, and " + Path("ws/" + held) + " holds this one"))
          << r.err;
    }
  }

  void SubmitPairs(const std::vector<Pair>& pairs) {
    for (const Pair& p : pairs) {
      Submit("//depot/" + p.first, p.Text(p.first).c_str());
      Submit("//depot/" + p.second, p.Text(p.second).c_str());
    }
  }
};

// Twins by every folding rule, at every level of the path, on a folder
// that numbers its files by the backing inodes and on one that numbers
// each spelling apart: the first written stays with its own text, every
// other is refused by name and kept out of the have list, through one
// sync, two in either order, a forced one and an integrate; spellings this
// folder tells apart are written both.
TEST_P(CaseFoldingDisks, TwinsAtEveryLevelAndByEveryRuleAreRefusedByName) {
  const std::vector<Pair> together = Pairs("one"), apart = Pairs("two");
  SubmitPairs(together);
  SubmitPairs(apart);

  QxResult r = Qx({"sync", "//depot/one/..."});
  ExpectOneOfEach(together, r, "one sync");

  // The second spelling first, then the first: the first is refused.
  std::map<std::string, std::string> heldFor;
  std::vector<std::string> seconds = {"sync"};
  for (const Pair& p : apart) {
    seconds.push_back("//depot/" + p.second);
    heldFor[p.first] = p.second;
  }
  r = Qx(seconds);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  r = Qx({"sync", "//depot/two/..."});
  ExpectOneOfEach(apart, r, "two syncs", &heldFor);

  r = Qx({"sync", "-f"});
  std::vector<Pair> all = together;
  all.insert(all.end(), apart.begin(), apart.end());
  ExpectOneOfEach(all, r, "sync -f");

  // Branched into the workspace: each twin's target is its holder's.
  r = Qx({"integ", "//depot/one/...", "//depot/branch/..."});
  for (const Pair& p : together) {
    if (!p.folds) continue;
    const std::string first = "branch" + p.first.substr(3), second = "branch" + p.second.substr(3);
    const bool firstHeld = InBacking(first);
    ASSERT_NE(firstHeld, InBacking(second)) << first;
    const std::string held = firstHeld ? first : second, twin = firstHeld ? second : first;
    SCOPED_TRACE("integ: " + twin);
    EXPECT_EQ(ReadFile("ws-disk/" + held), p.Text("one" + held.substr(6)));
    EXPECT_TRUE(Contains(r.err, Path("ws/" + twin) + " - not written")) << r.out << r.err;
  }
}

// A shelved file whose path this folder takes for a file the user is
// editing: the unshelve names the twin, whatever the folder's numbers, and
// leaves the user's edits.
TEST_P(CaseFoldingDisks, AnUnshelvedTwinIsRefusedByNameAndTheEditsStay) {
  const std::vector<Pair> pairs = Pairs("s");
  SubmitPairs(pairs);
  QxOptions two = UserWorkspace("ws2", "alice");
  std::vector<std::string> held = {"sync"}, edit = {"edit"}, twins = {"edit"};
  for (const Pair& p : pairs) {
    held.push_back("//depot/" + p.first);
    edit.push_back("//depot/" + p.first);
    twins.push_back("//depot/" + p.second);
  }
  ASSERT_EQ(Qx(held).status, 0);
  ASSERT_EQ(Qx(edit).status, 0);
  for (const Pair& p : pairs) WriteFile("ws/" + p.first, "my edits\n");
  ASSERT_EQ(Qx({"sync"}, two).status, 0);
  ASSERT_EQ(Qx(twins, two).status, 0);
  QxOptions form = two;
  form.input = "Change: new\nClient: ws2\nUser: alice\nStatus: new\nDescription:\n\ttwins\nFiles:\n";
  for (const Pair& p : pairs) {
    WriteFile("ws2/" + p.second, "shelved\n");
    form.input += "\t//depot/" + p.second + "\n";
  }
  const QxResult shelved = Qx({"shelve", "-i"}, form);
  ASSERT_EQ(shelved.status, 0) << shelved.out << shelved.err;
  const size_t at = shelved.out.find("Change ");
  ASSERT_NE(at, std::string::npos) << shelved.out;

  const QxResult r = Qx({"unshelve", "-s", std::to_string(std::atoi(shelved.out.c_str() + at + 7))});
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.second);
    EXPECT_EQ(ReadFile("ws-disk/" + p.first), "my edits\n");
    if (!p.folds) {
      EXPECT_EQ(ReadFile("ws-disk/" + p.second), "shelved\n");
      continue;
    }
    EXPECT_FALSE(InBacking(p.second));
    EXPECT_TRUE(Contains(r.err, Path("ws/" + p.second) + " - not written: the folder ignores case in "
                                "names, and " + Path("ws/" + p.first) + " holds this one"))
        << r.out << r.err;
    EXPECT_FALSE(Contains(r.err, "clobber " + Path("ws/" + p.second))) << r.err;
  }
}

// Twins that may look alike where they part beyond ASCII: the refusal
// tells each by the code points where they part, so the two can be told
// apart; twins that part in ASCII alone are told as before.
TEST_P(CaseFoldingDisks, TwinsThatMayLookAlikeAreToldByTheirCodePoints) {
  if (std::string(GetParam().fold) != "unicode") GTEST_SKIP() << "this folder keeps these apart";
  const struct {
    std::string first, twin, said;
  } pairs[] = {
      {"c/\xc3\xa9.txt", "c/e\xcc\x81.txt",
       " holds this one (e\xcc\x81 is U+0065 U+0301, \xc3\xa9 is U+00E9)"},
      {"k/K.txt", "k/\xe2\x84\xaa.txt", " holds this one (\xe2\x84\xaa is U+212A, K is U+004B)"},
      {"a/README.txt", "a/readme.txt", " holds this one\n"},
  };
  const bool serverFolds = std::string(GetParam().server) == "-C1";
  for (const auto& p : pairs) {
    if (serverFolds && StrPtr::SCompare(p.first.c_str(), p.twin.c_str()) == 0) continue;
    SCOPED_TRACE(p.twin);
    Submit("//depot/" + p.first, "first\n");
    Submit("//depot/" + p.twin, "twin\n");
    ASSERT_EQ(Qx({"sync", "//depot/" + p.first}).status, 0);
    const QxResult r = Qx({"sync", "//depot/" + p.twin});
    EXPECT_NE(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Contains(r.err, Path("ws/" + p.twin) + " - not written: the folder ignores case in names, and " +
                                    Path("ws/" + p.first) + p.said))
        << r.err;
  }
}

// A file moved to another spelling of its own name, one this folder may
// take for it (case alone, the normal form alone, a folding the server
// does not make): moved, the disk holding the new spelling alone with the
// file's text, and no other file's refusal.
TEST_P(CaseFoldingDisks, AMoveToAnotherSpellingOfItsOwnNameRespellsIt) {
  const struct {
    std::string from, to;
  } moves[] = {
      {"README.txt", "readme.txt"},
      {"\xc3\xa9.txt", "e\xcc\x81.txt"},  // é composed, then decomposed
      {"Stra\xc3\x9f" "e.txt", "STRASSE.txt"},
      {"K.txt", "\xe2\x84\xaa.txt"},  // KELVIN SIGN
  };
  // A server that folds case holds both spellings of an ASCII pair as one
  // file, and moves no file onto itself.
  const bool serverFolds = std::string(GetParam().server) == "-C1";
  const auto sameFile = [&](const std::string& a, const std::string& b) {
    return serverFolds && StrPtr::SCompare(a.c_str(), b.c_str()) == 0;
  };
  for (const auto& m : moves) Submit("//depot/" + m.from, (m.from + "\n").c_str());
  ASSERT_EQ(Qx({"sync"}).status, 0);
  for (const auto& m : moves) {
    if (sameFile(m.from, m.to)) continue;
    SCOPED_TRACE(m.to);
    ASSERT_EQ(Qx({"edit", m.from}).status, 0);
    const QxResult r = Qx({"move", m.from, m.to});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, "//depot/" + m.to + "#1 - moved from //depot/" + m.from + "#1")) << r.out << r.err;
    EXPECT_TRUE(InBacking(m.to));
    EXPECT_FALSE(InBacking(m.from));
    EXPECT_EQ(ReadFile("ws-disk/" + m.to), m.from + "\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Folders, CaseFoldingDisks,
                         ::testing::Values(FoldingRules{"ascii", "shared"}, FoldingRules{"unicode", "shared"},
                                           FoldingRules{"unicode", "apart"},
                                           FoldingRules{"ascii", "shared", "-C1"},
                                           FoldingRules{"unicode", "apart", "-C1"}),
                         [](const ::testing::TestParamInfo<FoldingRules>& info) {
                           return std::string(info.param.fold) + "_" + info.param.inodes +
                                  (std::string(info.param.server) == "-C1" ? "_serverFoldsCase" : "");
                         });

// A disk that finds a long name by its 8.3 alias too: a depot file named
// as the alias of one the workspace holds is that file's twin, in every
// case mode of the server, decided by the entry the alias resolves to.
class ShortNameDisk : public CaseFoldingDisk, public ::testing::WithParamInterface<const char*> {
 protected:
  ShortNameDisk() {
    mountOptions = {"-f", "ascii", "-a", "short"};
    serverOptions = {GetParam()};
  }
};

TEST_P(ShortNameDisk, AnAliasOfAFileItHoldsIsATwin) {
  const std::string full = "longfilename.txt", alias = "LONGFI~1.TXT";
  Submit("//depot/" + full, "content of longfilename.txt\n");
  Submit("//depot/" + alias, "content of LONGFI~1.TXT\n");
  ASSERT_EQ(Qx({"sync", "//depot/" + full}).status, 0);
  ASSERT_TRUE(Exists("ws/" + alias)) << "the folder keeps no alias";
  const QxResult sync = Qx({"sync"});
  EXPECT_NE(sync.status, 0) << sync.out << sync.err;
  EXPECT_TRUE(Contains(sync.err, Path("ws/" + alias) + " - not written: the folder finds this name as another name "
                                                         "of its own (a short alias), and " +
                                     Path("ws/" + full) + " holds this one"))
      << sync.err;
  EXPECT_EQ(ReadFile("ws-disk/" + full), "content of longfilename.txt\n");
  EXPECT_EQ(OnDisk(), std::vector<std::string>{full});
  EXPECT_EQ(Have().count("//ws/" + alias), 0u);
  ASSERT_EQ(Qx({"edit", Path("ws/" + full)}).status, 0);
  WriteFile("ws/" + full, "content of longfilename.txt\nedited\n");
  const QxResult submitted = Qx({"submit", "-d", "edited"});
  ASSERT_EQ(submitted.status, 0) << submitted.out << submitted.err;
  EXPECT_EQ(Qx({"print", "-q", "//depot/" + full}).out, "content of longfilename.txt\nedited\n");
  EXPECT_EQ(Qx({"print", "-q", "//depot/" + alias}).out, "content of LONGFI~1.TXT\n");
}

INSTANTIATE_TEST_SUITE_P(Modes, ShortNameDisk, ::testing::Values("-C0", "-C1"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param + 1);
                         });

// A restore into a new root takes the case handling its checkpoint
// records unless -C names one, and one -C names otherwise, or a later file
// recording another, is refused before anything is made there.
class CaseModeRestore : public DepotTest {
 protected:
  CaseModeRestore() { serverOptions = {"-C0"}; }
};

TEST_F(CaseModeRestore, ANewRootTakesTheCheckpointsCaseHandling) {
  const QxResult made = QxdMode({"-jc"});
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  const std::string checkpoint = root + "/checkpoint.1";
  // A checkpoint of a root that folds case, to come after it.
  const QxResult folding = QxdModeIn(Path("folding"), {"-C1", "-jc"});
  ASSERT_EQ(folding.status, 0) << folding.out << folding.err;
  const std::string other = Path("folding/checkpoint.1");
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::vector<std::string> files;
    bool restored;
    std::string refusal, cure;
  } cases[] = {
      {"plain", {}, {checkpoint}, true, "", ""},
      {"same", {"-C0"}, {checkpoint}, true, "", ""},
      {"other",
       {"-C1"},
       {checkpoint},
       false,
       "Case-handling mismatch: server uses Windows-style (-C1) but journal flags are Unix-style (-C0)",
       "restore it without -C"},
      {"a later file of another",
       {},
       {checkpoint, other},
       false,
       "Case-handling mismatch: server uses Unix-style (-C0) but journal flags are Windows-style (-C1)",
       "Nothing is restored: " + other + " records another case handling than " + checkpoint},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string into = Path("new-" + std::to_string(++n));
    std::vector<std::string> args = c.options;
    args.push_back("-jr");
    args.insert(args.end(), c.files.begin(), c.files.end());
    const QxResult r = QxdModeIn(into, args);
    if (!c.restored) {
      EXPECT_NE(r.status, 0) << r.out << r.err;
      EXPECT_TRUE(Contains(r.out + r.err, c.refusal)) << r.out << r.err;
      EXPECT_TRUE(Contains(r.out + r.err, c.cure)) << r.out << r.err;
      EXPECT_EQ(DirNames(into), std::vector<std::string>{});
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string address = StartOtherServer(into);
    ASSERT_FALSE(address.empty());
    QxOptions there;
    there.server = address;
    EXPECT_TRUE(Contains(Qx({"info"}, there).out, "Case Handling: sensitive")) << Qx({"info"}, there).out;
  }
}

// The disks a server root is tried on: how names fold and are stored
// (tests/e2e/cifold.cc), and the server's case mode.
struct RootDisk {
  const char* fold;
  const char* store;
  const char* server;
};

void PrintTo(const RootDisk& d, std::ostream* os) { *os << d.fold << " " << d.store << " " << d.server; }

// The server's own root on a disk that folds names: depot files the server
// keeps apart and that disk takes for one keep an archive each, so each
// reads, verifies and takes its edits as its own.
class FoldingRoot : public CaseFoldingDisk, public ::testing::WithParamInterface<RootDisk> {
 protected:
  FoldingRoot() {
    disk = "root";
    mountOptions = {"-f", GetParam().fold, "-s", GetParam().store};
    serverOptions = {GetParam().server};
  }

  void SetUp() override {
    CaseFoldingDisk::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    // The server started in the folder the disk now covers: again, on a
    // new root on the disk.
    KillServer();
    RestartServer();
    DepotAndWorkspace();
  }

  // Pairs of paths the server keeps apart and this disk folds together.
  std::vector<std::pair<std::string, std::string>> Twins() const {
    const bool unicode = std::string(GetParam().fold) == "unicode";
    const bool forms = unicode || std::string(GetParam().store) == "decomposed";
    std::vector<std::pair<std::string, std::string>> twins = {{"\xc3\x89.txt", "\xc3\xa9.txt"}};  // É é
    if (std::string(GetParam().server) != "-C1")
      twins.insert(twins.end(), {{"README.txt", "readme.txt"}, {"Sub/A.txt", "sub/a.txt"}});
    if (forms) twins.push_back({"\xc3\xa9n.txt", "e\xcc\x81n.txt"});  // én in two normal forms
    if (unicode) twins.push_back({"Stra\xc3\x9f" "e.txt", "STRASSE.txt"});
    return twins;
  }
};

TEST_P(FoldingRoot, TwinsKeepArchivesOfTheirOwn) {
  EXPECT_TRUE(Contains(ReadFile("qxd.log"), "is on a disk that folds names")) << ReadFile("qxd.log");
  const auto twins = Twins();
  std::vector<std::string> files;
  for (const auto& t : twins) files.insert(files.end(), {t.first, t.second});
  for (const std::string& f : files) {
    WriteFile("ws/" + f, f + " v1\n");
    ASSERT_EQ(Qx({"add", Path("ws/" + f)}).status, 0) << f;
  }
  const QxResult added = Qx({"submit", "-d", "twins"});
  ASSERT_EQ(added.status, 0) << added.out << added.err;
  for (const std::string& f : files) {
    ASSERT_EQ(Qx({"edit", Path("ws/" + f)}).status, 0) << f;
    WriteFile("ws/" + f, f + " v1\n" + f + " v2\n");
  }
  const QxResult edited = Qx({"submit", "-d", "edits"});
  ASSERT_EQ(edited.status, 0) << edited.out << edited.err;
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    EXPECT_EQ(Qx({"print", "-q", "//depot/" + f + "#1"}).out, f + " v1\n");
    EXPECT_EQ(Qx({"print", "-q", "//depot/" + f}).out, f + " v1\n" + f + " v2\n");
  }
  const QxResult verified = Qx({"verify", "-q", "//depot/..."});
  EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
  EXPECT_FALSE(Contains(verified.out + verified.err, "BAD!")) << verified.out << verified.err;
}

// Every disk a root is tried on, and its name in the test's.
const auto kRootDisks = ::testing::Values(RootDisk{"ascii", "given", "-C0"}, RootDisk{"unicode", "given", "-C0"},
                                          RootDisk{"ascii", "decomposed", "-C0"},
                                          RootDisk{"unicode", "decomposed", "-C1"});
std::string RootDiskName(const ::testing::TestParamInfo<RootDisk>& info) {
  return std::string(info.param.fold) + "_" + info.param.store + "_" + (info.param.server + 1);
}

INSTANTIATE_TEST_SUITE_P(Disks, FoldingRoot, kRootDisks, RootDiskName);

// A root whose archives are named as its depot files are (restored from
// a checkpoint of a root made on a disk that told names apart) on a disk
// that folds names: a new depot file that disk takes for one the depot
// holds, or for another of the same submit, is refused naming both, before
// anything is written; each file the depot held keeps its text, and the
// refused change stays open for her to rename.
class PlainFoldingRoot : public FoldingRoot {
 protected:
  void SetUp() override {
    CaseFoldingDisk::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    KillServer();
    // Made on a disk that tells names apart, with a change made there.
    mkdir(Path("plain").c_str(), 0700);
    InRootOf(Path("plain"), [&](DmContext& dm, Error& e) { dm.SetCounterInt(StrRef("change"), 1, 1, 0, &e); });
    const QxResult made = QxdModeIn(Path("plain"), {GetParam().server, "-jc"});
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    const QxResult restored = QxdModeIn(root, {"-jr", Path("plain/checkpoint.1")});
    ASSERT_EQ(restored.status, 0) << restored.out << restored.err;
    RestartServer();
    DepotAndWorkspace();
  }

  void Add(const std::string& at, const std::vector<std::string>& files) {
    for (const std::string& f : files) {
      WriteFile("ws/" + at + f, at + f + " v1\n");
      ASSERT_EQ(Qx({"add", Path("ws/" + at + f)}).status, 0) << f;
    }
  }
  // The change a refused submit left its files in, as its cure names it.
  static std::string PendingChange(const QxResult& refused) {
    const std::string said = refused.out + refused.err, cure = "qx submit -c ";
    const size_t at = said.find(cure);
    return at == std::string::npos ? std::string() : std::to_string(atoi(said.c_str() + at + cure.size()));
  }
  // Each pair of twins, under a folder of its own below prefix, submitted in
  // one change by a server on the disk behind the folding folder (which
  // tells names apart), each with text or else its own name; this
  // fixture's server stopped.
  void SubmitTwinsApart(const std::string& prefix, const char* text,
                        std::vector<std::pair<std::string, std::string>>* held) {
    KillServer();
    QxOptions apart;
    apart.server = StartOtherServer(Path("root-disk"));
    ASSERT_FALSE(apart.server.empty());
    int n = 0;
    for (const auto& t : Twins()) {
      const std::string at = prefix + std::to_string(++n) + "/";
      held->push_back({at + t.first, at + t.second});
      for (const std::string& f : {held->back().first, held->back().second}) {
        WriteFile("ws/" + f, text ? std::string(text) : f + " v1\n");
        ASSERT_EQ(Qx({"add", Path("ws/" + f)}, apart).status, 0) << f;
      }
    }
    const QxResult made = Qx({"submit", "-d", "twins on a disk that tells them apart"}, apart);
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    KillOtherServer(apart.server);
  }
  static std::string Refused(const std::string& file, const std::string& other) {
    return "//depot/" + file + " - not submitted: the disk under this server's root takes it and //depot/" + other +
           " for one file";
  }
};

TEST_P(PlainFoldingRoot, ATwinOfADepotFileIsRefusedByName) {
  EXPECT_TRUE(Contains(ReadFile("qxd.log"), "its archives are named as its depot files are")) << ReadFile("qxd.log");
  int n = 0;
  for (const auto& t : Twins()) {
    SCOPED_TRACE(t.first);
    const std::string at = "p" + std::to_string(++n) + "/";
    // Beside one the depot holds: a later change.
    ASSERT_NO_FATAL_FAILURE(Add(at, {t.first}));
    const QxResult one = Qx({"submit", "-d", "one"});
    ASSERT_EQ(one.status, 0) << one.out << one.err;
    ASSERT_NO_FATAL_FAILURE(Add(at, {t.second}));
    const QxResult later = Qx({"submit", "-d", "its twin"});
    EXPECT_NE(later.status, 0) << later.out << later.err;
    EXPECT_TRUE(Contains(later.out + later.err, Refused(at + t.second, at + t.first))) << later.out << later.err;
    EXPECT_EQ(Qx({"print", "-q", "//depot/" + at + t.first}).out, at + t.first + " v1\n");
    EXPECT_EQ(Qx({"files", "//depot/" + at + t.second}).out, "");
    EXPECT_TRUE(Contains(Qx({"opened"}).out, "//depot/" + at + t.second + "#1 - add")) << Qx({"opened"}).out;
    ASSERT_EQ(Qx({"revert", "//..."}).status, 0);
    // Both in one change, beside a file that is no twin: nothing goes in.
    const std::string both = at + "both/";
    ASSERT_NO_FATAL_FAILURE(Add(both, {t.first, t.second, "plain.txt"}));
    const QxResult together = Qx({"submit", "-d", "twins"});
    EXPECT_NE(together.status, 0) << together.out << together.err;
    EXPECT_TRUE(Contains(together.out + together.err, Refused(both + t.first, both + t.second)))
        << together.out << together.err;
    EXPECT_TRUE(Contains(together.out + together.err, Refused(both + t.second, both + t.first)))
        << together.out << together.err;
    EXPECT_EQ(Qx({"files", "//depot/" + both + "..."}).out, "");
    // Nor are they shelved together: their copies would be one archive.
    const std::string pending = PendingChange(together);
    const QxResult shelved = Qx({"shelve", "-c", pending});
    EXPECT_NE(shelved.status, 0) << shelved.out << shelved.err;
    EXPECT_TRUE(Contains(shelved.err, "//depot/" + both + t.second + " - not shelved: the disk under this server's root "
                                      "takes it and //depot/" + both + t.first + " for one file"))
        << shelved.out << shelved.err;
    const QxResult described = Qx({"describe", "-S", "-s", pending});
    EXPECT_FALSE(Contains(described.out, "plain.txt")) << described.out;
    ASSERT_EQ(Qx({"revert", "//..."}).status, 0);
  }
  // Names a sieve of spellings may join and no disk here takes for one.
  ASSERT_NO_FATAL_FAILURE(Add("apart/", {"cafe.txt", "caf\xc3\xa9.txt"}));
  const QxResult apart = Qx({"submit", "-d", "apart"});
  EXPECT_EQ(apart.status, 0) << apart.out << apart.err;
  const QxResult verified = Qx({"verify", "-q", "//depot/..."});
  EXPECT_FALSE(Contains(verified.out + verified.err, "BAD!")) << verified.out << verified.err;
}

// Twins the depot held before its root came on the disk (submitted by a
// server on the disk behind the folding folder, which tells names apart)
// are kept as they are, each edited alone; edited together, their
// revisions of one change would be one archive's: refused, naming both.
TEST_P(PlainFoldingRoot, TwinsItHeldAlreadyAreNotEditedTogether) {
  std::vector<std::pair<std::string, std::string>> held;
  ASSERT_NO_FATAL_FAILURE(SubmitTwinsApart("h", nullptr, &held));
  RestartServer();
  for (const auto& pair : held) {
    SCOPED_TRACE(pair.first);
    for (const std::string& f : {pair.first, pair.second}) {
      ASSERT_EQ(Qx({"edit", Path("ws/" + f)}).status, 0) << f;
      WriteFile("ws/" + f, f + " v2\n");
    }
    const QxResult together = Qx({"submit", "-d", "both"});
    EXPECT_NE(together.status, 0) << together.out << together.err;
    EXPECT_TRUE(Contains(together.out + together.err, Refused(pair.first, pair.second)))
        << together.out << together.err;
    const std::string had = Qx({"files", "//depot/" + pair.first}).out;
    EXPECT_EQ(had.rfind("//depot/" + pair.first + "#1 - add ", 0), 0u) << had;
    ASSERT_EQ(Qx({"revert", Path("ws/" + pair.second)}).status, 0);
    const std::string pending = PendingChange(together);
    const QxResult alone = Qx({"submit", "-c", pending});
    EXPECT_EQ(alone.status, 0) << alone.out << alone.err;
    EXPECT_EQ(Qx({"print", "-q", "//depot/" + pair.first}).out, pair.first + " v2\n");
  }
}

// Twins whose archives a restore copied onto the disk from one that told
// them apart, now one entry the disk lists in one spelling (with a stored
// normal form of its own, a spelling neither twin has), and a file whose
// name the disk stores in its other normal form: verify advises removing
// no archive a revision reaches, and still names one that none reaches.
TEST_P(PlainFoldingRoot, VerifyAdvisesRemovingNoArchiveARevisionReaches) {
  // One text in one change: the twins' archives are alike, so the one
  // entry the disk keeps serves both.
  std::vector<std::pair<std::string, std::string>> held;
  ASSERT_NO_FATAL_FAILURE(SubmitTwinsApart("r", "one text\n", &held));
  std::vector<std::string> files;
  for (const auto& pair : held) files.insert(files.end(), {pair.first, pair.second});
  namespace fs = std::filesystem;
  fs::rename(Path("root-disk/depot"), Path("depot-apart"));
  for (const auto& entry : fs::recursive_directory_iterator(Path("depot-apart"))) {
    const fs::path to = Path("root/depot") / fs::relative(entry.path(), Path("depot-apart"));
    if (entry.is_directory()) {
      std::error_code twin;  // a folder the disk takes for one made already
      fs::create_directories(to, twin);
    } else {
      fs::copy_file(entry.path(), to, fs::copy_options::overwrite_existing);
    }
  }
  RestartServer();
  ASSERT_NO_FATAL_FAILURE(Add("own/", {"\xc3\xa9.txt"}));
  const QxResult own = Qx({"submit", "-d", "one of its own"});
  ASSERT_EQ(own.status, 0) << own.out << own.err;
  files.push_back("own/\xc3\xa9.txt");
  const std::string unnamed = " - archive of no revision";
  std::vector<std::vector<std::string>> verifies = {{"verify", "-q", "//depot/..."}};
  for (const std::string& f : files) verifies.push_back({"verify", "-q", "//depot/" + f});
  for (const auto& args : verifies) {
    SCOPED_TRACE(args.back());
    const QxResult verified = Qx(args);
    EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
    EXPECT_FALSE(Contains(verified.out + verified.err, unnamed)) << verified.out << verified.err;
    EXPECT_FALSE(Contains(verified.out + verified.err, "BAD!")) << verified.out << verified.err;
  }
  // A copy no revision names, beside them: still named.
  fs::copy_file(Path("root/depot/" + files.front() + ",v"), Path("root/depot/r1/stray.txt,v"));
  for (const std::string& arg : {std::string("//depot/..."), "//depot/" + files.front()}) {
    SCOPED_TRACE(arg);
    const QxResult verified = Qx({"verify", "-q", arg});
    const std::string said = verified.out + verified.err;
    EXPECT_TRUE(Contains(said, "depot/r1/stray.txt,v" + unnamed)) << said;
    // Named alone.
    EXPECT_EQ(said.find(unnamed), said.rfind(unnamed)) << said;
  }
}

INSTANTIATE_TEST_SUITE_P(Disks, PlainFoldingRoot, kRootDisks, RootDiskName);

// A read-only replica takes every depot file its master holds: with its
// master's plain archive names, a root on a disk that folds names would
// keep one twin's revision for the other's. It does not start there,
// saying why and what to do; on a disk that tells names apart it does.
class FoldingReplicaRoot : public CaseFoldingDisk, public ::testing::WithParamInterface<const char*> {
 protected:
  FoldingReplicaRoot() {
    disk = "replica";
    mountOptions = {"-f", GetParam()};
  }
};

TEST_P(FoldingReplicaRoot, AReplicaOfAPlainMasterDoesNotStartThere) {
  const std::string master = port;
  for (const char* at : {"replica", "replica-plain"}) {
    SCOPED_TRACE(at);
    // Seeded through the disk behind the folding folder.
    const std::string seeded = Path(std::string(at) == "replica" ? "replica-disk" : at);
    SeedReplicaRoot(seeded);
    InRootOf(seeded, [&](DmContext& dm, Error& e) {
      const char* settings[][2] = {
          {"QXTARGET", master.c_str()}, {"db.replication", "readonly"}, {"lbr.replication", "readonly"}};
      for (auto& s : settings)
        if (!e.Test()) dm.SetConfig(StrRef("any"), StrRef(s[0]), StrRef(s[1]), &e);
    });
    if (std::string(at) == "replica") {
      const QxResult r = QxdModeIn(Path(at), {"-p", "127.0.0.1:" + std::to_string(FreeLocalPort())});
      EXPECT_NE(r.status, 0) << r.out << r.err;
      EXPECT_TRUE(Contains(r.out + r.err, "The replica's root " + Path(at) + " is on a disk that folds names"))
          << r.out << r.err;
      EXPECT_TRUE(Contains(r.out + r.err, "put its root on a disk that tells names apart")) << r.out << r.err;
    } else {
      EXPECT_FALSE(StartOtherServer(Path(at)).empty());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Disks, FoldingReplicaRoot, ::testing::Values("ascii", "unicode"));

// The disks the entry test is tried on: how names fold, how files are
// numbered, how new names are stored (tests/e2e/cifold.cc).
struct DiskKind {
  const char* fold;
  const char* inodes;
  const char* store;
};

// Two spellings a disk may take for one name are one entry there, however
// that entry came to be: whichever file holds it keeps its own text and
// its place in the have list, and a command that would write the other
// there refuses it, naming the file that holds it. Decided by the entry,
// not by how the folder spells it: a disk that stores names decomposed
// lists the other spelling as the holder's own.
class TwinEntries : public CaseFoldingDisk, public ::testing::WithParamInterface<DiskKind> {
 protected:
  TwinEntries() {
    mountOptions = {"-f", GetParam().fold, "-i", GetParam().inodes, "-s", GetParam().store};
  }

  struct Pair {
    std::string first, second;
    bool folds;  // this disk takes them for one
  };

  // Each kind of twin names, as a file's name and as its folder's, each
  // pair in a folder of its own below top.
  std::vector<Pair> Pairs(const std::string& top) const {
    const bool unicode = std::string(GetParam().fold) == "unicode";
    const bool nfd = std::string(GetParam().store) == "decomposed";
    const struct {
      std::string a, b;
      bool folds;
    } kinds[] = {
        {"README", "readme", true},
        {"Stra\xc3\x9f" "e", "STRASSE", unicode},          // full folding
        {"\xc3\xa9", "e\xcc\x81", unicode || nfd},          // é composed, then decomposed
        {"K", "\xe2\x84\xaa", unicode || nfd},              // KELVIN SIGN, K decomposed
        {"\xef\xac\x81" "le", "file", unicode},             // the ligature fi
        {"\xd0\xb9", "\xd0\xb8\xcc\x86", unicode || nfd},      // Cyrillic short i, decomposed
        // A Hangul syllable and its letters.
        {"\xed\x95\x9c", "\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab", unicode || nfd},
    };
    std::vector<Pair> out;
    int n = 0;
    for (const auto& k : kinds) {
      std::string dir = top + "/p" + std::to_string(n++) + "/";
      out.push_back({dir + k.a + ".txt", dir + k.b + ".txt", k.folds});
      dir = top + "/p" + std::to_string(n++) + "/";
      out.push_back({dir + k.a + "/x.txt", dir + k.b + "/x.txt", k.folds});
    }
    return out;
  }

  static std::string Text(const std::string& path) { return path + " text\n"; }

  // Depot paths of one spelling of each pair, after a command word.
  static std::vector<std::string> Args(const char* command, const std::vector<Pair>& pairs, bool first,
                                       const std::string& depot = "") {
    std::vector<std::string> out = {command};
    for (const Pair& p : pairs) {
      const std::string& path = first ? p.first : p.second;
      out.push_back("//depot/" + (depot.empty() ? path : depot + path.substr(path.find('/'))));
    }
    return out;
  }

  // Which of a pair holds the entry: the first, the second, or the one
  // a command writing both sends first (in byte order).
  enum Holder { kFirst, kSecond, kSentFirst };

  // Of each pair this disk folds, the holder has the entry with its own
  // text and the command named the other, refused beside it; hadBoth: the
  // refused one stays in the have list (opened there), else only the
  // holder is. Pairs it tells apart hold both, each with its own text.
  void Expect(const std::vector<Pair>& pairs, Holder holder, const QxResult& r, const std::string& where,
              bool hadBoth = false) {
    const std::map<std::string, std::string> have = Have();
    for (const Pair& p : pairs) {
      SCOPED_TRACE(where + ": " + p.first + " | " + p.second);
      if (!p.folds) {
        for (const std::string& path : {p.first, p.second}) {
          EXPECT_EQ(ReadFile("ws/" + path), Text(path));
          EXPECT_EQ(have.count("//ws/" + path), 1u);
          EXPECT_FALSE(Contains(r.err, Path("ws/" + path) + " - not written")) << r.err;
        }
        continue;
      }
      const bool firstHeld = holder == kFirst || (holder == kSentFirst && p.first < p.second);
      const std::string& held = firstHeld ? p.first : p.second;
      const std::string& twin = firstHeld ? p.second : p.first;
      EXPECT_EQ(ReadFile("ws/" + held), Text(held));
      EXPECT_EQ(have.count("//ws/" + held), 1u);
      if (!hadBoth) {
        EXPECT_EQ(have.count("//ws/" + twin), 0u);
      }
      EXPECT_TRUE(Contains(r.err, Path("ws/" + twin) + " - not written: the folder ignores case in names, "
                                  "and " + Path("ws/" + held) + " holds this one"))
          << r.out << r.err;
    }
  }

  // Renames a file of each pair this disk folds, or its folder, to the
  // other spelling, as a desktop file manager may.
  void Respell(const std::vector<Pair>& pairs) {
    for (const Pair& p : pairs) {
      if (!p.folds) continue;
      size_t at = 0;
      while (at < p.first.size() && p.first[at] == p.second[at]) ++at;
      const size_t end = p.first.find('/', at);
      const std::string from = p.first.substr(0, end), to = p.second.substr(0, p.second.find('/', at));
      ASSERT_EQ(rename(Path("ws/" + from).c_str(), Path("ws/" + to).c_str()), 0) << from;
    }
  }
};

TEST_P(TwinEntries, AnEntryIsNeverWrittenByTheOtherSpelling) {
  const char* ways[] = {"once", "earlier", "respelled", "reverted"};
  std::map<std::string, std::vector<Pair>> at;
  for (const char* way : ways) at[way] = Pairs(way);
  // The revert writes the decomposed spelling, which a disk storing names
  // decomposed lists as the other's own.
  for (Pair& p : at["reverted"]) std::swap(p.first, p.second);
  for (const char* way : ways) {
    for (const Pair& p : at[way]) {
      Submit("//depot/" + p.first, Text(p.first).c_str());
      Submit("//depot/" + p.second, Text(p.second).c_str());
    }
  }
  // Integrated: the second spelling branched in beside the first.
  at["integ"] = Pairs("integ");
  for (const Pair& p : at["integ"]) {
    Submit("//depot/" + p.first, Text(p.first).c_str());
    Submit("//depot/src" + p.second.substr(p.second.find('/')), Text(p.second).c_str());
  }

  // Unshelved: the second spelling added and shelved in another workspace.
  at["shelf"] = Pairs("shelf");
  for (const Pair& p : at["shelf"]) Submit("//depot/" + p.first, Text(p.first).c_str());
  // Moved: another file of the folder moved to the second spelling.
  at["moved"] = Pairs("moved");
  const auto other = [](const Pair& p) { return p.first.substr(0, p.first.find('/', 6)) + "/other.txt"; };
  for (const Pair& p : at["moved"]) {
    Submit("//depot/" + p.first, Text(p.first).c_str());
    Submit("//depot/" + other(p), Text(other(p)).c_str());
  }

  // Both spellings in one command: the one sent first is held.
  QxResult r = Qx({"sync", "//depot/once/..."});
  Expect(at["once"], kSentFirst, r, "one sync");

  // The first synced earlier, stored as the disk stores names.
  std::vector<std::string> firsts = {"sync"};
  for (const char* way : {"earlier", "respelled", "reverted", "integ", "shelf", "moved"}) {
    const std::vector<std::string> more = Args("sync", at[way], true);
    firsts.insert(firsts.end(), more.begin() + 1, more.end());
  }
  r = Qx(firsts);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  r = Qx({"sync", "//depot/earlier/..."});
  Expect(at["earlier"], kFirst, r, "synced earlier");

  // Respelled on the disk by the user: still the first's file, which a
  // forced sync writes again and an edit submits with its own text.
  Respell(at["respelled"]);
  r = Qx({"sync", "//depot/respelled/..."});
  Expect(at["respelled"], kFirst, r, "respelled");
  r = Qx({"sync", "-f", "//depot/respelled/..."});
  Expect(at["respelled"], kFirst, r, "respelled, sync -f");
  for (const Pair& p : at["respelled"]) {
    if (!p.folds) continue;
    SCOPED_TRACE(p.first);
    ASSERT_EQ(Qx({"edit", "//depot/" + p.first}).status, 0);
    WriteFile("ws/" + p.first, "edited\n");
  }
  r = Qx({"submit", "-d", "edits"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const Pair& p : at["respelled"]) {
    if (!p.folds) continue;
    SCOPED_TRACE(p.first);
    EXPECT_EQ(Qx({"print", "-q", "//depot/" + p.first}).out, "edited\n");
    EXPECT_EQ(Qx({"print", "-q", "//depot/" + p.second}).out, Text(p.second));
  }

  // Branched in beside the first.
  r = Qx({"integ", "//depot/src/...", "//depot/integ/..."});
  for (const Pair& p : at["integ"]) {
    if (!p.folds) continue;
    SCOPED_TRACE("integ: " + p.second);
    EXPECT_EQ(ReadFile("ws/" + p.first), Text(p.first));
    EXPECT_TRUE(Contains(r.err, Path("ws/" + p.second) + " - not written: the folder ignores case in "
                                "names, and " + Path("ws/" + p.first) + " holds this one"))
        << r.out << r.err;
  }

  QxOptions two = UserWorkspace("ws2", "alice");
  QxOptions form = two;
  form.input = "Change: new\nClient: ws2\nUser: alice\nStatus: new\nDescription:\n\ttwins\nFiles:\n";
  std::vector<std::string> add = {"add"};
  for (const Pair& p : at["shelf"]) {
    WriteFile("ws2/" + p.second, Text(p.second));
    add.push_back(Path("ws2/" + p.second));
    form.input += "\t//depot/" + p.second + "\n";
  }
  ASSERT_EQ(Qx(add, two).status, 0);
  const QxResult shelved = Qx({"shelve", "-i"}, form);
  ASSERT_EQ(shelved.status, 0) << shelved.out << shelved.err;
  const size_t number = shelved.out.find("Change ");
  ASSERT_NE(number, std::string::npos) << shelved.out;
  r = Qx({"unshelve", "-s", std::to_string(std::atoi(shelved.out.c_str() + number + 7))});
  for (const Pair& p : at["shelf"]) {
    SCOPED_TRACE("unshelve: " + p.second);
    EXPECT_EQ(ReadFile("ws/" + p.first), Text(p.first));
    if (!p.folds) {
      EXPECT_EQ(ReadFile("ws/" + p.second), Text(p.second));
      continue;
    }
    EXPECT_TRUE(Contains(r.err, Path("ws/" + p.second) + " - not written: the folder ignores case in "
                                "names, and " + Path("ws/" + p.first) + " holds this one"))
        << r.out << r.err;
  }

  ASSERT_EQ(Qx({"sync", "//depot/moved/..."}).status, 0);
  for (const Pair& p : at["moved"]) {
    SCOPED_TRACE("move: " + p.second);
    ASSERT_EQ(Qx({"edit", "//depot/" + other(p)}).status, 0);
    r = Qx({"move", "//depot/" + other(p), "//depot/" + p.second});
    EXPECT_EQ(ReadFile("ws/" + p.first), Text(p.first));
    if (!p.folds) {
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_EQ(ReadFile("ws/" + p.second), Text(other(p)));
      continue;
    }
    EXPECT_NE(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(Contains(r.out + r.err, "moved from")) << r.out << r.err;
    EXPECT_EQ(ReadFile("ws/" + other(p)), Text(other(p)));
    EXPECT_TRUE(Contains(r.err, Path("ws/" + p.second) + " - not written: the folder ignores case in "
                                "names, and " + Path("ws/" + p.first) + " holds this one"))
        << r.out << r.err;
  }

  // The first opened for delete, the second synced in its place: the
  // revert of the delete does not write the first over it.
  ASSERT_EQ(Qx(Args("delete", at["reverted"], true)).status, 0);
  r = Qx({"sync", "//depot/reverted/..."});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  r = Qx(Args("revert", at["reverted"], true));
  Expect(at["reverted"], kSecond, r, "revert of a delete", true);
}

// Each folding rule, numbering and storing once; QX_TWIN_SWEEP=1 crosses
// them all.
std::vector<DiskKind> DiskKinds() {
  if (!getenv("QX_TWIN_SWEEP"))
    return {{"ascii", "shared", "given"},
            {"unicode", "apart", "given"},
            {"unicode", "shared", "decomposed"},
            {"ascii", "apart", "decomposed"}};
  std::vector<DiskKind> all;
  for (const char* fold : {"ascii", "unicode"})
    for (const char* inodes : {"shared", "apart"})
      for (const char* store : {"given", "decomposed"}) all.push_back({fold, inodes, store});
  return all;
}

INSTANTIATE_TEST_SUITE_P(Disks, TwinEntries, ::testing::ValuesIn(DiskKinds()),
                         [](const ::testing::TestParamInfo<DiskKind>& info) {
                           return std::string(info.param.fold) + "_" + info.param.inodes + "_" +
                                  info.param.store;
                         });

}  // namespace

namespace {

// A name the client's set cannot hold is left out of reconcile and status
// and named (in hexadecimal) in a warning; every other file is found,
// those sorted after it as well.
TEST_F(UnicodeServer, ANameTheSetCannotHoldIsLeftOutAndNamed) {
  const struct {
    const char* charset;
    std::string bad;  // a name with bytes the set cannot read
  } cases[] = {
      {"utf8", "n\xff.txt"},
      {"eucjp", "n\xa1 .txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.charset);
    Speak(c.charset);
    const std::string top = std::string("r-") + c.charset;
    std::vector<std::string> wanted;
    for (const char* dir : {"a", "b", "z"})
      for (int i = 0; i < 4; ++i) {
        const std::string name = top + "/" + dir + "/f" + std::to_string(i) + ".txt";
        WriteFile("ws/" + name, "x\n");
        wanted.push_back("//depot/" + name);
      }
    WriteFile("ws/" + top + "/b/" + c.bad, "bad\n");
    const std::string hex = [&] {
      static const char digits[] = "0123456789ABCDEF";
      std::string h;
      for (unsigned char ch : Path("ws/" + top + "/b/" + c.bad)) h += {digits[ch >> 4], digits[ch & 15]};
      return h;
    }();
    const struct {
      std::vector<std::string> command;
      const char *before, *after;  // around the depot file and its revision
    } commands[] = {
        {{"status", top + "/..."}, " - reconcile to add ", "\n"},
        {{"reconcile", "-a", top + "/..."}, "", " - opened for add\n"},
    };
    for (const auto& cmd : commands) {
      const QxResult r = Qx(cmd.command);
      EXPECT_EQ(r.status, 0) << cmd.command[0] << ": " << r.out << r.err;
      EXPECT_TRUE(Contains(r.err, hex)) << cmd.command[0] << ": " << r.err;
      for (const std::string& file : wanted)
        EXPECT_TRUE(Contains(r.out, cmd.before + file + "#1" + cmd.after))
            << cmd.command[0] << " " << file << ": " << r.out;
    }
    const QxResult opened = Qx({"opened", top + "/..."});
    EXPECT_EQ(static_cast<size_t>(std::count(opened.out.begin(), opened.out.end(), '\n')), wanted.size())
        << opened.out;
  }
}

}  // namespace

namespace {

// grep sends a line of a file as every command sends content: a line the
// client's set has no text for fails the command with the same message
// print gives, and is never shown with other bytes in its place; the
// lines the set can show are shown.
TEST_F(UnicodeServer, GrepLinesTheSetCannotShowFailByTheRuleOfContent) {
  Speak("utf8");
  const std::string text = "zz1 gr\xc3\xbc\xc3\x9f" "e\nzz2 \xc3\xa4 \xe2\x82\xac \xe6\x97\xa5 \xf0\x9f\x98\x80\n";
  ASSERT_EQ(AddAndSubmit("g.txt", "unicode", text).status, 0);
  Speak("iso8859-1");
  const QxResult print = Qx({"print", "-q", "//depot/g.txt"});
  ASSERT_NE(print.status, 0);
  ASSERT_TRUE(Contains(print.err, "No Translation for parameter 'data' value '")) << print.err;
  const struct {
    std::vector<std::string> args;
    bool tagged;
    std::string shown;  // the line the set can show
  } cases[] = {
      {{"grep", "-e", "zz", "//depot/g.txt"}, false, "//depot/g.txt#1:zz1 gr\xfc\xdf" "e\n"},
      {{"grep", "-n", "-e", "zz", "//depot/g.txt"}, false, "//depot/g.txt#1:1:zz1 gr\xfc\xdf" "e\n"},
      {{"grep", "-e", "zz", "//depot/g.txt"}, true, "... matchedLine zz1 gr\xfc\xdf" "e\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.size() + (c.tagged ? 10 : 0));
    const QxResult r = Qx(c.args, c.tagged ? Tagged() : QxOptions());
    EXPECT_NE(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, c.shown)) << r.out;
    EXPECT_FALSE(Contains(r.out, "zz2")) << r.out;
    EXPECT_TRUE(Contains(r.err, "No Translation for parameter '")) << r.err;
    EXPECT_TRUE(Contains(r.err, "7A7A3220C3A420E282AC20E697A520F09F9880")) << r.err;
  }
}

}  // namespace

namespace {

// A form edited with bytes the client's set cannot read is refused naming
// the form's line, whether it came in on standard input (-i) or was
// edited in place (-f), never the temporary file it was edited in; the
// change is not submitted.
TEST_F(UnicodeServer, AnEditedFormTheSetCannotReadIsNamedByItsLine) {
  Speak("utf8");
  WriteFile("ws/f.txt", "f\n");
  ASSERT_EQ(Qx({"add", "f.txt"}).status, 0);
  const std::string bad = "\tsee gr\xc3\xbc\xff" "e";
  const std::string form =
      "Change: new\n\nClient: ws\n\nUser: alice\n\nStatus: new\n\nDescription:\n" + bad +
      "\n\nFiles:\n\t//depot/f.txt\t# add\n";
  const std::string hex = "09736565206772C3BCFF65";
  QxOptions edited;
  edited.formIn = form;
  QxOptions typed;
  typed.input = form;
  const struct {
    std::vector<std::string> command;
    QxOptions options;
  } cases[] = {
      {{"submit"}, edited},
      {{"change"}, edited},
      {{"submit", "-i"}, typed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command.back());
    const QxResult r = Qx(c.command, c.options);
    EXPECT_NE(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Contains(r.err, "No Translation for line 10 of the form: '" + hex + "'!")) << r.err;
    EXPECT_FALSE(Contains(r.err, "tmp.")) << r.err;
    EXPECT_FALSE(Contains(r.out, "submitted.")) << r.out;
  }
  EXPECT_EQ(Qx({"changes"}).out, "");
}

}  // namespace
