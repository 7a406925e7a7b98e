// What a connection captures of a real qxd's commands, and the broker's
// form of sending files: the same variables as the library's, no progress,
// and nothing from outside the connection's client root.

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/clientprogress.h"
#include "client/clientuser.h"
#include "sandbox/listutil.h"
#include "support/enviro.h"
#include "tests/sandbox/conn/conntest.h"

namespace {

using Conn::Connection;
using Conn::PConnection;

std::vector<std::string> Kinds(const VDict& records) {
  std::vector<std::string> kinds;
  for (const API::PDict& d : records) kinds.push_back(d.Get("func"));
  return kinds;
}

class CaptureTest : public ConnTest {
 protected:
  void SetUp() override {
    ConnTest::SetUp();
    if (HasFatalFailure()) return;
    conn = Open();
    MakeWorkspace(conn);
  }

  // Opened for add and submitted by qxrun, the library's form.
  void Submit(const std::string& file, const std::string& text) {
    WriteFile("ws/" + file, text);
    ASSERT_EQ(Qx({"add", file}).status, 0);
    QxResult r = Qx({"submit", "-d", "by qxrun"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }

  API::PDict Fstat(const std::string& depotFile) {
    Conn::SeverityGuard quiet(conn, 3, false);
    conn->Run(1, "fstat", "-Ol", depotFile);
    return conn->Tagged();
  }

  PConnection conn;
};

TEST_F(CaptureTest, RecordsComeInArrivalOrder) {
  Submit("a.txt", "one\n");
  Submit("b.txt", "two\n");
  conn->Run(1, "print", "//depot/...");
  EXPECT_EQ(Kinds(conn->Dicts()), (std::vector<std::string>{"client-FstatInfo", "client-OutputText",
                                                             "client-FstatInfo",
                                                             "client-OutputText"}));
  EXPECT_EQ(conn->Text(), "one\n\ntwo\n");
  EXPECT_EQ(conn->TextOnly(), conn->Text());
  EXPECT_EQ(conn->AllTagged().size(), 2u);
  EXPECT_EQ(conn->Tagged().Get("depotFile"), "//depot/a.txt");
}

// Each watch that lives hears of each file a command writes, whichever
// was set first and whichever goes first: one going takes out its own,
// never the other's.
TEST_F(CaptureTest, AFileWatchHearsWhileItLivesAndTakesOutOnlyItsOwn) {
  Submit("a.txt", "one\n");
  std::vector<std::string> first, second;
  const auto into = [](std::vector<std::string>& heard) {
    return [&heard](const std::string& path) { heard.push_back(path.substr(path.rfind('/') + 1)); };
  };
  // A sync that writes a.txt again.
  const auto rewrite = [&] { conn->Run(1, "sync", "-f", "//depot/a.txt"); };
  struct Order {
    const char* name;
    bool firstGoesFirst;
  };
  for (const Order& order : {Order{"nested", false}, Order{"overlapping", true}}) {
    SCOPED_TRACE(order.name);
    first.clear();
    second.clear();
    auto a = std::make_unique<Conn::FileWatch>(conn->User(), into(first));
    {
      // One set with nothing to call changes nothing.
      const Conn::FileWatch none(conn->User(), nullptr);
      rewrite();
    }
    auto b = std::make_unique<Conn::FileWatch>(conn->User(), into(second));
    rewrite();
    (order.firstGoesFirst ? a : b).reset();
    rewrite();
    a.reset();
    b.reset();
    rewrite();
    const std::vector<std::string> once = {"a.txt"}, twice = {"a.txt", "a.txt"}, thrice = {"a.txt", "a.txt", "a.txt"};
    EXPECT_EQ(first, order.firstGoesFirst ? twice : thrice);
    EXPECT_EQ(second, order.firstGoesFirst ? twice : once);
  }
}

TEST_F(CaptureTest, APromptIsAnsweredWithNothing) {
  QxOptions answers;
  answers.answers = "secret\nsecret\n";
  QxResult set = Qx({"passwd"}, answers);
  ASSERT_EQ(set.status, 0) << set.out << set.err;
  try {
    conn->Run("login");
    FAIL() << "logged in without a password";
  } catch (const API::PDict& failed) {
    EXPECT_TRUE(API::Util::Contains(Kinds(conn->Dicts()), std::string("client-Prompt")));
    EXPECT_GE(API::Util::FirstAtLeastSeverity(E_FAILED, conn->Dicts()).get(), failed.get());
  }
}

// A user interface that would show progress if asked.
class ProgressUser : public ClientUser {
 public:
  ClientProgress* CreateProgress(int) override {
    ++asked;
    return nullptr;
  }
  int ProgressIndicator() override { return 1; }
  int asked = 0;
};

TEST_F(CaptureTest, SentFilesCarryTheLibrarysVariablesWithoutProgress) {
  Submit("twin.txt", "the same bytes\n");
  WriteFile("ws/sent.txt", "the same bytes\n");
  ASSERT_EQ(Qx({"add", "sent.txt"}).status, 0);

  Client client;
  client.SetPort(port.c_str());
  client.SetUser("alice");
  client.SetClient("ws");
  client.SetCwd(Path("ws").c_str());
  client.GetEnviro()->Update("QXCLIENTPATH", Path("ws").c_str());
  Error e;
  client.Init(&e);
  ASSERT_FALSE(e.Test());
  ProgressUser ui;
  char desc[] = "-d", text[] = "by the broker";
  char* argv[] = {desc, text};
  client.SetArgv(2, argv);
  client.Run("submit", &ui);
  EXPECT_EQ(client.Final(&e), 0);
  EXPECT_EQ(ui.asked, 0);

  API::PDict twin = Fstat("//depot/twin.txt"), sent = Fstat("//depot/sent.txt");
  ASSERT_TRUE(sent);
  for (const char* var : {"headRev", "fileSize", "digest", "headType"})
    EXPECT_EQ(sent.Get(var), twin.Get(var)) << var;
}

TEST_F(CaptureTest, OnlyFilesUnderTheClientRootAreSent) {
  // A workspace of the same user whose root is elsewhere.
  API::PDict etc(API::PDict::NewDict);
  etc.Set("Root", "/etc");
  conn->WriteSpec("client", "etc", etc, "");
  // Opened as text, then made a link out of the root (the add itself
  // refuses one already there).
  WriteFile("ws/link", "plain\n");

  const struct {
    const char* client;
    std::vector<std::string> add;
    const char* depotFile;
    const char* localFile;
    bool sent;
    bool becomesLink;
  } cases[] = {
      {"ws", {"add", "kept.txt"}, "//depot/kept.txt", "ws/kept.txt", true, false},
      // A link in the workspace opened as text would send what it points at.
      {"ws", {"add", "-t", "text", "link"}, "//depot/link", "ws/link", false, true},
      {"etc", {"add", "/etc/passwd"}, "//depot/passwd", "/etc/passwd", false, false},
  };
  WriteFile("ws/kept.txt", "kept\n");
  for (const auto& k : cases) {
    QxOptions as;
    as.client = k.client;
    QxResult added = Qx(k.add, as);
    ASSERT_EQ(added.status, 0) << added.out << added.err;
    if (k.becomesLink) {
      ASSERT_EQ(unlink(Path("ws/link").c_str()), 0);
      ASSERT_EQ(symlink("/etc/passwd", Path("ws/link").c_str()), 0);
    }
    PConnection c = Connection::Create(Args("sand_u", k.client).Root(Path("ws")));
    try {
      c->Run("submit", "-d", std::string("from the broker"));
      EXPECT_TRUE(k.sent) << k.depotFile << " was sent";
    } catch (const API::PDict& refused) {
      EXPECT_FALSE(k.sent) << API::Util::MessageText(refused);
      std::string shown;
      for (const std::string& t : API::Util::MessageTexts(c->Messages())) shown += t + "\n";
      EXPECT_NE(shown.find("is not inside permitted filesystem path"), std::string::npos) << shown;
    }
    EXPECT_EQ(!Fstat(k.depotFile).Get("headRev").empty(), k.sent) << k.depotFile;
    Qx({"revert", "//..."}, as);
  }
}

TEST_F(CaptureTest, AShelveOfAFileThatIsNotSentFails) {
  // Opened as text, then made a link out of the root.
  WriteFile("ws/link", "plain\n");
  WriteFile("ws/kept.txt", "kept\n");
  QxResult added = Qx({"add", "-t", "text", "link", "kept.txt"});
  ASSERT_EQ(added.status, 0) << added.out << added.err;
  ASSERT_EQ(unlink(Path("ws/link").c_str()), 0);
  ASSERT_EQ(symlink("/etc/passwd", Path("ws/link").c_str()), 0);
  PConnection c = Connection::Create(Args("sand_u", "ws").Root(Path("ws")));
  const int change = c->NewChange("both");
  c->Run("reopen -c", change, "//...");
  c->NoThrow();
  c->Run("shelve -c", change);
  std::string said;
  for (const std::string& t : API::Util::MessageTexts(c->Messages())) said += t + "\n";
  EXPECT_NE(said.find("Some file(s) could not be transferred from client.\n"), std::string::npos) << said;
  c->Run(1, "describe", "-S", "-s", change);
  EXPECT_EQ(c->Tagged().Get("depotFile0"), "");
}

// A command that says a row a file, run with a row handler: only what the
// handler keeps stays with the warnings and errors, while the audit log
// sums up every row as a plain run does; the handler ends with the command,
// a failed one too.
TEST_F(CaptureTest, ARowHandlerKeepsWhatItWantsAndTheAuditLogStillCountsEveryRow) {
  // More file rows than the connection's buffers hold at once.
  const int kFiles = 1500;
  std::vector<std::string> names;
  for (int i = 0; i < kFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%04d.txt", i);
    names.push_back(name);
    WriteFile(std::string("ws/") + name, "x\n");
  }
  std::vector<std::string> add = {"add"};
  add.insert(add.end(), names.begin(), names.end());
  ASSERT_EQ(Qx(add).status, 0);
  QxResult r = Qx({"submit", "-d", "many"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  // Two paths have no file: warnings among the rows.
  const std::vector<std::string> paths = {"//depot/none/...", "//depot/...", "//depot/gone/..."};
  conn->Run(1, "fstat", paths);
  ASSERT_EQ(conn->AllTagged().size(), static_cast<size_t>(kFiles));
  const std::vector<std::string> warned = API::Util::MessageTexts(conn->Messages());
  ASSERT_EQ(warned.size(), 2u);

  size_t count = 0;
  conn->RunEach(Conn::CountFiles(count), 1, "fstat", paths);
  EXPECT_EQ(count, static_cast<size_t>(kFiles));
  EXPECT_EQ(API::Util::MessageTexts(conn->Dicts()), warned);
  EXPECT_EQ(API::Util::AtLeastSeverity(E_WARN, conn->Dicts()).size(), 2u);

  VDict slim;
  conn->RunEach(Conn::KeepFields(slim, {"depotFile", "headRev"}), 1, "fstat", "//depot/...");
  ASSERT_EQ(slim.size(), static_cast<size_t>(kFiles));
  EXPECT_TRUE(conn->Dicts().empty());
  for (int i = 0; i < kFiles; ++i) {
    EXPECT_EQ(slim[i].Count(), 2) << i;
    EXPECT_EQ(slim[i].Get("depotFile"), "//depot/" + names[i]);
    EXPECT_EQ(slim[i].Get("headRev"), "1");
  }
  // A row with none of the fields is kept whole.
  VDict whole;
  conn->RunEach(Conn::KeepFields(whole, {"depotFile"}), 1, "changes");
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0].Get("change"), "1");
  EXPECT_EQ(whole[0].Get("desc"), "many\n");

  // Both runs of the same command leave the same summary, but for the time.
  std::vector<std::string> summaries;
  {
    std::ifstream in(Path("audit.log"));
    bool after = false;
    for (std::string line; std::getline(in, line);) {
      if (after) summaries.push_back(line.substr(0, line.find("} ") + 1));
      after = line.find(" qx -ztag fstat //depot/none/... //depot/... //depot/gone/...") != std::string::npos;
    }
  }
  ASSERT_EQ(summaries.size(), 2u);
  EXPECT_EQ(summaries[0], "1502 responses {msg, fstat x1500, msg}");
  EXPECT_EQ(summaries[1], summaries[0]);

  // A failure is thrown all the same, and the next command keeps every row.
  EXPECT_THROW(conn->RunEach(Conn::KeepNone, 0, "change", "-o", 999), API::PDict);
  conn->Run(1, "fstat", "//depot/...");
  EXPECT_EQ(conn->AllTagged().size(), static_cast<size_t>(kFiles));
}

}  // namespace

namespace {

// The summary lines the audit log holds after each command line that ends
// with the text: the first one up to its time, then the next lines.
std::vector<std::vector<std::string>> SummariesAfter(const std::string& path, const std::string& ending,
                                                     size_t lines) {
  std::vector<std::vector<std::string>> found;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.size() < ending.size() || line.compare(line.size() - ending.size(), ending.size(), ending))
      continue;
    std::vector<std::string> summary;
    for (std::string next; summary.size() <= lines && std::getline(in, next);)
      summary.push_back(summary.empty() ? next.substr(0, next.find("} ") + 1) : next);
    found.push_back(summary);
  }
  return found;
}

std::vector<std::string> SummaryLines(const std::string& text, size_t lines) {
  std::vector<std::string> summary;
  std::istringstream in(text);
  for (std::string line; summary.size() <= lines && std::getline(in, line);)
    summary.push_back(summary.empty() ? line.substr(0, line.find("} ") + 1) : line);
  return summary;
}

// A sync of files a message each: a handler that drops most of them still
// gets every record whole and in order, those it keeps or holds stay as
// they came while the next ones arrive, and the audit log summarizes the
// command as the whole list of its records does.
TEST_F(CaptureTest, ADroppedRowLeavesTheKeptOnesWholeAndTheAuditSummaryAsTheFullListMakesIt) {
  const int kFiles = 400;
  std::vector<std::string> add = {"add"};
  for (int i = 0; i < kFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "d%d/f%04d.txt", i % 7, i);
    WriteFile(std::string("ws/") + name, std::string(i % 13, 'x') + "\n");
    add.push_back(name);
  }
  ASSERT_EQ(Qx(add).status, 0);
  QxResult r = Qx({"submit", "-d", "many"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  struct Pass {
    const char* path;
    const char* said;
  } passes[] = {{"//depot/...#none", " - deleted as "}, {"//depot/...", " - added as "}};
  std::vector<std::vector<std::string>> whole;
  for (const Pass& p : passes) {
    conn->Run(0, "sync", p.path);
    const std::vector<std::string> texts = API::Util::MessageTexts(conn->Dicts());
    ASSERT_EQ(texts.size(), static_cast<size_t>(kFiles)) << p.path;
    for (const std::string& t : texts) EXPECT_NE(t.find(p.said), std::string::npos) << t;
    whole.push_back(texts);
    const std::vector<std::string> summary =
        SummaryLines(API::Util::SummarizeResults(conn->Dicts(), 0), kFiles);
    EXPECT_EQ(summary.front(), "400 responses {msg x400}");
    EXPECT_EQ(SummariesAfter(Path("audit.log"), std::string(" qx sync ") + p.path, kFiles).back(), summary)
        << p.path;
  }

  for (size_t at = 0; at < 2; ++at) {
    const Pass& p = passes[at];
    SCOPED_TRACE(p.path);
    size_t seen = 0;
    VDict held;
    conn->RunEach(
        [&](const API::PDict& d) {
          const size_t i = seen++;
          if (i % 5 == 0) held.push_back(d);
          return i % 3 == 0;
        },
        0, "sync", p.path);
    EXPECT_EQ(seen, static_cast<size_t>(kFiles));
    std::vector<std::string> kept, heldWant;
    for (size_t i = 0; i < whole[at].size(); ++i) {
      if (i % 3 == 0) kept.push_back(whole[at][i]);
      if (i % 5 == 0) heldWant.push_back(whole[at][i]);
    }
    EXPECT_EQ(API::Util::MessageTexts(conn->Dicts()), kept);
    EXPECT_EQ(API::Util::MessageTexts(held), heldWant);
    const auto summaries = SummariesAfter(Path("audit.log"), std::string(" qx sync ") + p.path, kFiles);
    ASSERT_EQ(summaries.size(), 2u);
    EXPECT_EQ(summaries[1], summaries[0]);
  }
}

}  // namespace
