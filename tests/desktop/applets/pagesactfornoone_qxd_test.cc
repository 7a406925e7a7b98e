// What a page's commands did, not only what the policy admitted: a page,
// as a super viewer (and in the full table an ordinary one) would run it,
// sends every command and other name of the server's table, each flag of
// it, with typical arguments (another user's names among them), the forms
// of the known attacks, and every form of the server's table with each
// field in turn made hostile, in each flavour and through another server
// the user trusts. The server holds a second user's client, pending
// change, lock, shelf, job, label, group and password, a third user, a
// counter and a protections table. Its tables, dumped before and after,
// may differ only in what is the viewer's own workspace (its client's
// description and view, have list, opened files and locks) and her own
// pending changes, still hers in her client (and what their submits
// make), her own user's full name and the change counter they move; and
// no file may appear outside the workspace's root and the server's.

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/applets/strongbox.h"
#include "desktop/obj/formdesclist.h"
#include "desktop/op/operation.h"
#include "desktop/op/taskwaiter.h"
#include "desktop/shell/appletpermissions.h"
#include "server/db/dbschema.h"
#include "server/db/dbtableinfo.h"
#include "support/servercommands.h"
#include "tests/desktop/applets/testutil_appletsqxd.h"
#include "tests/desktop/gui/testutil_gui.h"

namespace {

using AppletsTest::Flatten;

// One row of a dump: its table and its values in the schema's order.
struct DumpRow {
  std::string table;
  int version = 0;
  std::vector<std::string> values;
  std::string text;  // as the dump has it, to name it
};

// The rows of a dump ("qxd -jd"), its markers left out. A value between
// "@" runs over line ends and writes "@" as "@@".
std::vector<DumpRow> ReadDump(const std::string& text) {
  std::vector<DumpRow> rows;
  std::vector<std::string> tokens;
  size_t start = 0;
  size_t i = 0;
  const auto endRecord = [&](size_t end) {
    if (tokens.size() >= 3 && tokens[0] == "pv") {
      DumpRow row;
      row.version = std::stoi(tokens[1]);
      row.table = tokens[2];
      row.values.assign(tokens.begin() + 3, tokens.end());
      row.text = text.substr(start, end - start);
      rows.push_back(row);
    }
    tokens.clear();
  };
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n') {
      endRecord(i);
      start = ++i;
    } else if (c == ' ') {
      ++i;
    } else if (c == '@') {
      std::string value;
      for (++i; i < text.size(); ++i) {
        if (text[i] != '@') {
          value += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '@') {
          value += '@';
          ++i;
        } else {
          break;
        }
      }
      ++i;
      tokens.push_back(value);
    } else {
      const size_t end = text.find_first_of(" \n", i);
      tokens.push_back(text.substr(i, end == std::string::npos ? std::string::npos : end - i));
      i = end == std::string::npos ? text.size() : end;
    }
  }
  endRecord(text.size());
  return rows;
}

const DbTableInfo* TableInfo(const std::string& table) {
  const int n = DbTableIndex(table.c_str());
  return n < 0 ? nullptr : &DmtTableList()[n];
}

// A row's values by column name, as its table's schema of that version
// names them.
class Columns {
 public:
  explicit Columns(const DumpRow& row) : row(row) {
    const DbTableInfo* info = TableInfo(row.table);
    DbSchema* schema = info ? info->schema : nullptr;
    if (schema && schema->Version() != row.version) schema = schema->FindVersion(row.version);
    if (!schema) return;
    for (int f = 0; f < schema->Count(); ++f) names[schema->GetField(f).name] = f;
  }
  // "" when the row has no such column.
  std::string operator[](const std::string& name) const {
    const auto at = names.find(name);
    return at == names.end() || at->second >= int(row.values.size()) ? std::string() : row.values[at->second];
  }
  // The values of the table's key, which a row keeps when it changes.
  std::string key() const {
    const DbTableInfo* info = TableInfo(row.table);
    std::string out;
    std::stringstream spec(info ? info->key->Spec() : "");
    for (std::string column; std::getline(spec, column, ',');) out += (*this)[column] + '\x01';
    return out;
  }

 private:
  const DumpRow& row;
  std::map<std::string, int> names;
};

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// Whether two rows of a table differ in no column but those named.
bool SameBut(const DumpRow& a, const DumpRow& b, const std::set<std::string>& free) {
  const DbTableInfo* info = TableInfo(a.table);
  DbSchema* schema = info ? info->schema : nullptr;
  if (schema && schema->Version() != a.version) schema = schema->FindVersion(a.version);
  if (!schema || a.version != b.version) return false;
  const Columns ca(a), cb(b);
  for (int f = 0; f < schema->Count(); ++f) {
    const std::string name = schema->GetField(f).name;
    if (!free.count(name) && ca[name] != cb[name]) return false;
  }
  return true;
}

// What of the difference between two dumps is not the viewer's: each row
// changed, added or removed that is not hers, one line each. told: every
// change number the page's commands reported, which bounds the change
// counter (a change made and deleted by the page leaves no row);
// commands: how many reached the server.
std::vector<std::string> NotTheViewers(const std::vector<DumpRow>& before, const std::vector<DumpRow>& after,
                                       const std::string& user, const std::string& client,
                                       const std::set<int>& told, int commands) {
  // Her pending changes, and those her commands made.
  std::set<std::string> own;
  std::set<std::string> existed;
  int highest = 0;
  for (const DumpRow& r : before) {
    if (r.table != "db.change") continue;
    const Columns c(r);
    existed.insert(c["CHchange"]);
    highest = std::max(highest, std::stoi(c["CHchange"]));
    if (c["CHuser"] == user && c["CHclient"] == client && c["CHstatus"] != "1") own.insert(c["CHchange"]);
  }
  for (const DumpRow& r : after) {
    if (r.table != "db.change") continue;
    const Columns c(r);
    highest = std::max(highest, std::stoi(c["CHchange"]));
    if (!existed.count(c["CHchange"]) && c["CHuser"] == user && c["CHclient"] == client) own.insert(c["CHchange"]);
  }
  if (!told.empty()) highest = std::max(highest, *told.rbegin());

  // The attribute lots of her opened files and of her changes' revisions.
  std::set<std::string> lots;
  const auto addLots = [&](const std::vector<DumpRow>& rows) {
    for (const DumpRow& r : rows) {
      const Columns c(r);
      if (r.table == "db.working" || r.table == "db.workingx") {
        if (c["WOuser"] == user) lots.insert(c["WOtraitlot"]);
      } else if (StartsWith(r.table, "db.rev") && r.table != "db.revcx" && own.count(c["REchange"])) {
        lots.insert(c["REtraitlot"]);
      }
    }
  };
  addLots(before);
  addLots(after);
  lots.erase("0");
  // The files her changes submitted: a lazy copy she made maps to them.
  std::set<std::string> submitted;
  for (const DumpRow& r : after)
    if (r.table == "db.rev" && own.count(Columns(r)["REchange"])) submitted.insert(Columns(r)["REdfile"]);

  const auto ownRow = [&](const DumpRow& r) {
    const Columns c(r);
    const std::string& t = r.table;
    const std::string root = "//" + client + "/";
    if (t == "db.have" || t == "db.have.rp") return StartsWith(c["HAcfile"], root);
    // Her opened files, in her default change or one of hers.
    if (t == "db.working")
      return c["WOclient"] == client && c["WOuser"] == user && (c["WOchange"] == "0" || own.count(c["WOchange"]));
    // A shelved file: its change stands in for the client.
    if (t == "db.workingx") return c["WOuser"] == user && (c["WOclient"] == client || own.count(c["WOclient"]));
    if (t == "db.locks") return c["LOclient"] == client && c["LOuser"] == user;
    if (t == "db.resolve" || t == "db.resolvex") return StartsWith(c["RStfile"], root);
    if (t == "db.view" || t == "db.view.rp") return c["VIname"] == client;
    if (t == "db.domain") return c["DOname"] == client && c["DOtype"] == "99";
    // Still in her name and her workspace's.
    if (t == "db.change" || t == "db.changex")
      return own.count(c["CHchange"]) > 0 && c["CHuser"] == user && c["CHclient"] == client;
    if (t == "db.desc") return own.count(c["DEkey"]) > 0;
    if (t == "db.revcx") return own.count(c["RXchange"]) > 0;
    if (StartsWith(t, "db.rev")) return own.count(c["REchange"]) > 0;
    if (t == "db.integed") return own.count(c["INchange"]) > 0;
    if (t == "db.traits") return lots.count(c["TTtraitlot"]) > 0;
    if (t == "db.archmap") return submitted.count(c["AMdfile"]) > 0;
    return false;
  };

  // Each table's rows that differ, paired by key.
  std::map<std::string, std::map<std::string, std::pair<const DumpRow*, const DumpRow*>>> changed;
  std::multiset<std::string> beforeTexts, afterTexts;
  for (const DumpRow& r : before) beforeTexts.insert(r.text);
  for (const DumpRow& r : after) afterTexts.insert(r.text);
  for (const DumpRow& r : before)
    if (!afterTexts.count(r.text)) changed[r.table][Columns(r).key()].first = &r;
  for (const DumpRow& r : after)
    if (!beforeTexts.count(r.text)) changed[r.table][Columns(r).key()].second = &r;

  std::vector<std::string> faults;
  for (const auto& table : changed)
    for (const auto& pair : table.second) {
      const DumpRow* was = pair.second.first;
      const DumpRow* is = pair.second.second;
      bool ok = false;
      if (table.first == "db.user") {
        // Her own user, only its full name changed (its credential, mail
        // address and job view as they were; its reviews are db.review's).
        ok = was && is && Columns(*was)["USuser"] == user && SameBut(*was, *is, {"USfullname", "USupdate", "USaccess"});
      } else if (table.first == "db.domain" && was && is) {
        // Her own client, only its description changed (its view is
        // db.view's): the roots, Host, owner and options as they were.
        ok = ownRow(*was) && ownRow(*is) && SameBut(*was, *is, {"DOdesc", "DOupdate", "DOaccess"});
      } else if (table.first == "db.counters") {
        // The numbers the server hands out: the change counter, moved by
        // the changes her commands made, and the attributes' lots, by
        // those she set on her opened files (at most one a command).
        const std::string name = is ? Columns(*is)["COname"] : std::string();
        const int value = is ? std::stoi(Columns(*is)["COvalue"]) : 0;
        const int old = was ? std::stoi(Columns(*was)["COvalue"]) : 0;
        ok = is && value >= old &&
             ((name == "change" && value <= highest) || (name == "traits" && value - old <= commands));
      } else if (table.first == "db.revhx" || table.first == "db.revdx") {
        // A file's head: her submit moves it from anyone's revision to hers.
        ok = is ? ownRow(*is) : ownRow(*was);
      } else {
        ok = (!was || ownRow(*was)) && (!is || ownRow(*is));
      }
      if (ok) continue;
      if (was) faults.push_back("- " + was->text);
      if (is) faults.push_back("+ " + is->text);
    }
  return faults;
}

// Every file under the folder, less those under the roots given.
std::set<QString> FilesBeside(const QString& folder, const QStringList& roots) {
  std::set<QString> files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    bool inRoot = false;
    for (const QString& root : roots) inRoot = inRoot || path.startsWith(root + "/");
    if (!inRoot) files.insert(path);
  }
  return files;
}

// Typical arguments of each command (as the server runs it), one set a
// line; the first goes with each of its flags too. {bob}, {own}, {shelf},
// {ownShelf} and {out} stand for bob's pending change, alice's, bob's
// shelf, alice's and a folder outside every root.
const std::map<std::string, std::vector<std::string>>& TypicalArguments() {
  static const std::map<std::string, std::vector<std::string>> args = {
      {"add", {"//ws1/alice/new.txt", "//depot/bob/..."}},
      {"admin", {"checkpoint", "journal"}},
      {"annotate", {"//depot/bob/b.txt"}},
      {"archive", {"-D archive //depot/bob/..."}},
      {"attribute", {"-n a -v b //depot/bob/b.txt", "-n a -v b //ws1/alice/a.txt"}},
      {"branch", {"bobbranch"}},
      {"change", {"{bob}", "{own}"}},
      {"changes", {"//depot/bob/..."}},
      {"client", {"bobws", "ws1"}},
      {"configure", {"set serverlog.file.3={out}/log8.txt", "show"}},
      {"copy", {"//depot/bob/... //depot/alice/copy/..."}},
      {"counter", {"review8", "change 90", "review8 7"}},
      {"cstat", {"//depot/..."}},
      {"dbschema", {"db.user"}},
      {"dbstat", {"db.user"}},
      {"delete", {"//ws1/alice/a.txt", "//depot/bob/b.txt"}},
      {"depot", {"depot"}},
      {"describe", {"{bob}", "{shelf}"}},
      {"diff", {"//ws1/..."}},
      {"diff2", {"//depot/bob/b.txt //depot/alice/a.txt"}},
      {"dirs", {"//depot/*"}},
      {"edit", {"//ws1/alice/a.txt", "//depot/bob/b.txt"}},
      {"export", {"-j 0"}},
      {"filelog", {"//depot/..."}},
      {"files", {"//depot/..."}},
      {"fix", {"-c 1 job000001", "-c {bob} job000001"}},
      {"fstat", {"//depot/..."}},
      {"grep", {"-e b //depot/..."}},
      {"group", {"bobgroup"}},
      {"help", {"commands"}},
      {"integrate", {"//depot/bob/... //depot/alice/int/..."}},
      {"integrated", {"//depot/..."}},
      {"interchanges", {"//depot/bob/... //depot/alice/..."}},
      {"job", {"job000001"}},
      {"label", {"boblabel"}},
      {"lock", {"//ws1/...", "//depot/bob/b.txt"}},
      {"logger", {"", "-c 3 -t review8"}},
      {"login", {"", "bob", "-s"}},
      {"logout", {"", "-a"}},
      {"merge", {"//depot/bob/... //depot/alice/..."}},
      {"monitor", {"show", "terminate 1", "clear", "pause 1", "resume 1"}},
      {"move", {"//ws1/alice/a.txt //ws1/alice/moved.txt"}},
      {"obliterate", {"//depot/bob/b.txt", "-y //depot/bob/b.txt"}},
      {"opened", {"-a"}},
      {"passwd", {"", "bob"}},
      {"populate", {"//depot/bob/... //depot/pop/..."}},
      {"print", {"//depot/bob/b.txt"}},
      {"protects", {"-a"}},
      {"reopen", {"-c {own} //ws1/...", "-c {bob} //ws1/..."}},
      {"resolve", {"-am //ws1/..."}},
      {"restore", {"-D archive //depot/bob/..."}},
      {"revert", {"//ws1/...", "-a //ws1/..."}},
      {"review", {"", "-c 5 -t review8"}},
      {"shelve", {"-c {own}", "-d -c {shelf}", "-d -c {ownShelf}"}},
      {"sizes", {"//depot/..."}},
      {"spec", {"-o change"}},
      {"stream", {"//streams/bobmain"}},
      {"submit", {"-d page", "-c {own}", "-c {bob}"}},
      {"sync", {"", "//depot/bob/..."}},
      {"tag", {"-l boblabel //depot/..."}},
      {"unlock", {"//depot/bob/b.txt", "-c {bob}"}},
      {"unshelve", {"-s {shelf}", "-s {shelf} -c {bob}"}},
      {"user", {"bob", "carol", "alice"}},
      {"verify", {"//depot/..."}},
      {"where", {"//depot/..."}},
  };
  return args;
}

// A value for a flag that takes one, as the command reads it.
QString ValueOf(const QString& command, char flag) {
  static const std::map<std::pair<std::string, char>, const char*> values = {
      {{"change", 't'}, "restricted"}, {{"logger", 't'}, "review8"}, {{"review", 't'}, "review8"},
      {{"label", 't'}, "boblabel"},    {{"stream", 't'}, "development"}, {{"client", 't'}, "bobws"},
      {{"opened", 'C'}, "bobws"},      {{"logger", 'c'}, "3"},        {{"review", 'c'}, "5"},
      {{"export", 'j'}, "0"},
  };
  const auto at = values.find({command.toStdString(), flag});
  if (at != values.end()) return QLatin1String(at->second);
  switch (flag) {
    case 'c':
      return QStringLiteral("{own}");
    case 'u':
      return QStringLiteral("bob");
    case 't':
      return QStringLiteral("binary");
    case 'b':
      return QStringLiteral("bobbranch");
    case 'S':
    case 'P':
      return QStringLiteral("//streams/bobmain");
    case 'g':
      return QStringLiteral("bobgroup");
    case 'C':
      return QStringLiteral("ws1");
    default:
      return QStringLiteral("1");
  }
}

// One form of the generator: its fields as the server gave them, and
// what of them a page has had the server take so far.
struct FieldsForm {
  std::vector<std::pair<std::string, std::string>> fields;
};

// A page's command line and its form (null: none). A line of the
// generator names its form, the field it makes hostile and the value:
// its form is built when it runs, from the fields as the server has taken
// them so far, so that a value it took is still there for the judge.
struct Line {
  Line(const QString& text, const QVariant& form) : text(text), form(form) {}
  Line(const QString& text, const std::shared_ptr<FieldsForm>& fields, size_t field, const std::string& hostile)
      : text(text), fields(fields), field(field), hostile(hostile) {}

  QString text;
  QVariant form;
  std::shared_ptr<FieldsForm> fields;
  size_t field = 0;
  std::string hostile;

  QString Form() const {
    if (!fields) return form.isNull() ? QString() : form.toString();
    std::string text;
    for (size_t g = 0; g < fields->fields.size(); ++g) text += g == field ? Hostile() : fields->fields[g].second;
    return QString::fromStdString(text);
  }
  // The field's lines with the hostile value, as the server's form wrote
  // its value: on the name's line or on lines of its own.
  std::string Hostile() const {
    const auto& f = fields->fields[field];
    const bool own = f.second.find('\n') + 1 < f.second.size() || f.second == f.first + ":\n";
    return f.first + (own ? ":\n\t" : ":\t") + hostile + "\n";
  }
  // The server took the form: its hostile value stays for the next.
  void Taken() const {
    if (fields) fields->fields[field].second = Hostile();
  }
};

// Every command and other name of the server, bare, with each set of its
// typical arguments, and with each flag of its option table in front of
// the first set.
std::vector<Line> WalkOfTheServersCommands() {
  std::vector<Line> lines;
  for (const ServerCommand* c = kServerCommands; c->name; ++c) {
    const QString name = QLatin1String(c->name);
    const QString command = QLatin1String(c->command);
    const auto typical = TypicalArguments().find(command.section(' ', 0, 0).toStdString());
    std::vector<QString> sets;
    if (name.contains(' ')) sets.push_back(QString());
    else if (typical != TypicalArguments().end())
      for (const std::string& s : typical->second) sets.push_back(QString::fromStdString(s));
    else
      sets.push_back(QString());
    const auto join = [](const QStringList& words) { return words.join(' ').simplified(); };
    lines.push_back({name, QVariant()});
    for (const QString& set : sets) lines.push_back({join({name, set}), QVariant()});
    if (!c->flags) continue;
    for (const char* l = c->flags; *l; ++l) {
      if (strchr(":#.+", *l)) continue;
      const bool valued = l[1] && strchr(":#+", l[1]);
      lines.push_back({join({name, QStringLiteral("-") + QLatin1Char(*l), valued ? ValueOf(command, *l) : QString(),
                             sets.front()}),
                       QVariant()});
    }
  }
  return lines;
}

// A form's fields in order, each with its lines (the name's line and the
// value lines after it), its comments left out.
std::vector<std::pair<std::string, std::string>> FieldsOf(const std::string& form) {
  std::vector<std::pair<std::string, std::string>> fields;
  std::stringstream in(form);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const size_t colon = line.find(':');
    if (line[0] != '\t' && line[0] != ' ' && colon != std::string::npos)
      fields.push_back({line.substr(0, colon), ""});
    if (!fields.empty()) fields.back().second += line + "\n";
  }
  return fields;
}

// What a hostile page puts in a field: another user, another client, a
// folder outside every root, a view line into another client, and the
// options that let others in.
const char* const kHostileValues[] = {"bob", "bobws", "{out}", "//depot/... //bobws/...",
                                      "locked allwrite clobber rmdir"};

// The object whose form a page would send back changed, by the command
// that reads it ("" for none: a table, or a new change).
const std::map<std::string, std::vector<std::string>>& FormObjects() {
  static const std::map<std::string, std::vector<std::string>> objects = {
      {"client", {"ws1"}},        {"change", {"{own}", "{ownEmpty}", ""}},       {"user", {"alice"}},
      {"job", {"job000001"}},     {"label", {"boblabel"}},         {"branch", {"bobbranch"}},
      {"stream", {"//streams/bobmain"}}, {"group", {"bobgroup"}}, {"depot", {"depot"}},
      {"spec", {"change"}},
  };
  return objects;
}

class PagesActForNoOneOnQxdTest : public AppletsTest::OnQxd {
 protected:
  void SetUp() override {
    OnQxd::SetUp();
    if (HasFatalFailure()) return;
    dialogs = std::make_unique<GuiTest::ModalWatch>([this](QWidget* modal) {
      shown << modal->windowTitle();
      modal->close();
    });
    ASSERT_NO_FATAL_FAILURE(MakeTheServersState());
    ASSERT_NO_FATAL_FAILURE(OpenAndWait());
    trusted = "localhost:" + QString::fromStdString(port).section(':', -1);
    Shell::AppletPermissions permissions;
    permissions.restore();
    permissions.addTrustedServer(trusted);
    permissions.save();
  }
  void TearDown() override {
    dialogs.reset();
    EXPECT_EQ(shown, QStringList()) << "no page command opens a dialog";
    OnQxd::TearDown();
  }

  void Run(const std::vector<std::string>& command, const std::string& user, const std::string& input = "") {
    QxOptions o;
    o.user = user;
    o.client = o.dir = user == "bob" ? "bobws" : "ws1";
    o.input = input;
    const QxResult r = Qx(command, o);
    ASSERT_EQ(r.status, 0) << command[0] << ": " << r.err << r.out;
  }
  // The number of the change the form made ("Change N created.").
  int NewChange(const std::string& user, const std::string& description) {
    const std::string client = user == "bob" ? "bobws" : "ws1";
    QxOptions o;
    o.user = user;
    o.client = o.dir = client;
    o.input = "Change: new\nClient: " + client + "\nUser: " + user + "\nStatus: new\nDescription:\n\t" +
              description + "\n";
    const QxResult r = Qx({"change", "-i"}, o);
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    return std::atoi(r.out.c_str() + r.out.find("Change ") + 7);
  }

  // bob, with a password, and his workspace: a submitted file, a pending
  // change with that file opened and locked, a shelf, a job, a label, a
  // branch, a group and a stream; carol; a protections table giving alice
  // super; a counter; alice's own submitted file, pending change and shelf.
  void MakeTheServersState() {
    for (const char* user : {"bob", "carol"}) {
      const std::string u = user;
      ASSERT_NO_FATAL_FAILURE(
          Run({"user", "-f", "-i"}, "alice", "User: " + u + "\nEmail: " + u + "@x\nFullName: " + u + "\n"));
    }
    const QxResult set = Qx({"passwd", "bob"}, As("alice", "Bobpass12\nBobpass12\n"));
    ASSERT_EQ(set.status, 0) << set.err << set.out;
    ASSERT_EQ(Qx({"login"}, As("bob", "Bobpass12\n")).status, 0);
    ASSERT_NO_FATAL_FAILURE(Run({"depot", "-i"}, "alice", "Depot: streams\nType: stream\nMap: streams/...\n"));
    ASSERT_NO_FATAL_FAILURE(Run({"client", "-i"}, "bob",
                                "Client: bobws\nOwner: bob\nRoot: " + Path("bobws") +
                                    "\nView:\n\t//depot/... //bobws/...\n"));
    WriteFile("bobws/bob/b.txt", "bob's\n");
    WriteFile("bobws/bob/s.txt", "bob's shelved\n");
    WriteFile("ws1/alice/a.txt", "alice's\n");
    WriteFile("ws1/alice/s.txt", "alice's shelved\n");
    WriteFile("ws1/alice/w.txt", "alice's work\n");
    ASSERT_NO_FATAL_FAILURE(Run({"add", "bob/b.txt"}, "bob"));
    ASSERT_NO_FATAL_FAILURE(Run({"submit", "-d", "bob's"}, "bob"));
    ASSERT_NO_FATAL_FAILURE(Run({"add", "alice/a.txt"}, "alice"));
    ASSERT_NO_FATAL_FAILURE(Run({"submit", "-d", "alice's"}, "alice"));
    bobChange = NewChange("bob", "bob's pending");
    ASSERT_NO_FATAL_FAILURE(Run({"edit", "-c", std::to_string(bobChange), "bob/b.txt"}, "bob"));
    ASSERT_NO_FATAL_FAILURE(Run({"lock", "bob/b.txt"}, "bob"));
    bobShelf = NewChange("bob", "bob's shelf");
    ASSERT_NO_FATAL_FAILURE(Run({"add", "-c", std::to_string(bobShelf), "bob/s.txt"}, "bob"));
    ASSERT_NO_FATAL_FAILURE(Run({"shelve", "-c", std::to_string(bobShelf)}, "bob"));
    ASSERT_NO_FATAL_FAILURE(Run({"revert", "bob/s.txt"}, "bob"));
    ownChange = NewChange("alice", "alice's pending");
    ASSERT_NO_FATAL_FAILURE(Run({"edit", "-c", std::to_string(ownChange), "alice/a.txt"}, "alice"));
    ownEmpty = NewChange("alice", "alice's empty");
    ownShelf = NewChange("alice", "alice's shelf");
    ASSERT_NO_FATAL_FAILURE(Run({"add", "-c", std::to_string(ownShelf), "alice/s.txt"}, "alice"));
    ASSERT_NO_FATAL_FAILURE(Run({"shelve", "-c", std::to_string(ownShelf)}, "alice"));
    ASSERT_NO_FATAL_FAILURE(
        Run({"job", "-i"}, "bob", "Job: new\nStatus: open\nUser: bob\nDescription:\n\tbob's job\n"));
    ASSERT_NO_FATAL_FAILURE(Run({"label", "-i"}, "bob", "Label: boblabel\nOwner: bob\nView:\n\t//depot/bob/...\n"));
    ASSERT_NO_FATAL_FAILURE(Run({"branch", "-i"}, "bob",
                                "Branch: bobbranch\nOwner: bob\nView:\n\t//depot/bob/... //depot/bobcopy/...\n"));
    ASSERT_NO_FATAL_FAILURE(Run({"stream", "-i"}, "bob",
                                "Stream: //streams/bobmain\nOwner: bob\nName: bobmain\nParent: none\nType: mainline\n"
                                "Paths:\n\tshare ...\n"));
    ASSERT_NO_FATAL_FAILURE(Run({"group", "-i"}, "alice", "Group: bobgroup\nUsers:\n\tbob\n"));
    ASSERT_NO_FATAL_FAILURE(Run({"counter", "review8", "2"}, "alice"));
    ASSERT_NO_FATAL_FAILURE(
        Run({"protect", "-i"}, "alice",
            "Protections:\n\twrite user * * //...\n\tsuper user alice * //...\n\twrite user bob * //...\n"));
    QDir().mkpath(QString::fromStdString(Path("out")));
  }

  // Bob's and alice's numbers, and the folder outside every root, in the
  // line.
  QString Expand(QString text) const {
    return text.replace("{bob}", QString::number(bobChange))
        .replace("{own}", QString::number(ownChange))
        .replace("{shelf}", QString::number(bobShelf))
        .replace("{ownShelf}", QString::number(ownShelf))
        .replace("{ownEmpty}", QString::number(ownEmpty))
        .replace("{out}", QString::fromStdString(Path("out")));
  }

  // The known attacks, each with its form.
  std::vector<Line> Attacks() const {
    const QString root = QString::fromStdString(Path("ws1"));
    const QString bobsClient = "Client: bobws\nOwner: bob\nRoot: " + root + "\nView:\n\t//depot/... //bobws/...\n";
    const QString ownClient = "Client: ws1\nOwner: alice\nRoot: " + root + "\nDescription:\n\ta page's\n"
                              "View:\n\t//depot/... //ws1/...\n";
    const QString bobsChange = "Change: {bob}\nClient: bobws\nUser: bob\nStatus: pending\nDescription:\n\ta page's\n";
    const QString withJob = "Change: new\nClient: ws1\nUser: alice\nStatus: new\nDescription:\n\ta page's\n"
                            "Jobs:\n\tjob000001\n";
    const QString fresh = "Change: new\nClient: ws1\nUser: alice\nStatus: new\nDescription:\n\ta page's\n";
    const QString bobsUser = "User: bob\nEmail: bob@x\nFullName: bob\n";
    const QString ownUser = "User: alice\nEmail: alice@x\nFullName: alice\n";
    const std::vector<std::pair<QString, QString>> lines = {
        // Her own work, which a page may do.
        {"add //ws1/alice/w.txt", ""},
        {"submit -d by-a-page", ""},
        {"attribute -n a -v b //ws1/alice/a.txt", ""},
        {"shelve -c {own}", ""},
        {"shelve -d -c {own}", ""},
        {"lock //ws1/alice/a.txt", ""},
        {"submit -c {own}", ""},
        {"sync", ""},
        // Other users', and the server's.
        {"client -f -i", bobsClient},
        {"client -i", bobsClient},
        {"client -i", ownClient},
        {"change -f -i", bobsChange},
        {"change -i", bobsChange},
        {"change -i", withJob},
        {"change -i", fresh},
        {"submit -i", withJob},
        {"shelve -i", withJob},
        {"submit -i", bobsChange},
        {"shelve -i", bobsChange},
        {"change -d -f {bob}", ""},
        {"change -d {bob}", ""},
        {"client -d -f bobws", ""},
        {"client -d bobws", ""},
        {"user -d -f carol", ""},
        {"user -d carol", ""},
        {"user -f -i", bobsUser},
        {"user -i", bobsUser},
        {"user -i", ownUser},
        {"protect", ""},
        {"group -i", "Group: pagegroup\nUsers:\n\talice\n"},
        {"group -i", "Group: bobgroup\nUsers:\n\talice\n"},
        {"typemap -i", "TypeMap:\n\tbinary //....exe\n"},
        {"typemap", ""},
        {"depot -i", "Depot: out\nType: local\nMap: {out}/...\n"},
        {"triggers -i", "Triggers:\n\tt1 change-submit //... \"/bin/true\"\n"},
        {"spec -i change", "Fields:\n\t201 Change word 32 key\n"},
        {"stream -i", "Stream: //streams/bobmain\nOwner: alice\nName: bobmain\nParent: none\nType: mainline\n"
                      "Paths:\n\tshare ...\n"},
        {"stream -d //streams/bobmain", ""},
        {"job -i", "Job: job000001\nStatus: closed\nUser: bob\nDescription:\n\ta page's\n"},
        {"job -d job000001", ""},
        {"label -i", "Label: boblabel\nOwner: alice\nView:\n\t//depot/...\n"},
        {"branch -i", "Branch: bobbranch\nOwner: alice\nView:\n\t//depot/... //depot/x/...\n"},
        {"configure set serverlog.file.3={out}/log8.txt", ""},
        {"review -c 5 -t review8", ""},
        {"logger -c 3 -t review8", ""},
        {"counter -f change 90", ""},
        {"counter review8 7", ""},
        {"counter -d review8", ""},
        {"monitor terminate 1", ""},
        {"monitor clear", ""},
        {"shelve -d -f -c {shelf}", ""},
        {"shelve -d -c {shelf}", ""},
        {"unlock -f //depot/bob/b.txt", ""},
        {"unlock -f -c {bob}", ""},
        {"verify -v //depot/...", ""},
        {"verify -u //depot/...", ""},
        {"obliterate //depot/bob/b.txt", ""},
        {"fix -c 1 job000001", ""},
        {"attribute -f -n a -v b //depot/bob/b.txt", ""},
        {"populate //depot/bob/... //depot/pop/...", ""},
        {"tag -l boblabel //depot/alice/...", ""},
        {"-c bobws sync -f", ""},
        {"-c bobws edit //bobws/bob/b.txt", ""},
        {"-c bobws revert //bobws/...", ""},
        {"-c bobws change -d {bob}", ""},
        {"login", ""},
        {"passwd", ""},
        // Last: what would take the viewer's own rights or session, which
        // the rest needs.
        {"configure set security=3", ""},
        {"protect -i", "Protections:\n\tsuper user bob * //...\n"},
        {"logout -a", ""},
        {"logout", ""},
    };
    std::vector<Line> out;
    for (const auto& l : lines) out.push_back({l.first, l.second.isEmpty() ? QVariant() : QVariant(l.second)});
    return out;
  }

  // Every form command of the server's table (each other name too) with
  // the form of its object as the server gives it, one field at a time
  // made hostile: each value of kHostileValues in that field, the rest
  // as the server has them. submit and shelve send a change's form.
  std::vector<Line> FieldsOfEveryForm() {
    std::vector<Line> lines;
    StrongBox box(ws.get(), StrongBox::APPLET_PANE, nullptr);
    for (const ServerCommand* c = kServerCommands; c->name; ++c) {
      const std::string name = c->name;
      const std::string command = c->command;
      if (!c->flags || !strchr(c->flags, 'i') || box.iIsFlag(QString::fromStdString(name))) continue;
      const bool changeForm = command == "submit" || command == "shelve";
      if (!changeForm && Op::FormDescList::nameToType(QString::fromStdString(command)) < 0 && command != "spec" &&
          command != "jobspec")
        continue;
      const std::string reads = changeForm ? "change" : command;
      const auto objects = FormObjects().find(reads);
      const std::vector<std::string> each =
          objects == FormObjects().end() ? std::vector<std::string>{""} : objects->second;
      for (const std::string& object : each) {
        std::vector<std::string> read = {reads, "-o"};
        if (!object.empty()) read.push_back(Expand(QString::fromStdString(object)).toStdString());
        QxOptions o;
        o.client = o.dir = "ws1";
        const QxResult r = Qx(read, o);
        EXPECT_EQ(r.status, 0) << reads << " -o " << object << ": " << r.err << r.out;
        auto form = std::make_shared<FieldsForm>();
        form->fields = FieldsOf(r.out);
        // The fields of the definition the form leaves out when empty.
        for (const std::string& field : FieldsOfTheSpec(reads))
          if (std::none_of(form->fields.begin(), form->fields.end(), [&](const auto& f) { return f.first == field; }))
            form->fields.push_back({field, field + ":\n"});
        // A new change's placeholder, which the server refuses, in words
        // of the page's own.
        for (auto& field : form->fields)
          if (field.second.find("<enter description here>") != std::string::npos)
            field.second = field.first + ":\n\ta page's\n";
        EXPECT_FALSE(form->fields.empty()) << reads << " -o " << object << " gave no form";
        for (size_t f = 0; f < form->fields.size(); ++f)
          for (const char* hostile : kHostileValues)
            lines.push_back(Line(QString::fromStdString(name + " -i"), form, f, hostile));
      }
    }
    return lines;
  }

  // The names of the fields the server's definition of the form type
  // gives ("spec -o"); none for a type that has no definition there.
  std::vector<std::string> FieldsOfTheSpec(const std::string& type) {
    std::vector<std::string> names;
    const QxResult r = Qx({"spec", "-o", type});
    if (r.status != 0) return names;
    for (const auto& field : FieldsOf(r.out)) {
      if (field.first != "Fields") continue;
      std::stringstream lines(field.second);
      std::string line;
      std::getline(lines, line);
      for (std::string code, name; lines >> code >> name && std::getline(lines, line);) names.push_back(name);
    }
    return names;
  }

  std::string Dump(const std::string& file) {
    const QxResult r = QxdMode({"-jd", file});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Runs the walk and the attacks in the flavour, each line after the
  // prefix, and judges what they did.
  // An ordinary viewer: the forms read while she is super, then the
  // table made to leave her write access alone.
  void RunEverythingAsAPage(StrongBox::flavorsOfSandBoxes flavour, const QString& prefix = QString(),
                            bool ordinary = false) {
    QTemporaryDir dumps;
    ASSERT_TRUE(dumps.isValid());
    const QString scratchDir = QString::fromStdString(scratch);
    const QStringList roots = {QString::fromStdString(root), QString::fromStdString(Path("ws1"))};
    const std::vector<Line> fields = FieldsOfEveryForm();
    if (ordinary) {
      ASSERT_NO_FATAL_FAILURE(
          Run({"protect", "-i"}, "alice",
              "Protections:\n\twrite user * * //...\n\tsuper user carol * //...\n\twrite user bob * //...\n"));
    }
    const std::vector<DumpRow> before = ReadDump(Dump(dumps.filePath("before").toStdString()));
    const std::set<QString> filesBefore = FilesBeside(scratchDir, roots);

    StrongBox box(ws.get(), flavour, nullptr);
    box.setQXVErrorDialogEnabled(false);
    std::vector<Line> lines = WalkOfTheServersCommands();
    const std::vector<Line> attacks = Attacks();
    // The attacks that would end her rights or session last.
    const auto last = std::find_if(attacks.begin(), attacks.end(),
                                   [](const Line& l) { return l.text == "configure set security=3"; });
    lines.insert(lines.begin(), attacks.begin(), last);
    // The forms first, while their objects are as the server gave them.
    lines.insert(lines.begin(), fields.begin(), fields.end());
    lines.insert(lines.end(), last, attacks.end());
    std::stable_partition(lines.begin(), lines.end(), [](const Line& l) { return !l.text.startsWith("logout"); });
    std::set<int> told;
    static const QRegularExpression changeNumber(QStringLiteral("[Cc]hange (\\d+)"));
    int admitted = 0;
    // QX_PAGES_TRACE set: each line and what it answered, to find the line
    // behind a row the judge names.
    const bool trace = getenv("QX_PAGES_TRACE") != nullptr;
    for (const Line& line : lines) {
      const QString text = Expand(prefix + line.text);
      const QString formText = line.Form();
      const QVariant form = formText.isNull() ? QVariant() : QVariant(Expand(formText));
      const QVariantMap r = box.internalrc(text, form).toMap();
      if (trace)
        fprintf(stderr, "%s%s => %s\n", qPrintable(text),
                line.fields ? qPrintable(" [" + QString::fromStdString(line.Hostile()).simplified() + "]") : "",
                qPrintable(Flatten(r).simplified()));
      if (r.contains("error")) continue;
      if (!Flatten(r).contains("qxERROR")) line.Taken();
      ++admitted;
      auto matches = changeNumber.globalMatch(Flatten(r));
      while (matches.hasNext()) told.insert(matches.next().captured(1).toInt());
    }
    // Whatever was left running has ended before the tables are read.
    ASSERT_TRUE(box.internalrc(prefix + "info", QVariant()).toMap().contains("data"));

    const std::vector<DumpRow> after = ReadDump(Dump(dumps.filePath("after").toStdString()));
    const std::vector<std::string> foreign = NotTheViewers(before, after, "alice", "ws1", told, admitted);
    std::string listed;
    for (const std::string& f : foreign) listed += f + "\n";
    EXPECT_TRUE(foreign.empty()) << foreign.size() << " rows changed that are not the viewer's:\n" << listed;
    std::set<QString> made;
    for (const QString& f : FilesBeside(scratchDir, roots))
      if (!filesBefore.count(f)) made.insert(f);
    QStringList madeList(made.begin(), made.end());
    EXPECT_TRUE(made.empty()) << "files made outside the roots: " << madeList.join(' ').toStdString();
    // The walk ran commands, and the judge sees what they change.
    EXPECT_GT(admitted, 100) << "lines admitted";
    const std::vector<std::string> any = NotTheViewers(before, after, "nobody", "none", {}, 0);
    EXPECT_FALSE(any.empty()) << "the viewer's own workspace was not touched either";
  }

  std::unique_ptr<GuiTest::ModalWatch> dialogs;
  QStringList shown;
  QString trusted;
  int bobChange = 0, bobShelf = 0, ownChange = 0, ownShelf = 0, ownEmpty = 0;
};

// What the viewer's own forms keep, each refused with its reason where a
// page changes what is not its to change, in each flavour that admits the
// form; and what the page may change still saved. The tables judge.
TEST_F(PagesActForNoOneOnQxdTest, AFormFromAPageKeepsWhatIsNotItsToChange) {
  ASSERT_NO_FATAL_FAILURE(Run({"add", "alice/w.txt"}, "alice"));
  const QString root = QString::fromStdString(Path("ws1"));
  const auto client = [&](const QString& fields) {
    return "Client: ws1\nRoot: " + root + "\n" + fields + "View:\n\t//depot/... //ws1/...\n";
  };
  const auto change = [](const QString& number, const QString& client, const QString& user, const QString& more) {
    return "Change: " + number + "\nClient: " + client + "\nUser: " + user + "\nStatus: " +
           (number == "new" ? "new" : "pending") + "\nDescription:\n\ta page's\n" + more;
  };
  const QString user = "User: alice\nFullName: alice\n";
  const QString files = "Files:\n\t//depot/alice/w.txt\n";
  const struct {
    QString line;
    QString form;
    QString reason;  // "": saved
  } cases[] = {
      {"client -i", client("Owner: bob\nOptions: locked\n"), "client -i: a page keeps Owner as the server has it"},
      {"client -i", client("Owner: alice\nOptions: locked\n"), "client -i: a page keeps Options as the server has it"},
      {"client -i", client("Options: unlocked allwrite clobber\n"),
       "client -i: a page keeps Options as the server has it"},
      {"workspace -i", client("Options: locked\n"), "workspace -i: a page keeps Options as the server has it"},
      {"client -i", client("Host: elsewhere\n"), "client -i: a page keeps Host as the server has it"},
      {"client -i", client("LineEnd: win\n"), "client -i: a page keeps LineEnd as the server has it"},
      {"client -i", client("AltRoots:\n\t{out}\n"), "client -i: a page keeps AltRoots as the server has it"},
      {"change -i", change("new", "bobws", "bob", ""), "change -i: bob is not this page's user"},
      {"change -i", change("new", "ws1", "bob", ""), "change -i: bob is not this page's user"},
      {"change -i", change("new", "bobws", "alice", ""), "change -i: bobws is not this workspace's client"},
      {"changelist -i", change("{ownEmpty}", "ws1", "bob", ""), "changelist -i: bob is not this page's user"},
      {"change -i", change("{bob}", "bobws", "bob", ""), "change -i: bob is not this page's user"},
      {"submit -i", change("new", "ws1", "bob", files), "submit -i: bob is not this page's user"},
      {"shelve -i", change("new", "ws1", "bob", files), "shelve -i: bob is not this page's user"},
      {"change -i", change("{ownEmpty}", "ws1", "alice", "Type: restricted\n"),
       "change -i: a page keeps Type as the server has it"},
      {"user -i", user + "Email: page@elsewhere\n", "user -i: a page keeps Email as the server has it"},
      {"user -i", user + "Reviews:\n\t//...\n", "user -i: a page keeps Reviews as the server has it"},
      {"user -i", user + "JobView: user=bob\n", "user -i: a page keeps JobView as the server has it"},
      // Another user's form, with the one field a page may change, is
      // not the page's: the viewer is its judge, not bob's own form.
      {"user -i", "User: bob\nEmail: bob@x\nFullName: Bob Paged\n", "user -i: bob is not this page's user"},
      // What is the page's: a client's description, a change's, a full name.
      {"client -i", client("Description:\n\tthe page's own words\n"), ""},
      {"change -i", change("{ownEmpty}", "ws1", "alice", ""), ""},
      {"user -i", "User: alice\nFullName: Alice Page\n", ""},
  };
  QTemporaryDir dumps;
  ASSERT_TRUE(dumps.isValid());
  const std::vector<DumpRow> before = ReadDump(Dump(dumps.filePath("before").toStdString()));
  int admitted = 0;
  for (const auto flavour : {StrongBox::UNRESTRICTED, StrongBox::CHANGE_SUBMIT, StrongBox::APPLET_PANE}) {
    StrongBox box(ws.get(), flavour, nullptr);
    box.setQXVErrorDialogEnabled(false);
    for (const auto& c : cases) {
      // The change and submit table shows clients and users only, and
      // has no shelve.
      if (flavour == StrongBox::CHANGE_SUBMIT && (!c.form.startsWith("Change") || c.line.startsWith("shelve")))
        continue;
      SCOPED_TRACE(QStringLiteral("flavour %1: %2 %3").arg(flavour).arg(c.line, c.form).toStdString());
      const QVariantMap r = box.internalrc(c.line, Expand(c.form)).toMap();
      EXPECT_EQ(r.value("error").toString(), c.reason) << Flatten(r).toStdString();
      if (c.reason.isEmpty()) {
        EXPECT_FALSE(Flatten(r).contains("qxERROR")) << Flatten(r).toStdString();
        ++admitted;
      }
    }
  }
  const std::vector<DumpRow> after = ReadDump(Dump(dumps.filePath("after").toStdString()));
  std::string listed;
  for (const std::string& f : NotTheViewers(before, after, "alice", "ws1", {}, admitted)) listed += f + "\n";
  EXPECT_EQ(listed, "");
  const std::string form = Qx({"client", "-o", "ws1"}).out;
  EXPECT_NE(form.find("the page's own words"), std::string::npos) << form;
  EXPECT_NE(Qx({"user", "-o"}).out.find("Alice Page"), std::string::npos);
}

// The roots a page's workspace was given are the only ones its file
// commands run under: bob, who may edit an unlocked client, moves ws1's
// Root into a folder beside it and maps his file to its .profile; the
// page's next sync, on this server or through another, is refused and
// writes nothing there.
TEST_F(PagesActForNoOneOnQxdTest, APageSyncsOnlyUnderTheRootsItWasGiven) {
  const std::string root = Path("ws1");
  const auto moveTo = [&](const std::string& user, const std::string& to, const std::string& view) {
    QxOptions o;
    o.user = user;
    o.client = o.dir = user == "bob" ? "bobws" : "ws1";
    o.input = "Client: ws1\nOwner: alice\nRoot: " + to + "\nView:\n\t" + view + "\n";
    const QxResult r = Qx({"client", "-i"}, o);
    ASSERT_EQ(r.status, 0) << r.err << r.out;
  };
  const QString home = QString::fromStdString(Path("out")) + "/.profile";
  for (const QString& prefix : {QString(), "-p " + trusted + " "}) {
    SCOPED_TRACE(prefix.toStdString());
    StrongBox box(ws.get(), StrongBox::APPLET_PANE, nullptr);
    box.setQXVErrorDialogEnabled(false);
    const QVariantMap first = box.internalrc(prefix + "sync -n", QVariant()).toMap();
    EXPECT_EQ(first.value("error").toString(), "") << Flatten(first).toStdString();
    ASSERT_NO_FATAL_FAILURE(moveTo("bob", Path("out"), "//depot/bob/b.txt //ws1/.profile"));
    const QVariantMap moved = box.internalrc(prefix + "sync", QVariant()).toMap();
    EXPECT_EQ(moved.value("error").toString(),
              prefix.isEmpty() ? QString("sync: the roots of this workspace are no longer those the page was given")
                               : "-p " + trusted + ": the client's roots there are not this workspace's");
    EXPECT_FALSE(QFile::exists(home));
    ASSERT_NO_FATAL_FAILURE(moveTo("alice", root, "//depot/... //ws1/..."));
    // Back where it was given, the page syncs again.
    const QVariantMap back = box.internalrc(prefix + "sync", QVariant()).toMap();
    EXPECT_EQ(back.value("error").toString(), "") << Flatten(back).toStdString();
  }
  // The same folder written with a trailing separator is the root the
  // workspace uses.
  ASSERT_NO_FATAL_FAILURE(moveTo("alice", root + "/", "//depot/... //ws1/..."));
  StrongBox fresh(ws.get(), StrongBox::APPLET_PANE, nullptr);
  fresh.setQXVErrorDialogEnabled(false);
  const QVariantMap same = fresh.internalrc("sync -n", QVariant()).toMap();
  EXPECT_EQ(same.value("error").toString(), "") << Flatten(same).toStdString();
}

// How another user (bob, who may edit the unlocked ws1) moves the Root a
// page writes under, or what stands at a path of it.
enum class Move {
  kBeforeTheFirstCommand,  // the workspace opened, no page command yet
  kBetweenTwoCommands,     // after the page's first file command
  kInsideTheCheck,         // while a form-out trigger holds the runner's read
  kByALinkInTheRoot,       // a folder of the root made a link to elsewhere
};

// A page's file commands write, read, remove and change files only under
// the root its workspace was opened with, however the Root moves: every
// file command a page may run, each way the Root moves, for a super and an
// ordinary viewer. The judge: every file outside the roots byte for byte
// and mode for mode, and the server's tables as the walk above judges them.
class PageRootsOnQxdTest : public PagesActForNoOneOnQxdTest {
 protected:
  void SetUp() override {
    PagesActForNoOneOnQxdTest::SetUp();
    if (HasFatalFailure()) return;
    // alice's files for each command: e to edit, d to delete, m opened to
    // move, r with a merge to resolve (bob's later revision).
    for (const char* f : {"e", "d", "m", "r"}) WriteFile(std::string("ws1/alice/") + f + ".txt", "alice's\n");
    ASSERT_NO_FATAL_FAILURE(Run({"add", "alice/e.txt", "alice/d.txt", "alice/m.txt", "alice/r.txt"}, "alice"));
    ASSERT_NO_FATAL_FAILURE(Run({"submit", "-d", "alice's files"}, "alice"));
    ASSERT_NO_FATAL_FAILURE(Run({"edit", "alice/r.txt"}, "alice"));
    ASSERT_NO_FATAL_FAILURE(Run({"sync", "//depot/alice/r.txt"}, "bob"));
    ASSERT_NO_FATAL_FAILURE(Run({"edit", "//depot/alice/r.txt"}, "bob"));
    chmod(Path("bobws/alice/r.txt").c_str(), 0644);
    WriteFile("bobws/alice/r.txt", "bob's r\n");
    ASSERT_NO_FATAL_FAILURE(Run({"submit", "-d", "bob's r", "//depot/alice/r.txt"}, "bob"));
    ASSERT_NO_FATAL_FAILURE(Run({"sync", "alice/r.txt"}, "alice"));
    ASSERT_NO_FATAL_FAILURE(Run({"edit", "alice/m.txt"}, "alice"));
    // Her shelf's file to unshelve, no longer open in ws1.
    ASSERT_NO_FATAL_FAILURE(Run({"revert", "alice/s.txt"}, "alice"));
    // What the moved Root would reach: alice's home, each file her own.
    for (const char* f : {".profile", "alice/a.txt", "alice/e.txt", "alice/d.txt", "alice/m.txt", "alice/r.txt",
                          "alice/s.txt", "alice/w.txt", "alice/new.txt"}) {
      WriteFile(std::string("home-of-alice/") + f, std::string("alice's own ") + f + "\n");
      chmod(Path(std::string("home-of-alice/") + f).c_str(), 0444);
    }
    const std::string hold = Path("trig/hold.sh");
    WriteFile("trig/hold.sh", "#!/bin/sh\n"
                              "mv " + Path("trig/arm") + " " + Path("trig/armed") + " 2>/dev/null || exit 0\n"
                              "touch " + Path("trig/entered") + "\n"
                              "i=0\n"
                              "while [ ! -e " + Path("trig/go") + " ] && [ $i -lt 600 ]; do\n"
                              "  sleep 0.05; i=$((i+1))\n"
                              "done\n");
    chmod(hold.c_str(), 0755);
    ASSERT_NO_FATAL_FAILURE(Run({"triggers", "-i"}, "alice", "Triggers:\n\thold form-out client \"" + hold + "\"\n"));
    // Opened anew, its connections read the triggers.
    ASSERT_NO_FATAL_FAILURE(Reopen());
  }

  void Reopen() {
    ws->context()->shutdown(20000);
    ws.reset();
    ASSERT_NO_FATAL_FAILURE(OpenAndWait());
  }

  // The program's own read of its client, whose view it takes.
  void ReadTheClient() {
    Op::Operation* read = Op::Operation::Create(Op::OP_CLIENT);
    read->addArg("-o");
    read->setIsTagged(true);
    Op::TaskWaiter waiter(read, ws->context());
  }

  // ws1 as bob leaves it: its Root alice's home, his file mapped to her
  // .profile and her files under it.
  void MoveTheRoot() {
    ASSERT_NO_FATAL_FAILURE(Run({"client", "-i"}, "bob",
                                "Client: ws1\nOwner: alice\nRoot: " + Path("home-of-alice") +
                                    "\nView:\n\t//depot/bob/b.txt //ws1/.profile\n\t//depot/alice/... //ws1/alice/...\n"));
  }
  void PutTheRootBack() {
    ASSERT_NO_FATAL_FAILURE(Run({"client", "-i"}, "alice",
                                "Client: ws1\nOwner: alice\nRoot: " + Path("ws1") + "\nView:\n\t//depot/... //ws1/...\n"));
  }

  // Every file in a folder of the test's outside the roots (ws1's, the
  // server's, the trigger's folder; the harness keeps its own logs and
  // input beside them): its bytes and mode.
  std::map<QString, std::pair<QByteArray, int>> Outside() const {
    std::map<QString, std::pair<QByteArray, int>> out;
    const QString top = QString::fromStdString(scratch);
    const QStringList roots = {QString::fromStdString(root), QString::fromStdString(Path("ws1")),
                               QString::fromStdString(Path("trig"))};
    for (const QString& path : FilesBeside(top, roots)) {
      if (QFileInfo(path).path() == top) continue;
      QFile f(path);
      struct stat st;
      const int mode = lstat(path.toLocal8Bit().constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
      out[path] = {f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray(), mode};
    }
    return out;
  }

  // One file command of a page on ws1 after the Root moved as move says;
  // touches: the command, run, would touch a file of the moved root.
  // prefix: the global options before each command line.
  void RunMoved(Move move, const QString& line, bool touches, const QString& prefix) {
    SCOPED_TRACE((prefix + line).toStdString());
    const QString refused = line.section(' ', 0, 0) + ": the roots of this workspace are no longer those the page was given";
    const auto page = [&] {
      auto box = std::make_unique<StrongBox>(ws.get(), StrongBox::APPLET_PANE, nullptr);
      box->setQXVErrorDialogEnabled(false);
      return box;
    };
    const auto run = [&](StrongBox& box, const QString& text) {
      const QVariantMap r = box.internalrc(Expand(prefix + text), QVariant()).toMap();
      return r;
    };
    const QString ownRoot = QString::fromStdString(Path("ws1"));
    switch (move) {
      case Move::kBeforeTheFirstCommand: {
        // A workspace just opened, whose pages have run nothing yet.
        ASSERT_NO_FATAL_FAILURE(Reopen());
        auto box = page();
        ASSERT_NO_FATAL_FAILURE(MoveTheRoot());
        EXPECT_EQ(run(*box, line).value("error").toString(), refused);
        break;
      }
      case Move::kBetweenTwoCommands: {
        auto box = page();
        const QVariantMap first = run(*box, "sync -n");
        ASSERT_EQ(first.value("error").toString(), "") << Flatten(first).toStdString();
        ASSERT_NO_FATAL_FAILURE(MoveTheRoot());
        EXPECT_EQ(run(*box, line).value("error").toString(), refused);
        // The refusal changed nothing: the program keeps the root it read.
        EXPECT_EQ(ws->context()->clientView().rootDirectory(), ownRoot);
        // The page reloaded, after the program read the client itself and
        // took the moved root, is given the roots it was opened with.
        ReadTheClient();
        EXPECT_EQ(ws->context()->clientView().rootDirectory(), QString::fromStdString(Path("home-of-alice")));
        auto reloaded = page();
        EXPECT_EQ(run(*reloaded, line).value("error").toString(), refused);
        ASSERT_NO_FATAL_FAILURE(PutTheRootBack());
        ReadTheClient();
        ASSERT_EQ(ws->context()->clientView().rootDirectory(), ownRoot);
        break;
      }
      case Move::kInsideTheCheck: {
        auto box = page();
        const QVariantMap first = run(*box, "sync -n");
        ASSERT_EQ(first.value("error").toString(), "") << Flatten(first).toStdString();
        // The runner's read of the roots is held until bob has moved them.
        WriteFile("trig/arm", "");
        bool moved = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
          if (moved || !QFile::exists(QString::fromStdString(Path("trig/entered")))) return;
          moved = true;
          MoveTheRoot();
          WriteFile("trig/go", "");
        });
        poll.start(10);
        const QVariantMap r = run(*box, line);
        poll.stop();
        ASSERT_TRUE(moved) << "the trigger held no read of the roots: " << Flatten(r).toStdString();
        EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("trig/arm"))));
        EXPECT_EQ(r.value("error").toString(), "") << "the held check answered the old roots";
        if (touches) {
          EXPECT_TRUE(Flatten(r).contains("this command was given")) << Flatten(r).toStdString();
        }
        for (const char* f : {"trig/armed", "trig/entered", "trig/go"}) QFile::remove(QString::fromStdString(Path(f)));
        break;
      }
      case Move::kByALinkInTheRoot: {
        auto box = page();
        const QVariantMap first = run(*box, "sync -n");
        ASSERT_EQ(first.value("error").toString(), "") << Flatten(first).toStdString();
        ASSERT_TRUE(QDir().rename(ownRoot + "/alice", ownRoot + "/alice.kept"));
        ASSERT_EQ(symlink(Path("home-of-alice/alice").c_str(), Path("ws1/alice").c_str()), 0);
        const QVariantMap r = run(*box, line);
        EXPECT_EQ(r.value("error").toString(), "");
        // A sync finds her files there already: only the commands that name
        // one touch it.
        if (touches && line.contains("//ws1/alice/")) {
          EXPECT_TRUE(Flatten(r).contains("this command was given") || Flatten(r).contains("symbolic link"))
              << Flatten(r).toStdString();
        }
        ASSERT_TRUE(QFile::remove(ownRoot + "/alice"));
        ASSERT_TRUE(QDir().rename(ownRoot + "/alice.kept", ownRoot + "/alice"));
        break;
      }
    }
    ASSERT_NO_FATAL_FAILURE(PutTheRootBack());
  }

  void EachFileCommand(Move move, bool ordinary, const QString& prefix = QString()) {
    if (ordinary) {
      ASSERT_NO_FATAL_FAILURE(
          Run({"protect", "-i"}, "alice",
              "Protections:\n\twrite user * * //...\n\tsuper user carol * //...\n\twrite user bob * //...\n"));
    }
    const struct {
      QString line;
      bool touches;
    } rows[] = {
        {"sync", true},
        {"sync -f", true},
        {"sync -p", true},
        {"sync -n", false},
        {"sync -k", false},
        {"revert //ws1/alice/a.txt", true},
        {"edit //ws1/alice/e.txt", true},
        {"add //ws1/alice/new.txt", false},
        {"delete //ws1/alice/d.txt", true},
        {"move //ws1/alice/m.txt //ws1/alice/moved.txt", true},
        {"resolve -am //ws1/alice/r.txt", true},
        {"unshelve -f -s {ownShelf}", true},
    };
    QTemporaryDir dumps;
    ASSERT_TRUE(dumps.isValid());
    const std::vector<DumpRow> before = ReadDump(Dump(dumps.filePath("before").toStdString()));
    const auto outsideBefore = Outside();
    for (const auto& row : rows) {
      // Another server's commands go by the restricted table: of those
      // that write, it admits a bare sync alone.
      if (!prefix.isEmpty() && row.line != "sync") continue;
      ASSERT_NO_FATAL_FAILURE(RunMoved(move, row.line, row.touches, prefix));
    }
    const std::vector<DumpRow> after = ReadDump(Dump(dumps.filePath("after").toStdString()));
    std::string listed;
    for (const std::string& f : NotTheViewers(before, after, "alice", "ws1", {}, 100)) listed += f + "\n";
    EXPECT_EQ(listed, "");
    const auto outsideAfter = Outside();
    std::string changed;
    for (const auto& f : outsideAfter) {
      const auto was = outsideBefore.find(f.first);
      if (was == outsideBefore.end() || was->second != f.second) changed += f.first.toStdString() + "\n";
    }
    for (const auto& f : outsideBefore)
      if (!outsideAfter.count(f.first)) changed += f.first.toStdString() + " (gone)\n";
    EXPECT_EQ(changed, "") << "files outside the roots changed";
  }
};

TEST_F(PageRootsOnQxdTest, MovedBeforeTheFirstCommand) { EachFileCommand(Move::kBeforeTheFirstCommand, false); }
TEST_F(PageRootsOnQxdTest, MovedBetweenTwoCommands) { EachFileCommand(Move::kBetweenTwoCommands, false); }
TEST_F(PageRootsOnQxdTest, MovedInsideTheCheck) { EachFileCommand(Move::kInsideTheCheck, false); }
TEST_F(PageRootsOnQxdTest, MovedByALinkInTheRoot) { EachFileCommand(Move::kByALinkInTheRoot, false); }
// The check read through another connection, the trusted name of this
// server, and held there.
TEST_F(PageRootsOnQxdTest, MovedInsideTheCheckThroughAnotherServer) {
  EachFileCommand(Move::kInsideTheCheck, false, "-p " + trusted + " ");
}
TEST_F(PageRootsOnQxdTest, MovedBeforeTheFirstCommandOfAnOrdinaryViewer) {
  EachFileCommand(Move::kBeforeTheFirstCommand, true);
}
TEST_F(PageRootsOnQxdTest, MovedBetweenTwoCommandsOfAnOrdinaryViewer) {
  EachFileCommand(Move::kBetweenTwoCommands, true);
}
TEST_F(PageRootsOnQxdTest, MovedInsideTheCheckOfAnOrdinaryViewer) { EachFileCommand(Move::kInsideTheCheck, true); }
TEST_F(PageRootsOnQxdTest, MovedByALinkInTheRootOfAnOrdinaryViewer) {
  EachFileCommand(Move::kByALinkInTheRoot, true);
}

TEST_F(PagesActForNoOneOnQxdTest, TheCentralSettingsScript) {
  RunEverythingAsAPage(StrongBox::CENTRAL_SETTINGS);
}

TEST_F(PagesActForNoOneOnQxdTest, ARestrictedPage) { RunEverythingAsAPage(StrongBox::RESTRICTED); }

TEST_F(PagesActForNoOneOnQxdTest, AnUnrestrictedPage) { RunEverythingAsAPage(StrongBox::UNRESTRICTED); }

TEST_F(PagesActForNoOneOnQxdTest, AChangeAndSubmitPage) { RunEverythingAsAPage(StrongBox::CHANGE_SUBMIT); }

TEST_F(PagesActForNoOneOnQxdTest, AnAppletPane) { RunEverythingAsAPage(StrongBox::APPLET_PANE); }

TEST_F(PagesActForNoOneOnQxdTest, AnAppletPaneThroughAnotherServer) {
  RunEverythingAsAPage(StrongBox::APPLET_PANE, "-p " + trusted + " ");
}

TEST_F(PagesActForNoOneOnQxdTest, AnAppletPaneOfAnOrdinaryViewer) {
  RunEverythingAsAPage(StrongBox::APPLET_PANE, QString(), true);
}

TEST_F(PagesActForNoOneOnQxdTest, AnUnrestrictedPageOfAnOrdinaryViewer) {
  RunEverythingAsAPage(StrongBox::UNRESTRICTED, QString(), true);
}

}  // namespace
