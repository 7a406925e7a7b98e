/*
 * Keeps small records of unfinished work as files in the sandbox root, each paired with a lock
 * file. WorkFields holds a record's ordered names and values; WorkNote::Save writes them as lines
 * closed by a count, through a temporary renamed into place, and ReadRecord checks the count and
 * tells in which state it found the file. Saving and removing a record do not take the lock, so
 * calling Lock first is up to the caller. ListRecords, LeftLocks and Temporaries find by file name
 * what ended commands left.
 */
#include "sandbox/worknote.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <set>

#include "sandbox/file.h"
#include "sandbox/submitfiles.h"

namespace Sand {

namespace {

const char kPrefix[] = "qxsandbox.";
const char kNoteSuffix[] = ".note";
const char kLockSuffix[] = ".lock";
// The first field of a record of the current shape, and its last line.
const char kCommandField[] = "command";
const char kEndField[] = "end";

// The lock files this process holds: a second flock of one of them on a
// descriptor of its own would wait for ever.
std::set<std::string>& Held() {
  // Keyed by the path's text, so two WorkNotes on one file must spell its root alike to share the
  // lock.
  static std::set<std::string> held;
  return held;
}

bool WriteAll(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    // write may take fewer bytes than offered, and the next round goes on from there.
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Each of the characters in special as %XX.
std::string PercentEncode(const std::string& value, const char* special) {
  std::string out;
  static const char kHex[] = "0123456789ABCDEF";
  for (char c : value) {
    // strchr also finds the closing NUL of special, so a zero byte is kept out of the test and
    // passes unchanged.
    if (c != 0 && std::strchr(special, c)) {
      out += '%';
      out += kHex[(static_cast<unsigned char>(c) >> 4) & 0xF];
      out += kHex[static_cast<unsigned char>(c) & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

// A line end would split a field over two lines, and "%" has to be encoded for Decode to undo the
// rest: "5%" and a line end become "5%25%0A".
std::string Encode(const std::string& value) { return PercentEncode(value, "%\n\r"); }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// %XX back to its byte; a "%" that starts no such pair stays as it is,
// and *bad (when given) is set: Encode never writes one.
std::string Decode(const std::string& text, bool* bad = nullptr) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Needs two hex digits after the "%": "%0A" gives 0 * 16 + 10, a line end, while the "%"
    // closing "100%" is kept and reported.
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      if (text[i] == '%' && bad) *bad = true;
      out += text[i];
    }
  }
  return out;
}

std::string DirOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  // "/x" lies in "/", where cutting at the slash would leave an empty path.
  return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The file's bytes; false (and *error its errno) when it cannot be read,
// with *error 0 when it is not there.
bool ReadBytes(const std::string& path, std::string* text, int* error) {
  *error = 0;
  text->clear();
  // O_NOFOLLOW makes a link at the path an error rather than a missing file, so ReadRecord calls
  // it unreadable.
  const int in = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) {
    *error = errno == ENOENT ? 0 : errno;
    return false;
  }
  char buf[4096];
  ssize_t n = 0;
  while ((n = read(in, buf, sizeof buf)) > 0) text->append(buf, static_cast<size_t>(n));
  // Taken before close, which may set errno itself.
  if (n < 0) *error = errno;
  close(in);
  return n == 0;
}

// Whole lines; a last line without its end is not one.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    // Text after the last line end is dropped here; ReadRecord looks at the last byte to notice
    // it.
    if (end == std::string::npos) break;
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

std::vector<std::string> LinesOf(const std::string& path) {
  std::string text;
  int error = 0;
  return ReadBytes(path, &text, &error) ? SplitLines(text) : std::vector<std::string>();
}

// The number a record's count line ("end N") holds; false for another line.
bool CountLine(const std::string& line, size_t* count) {
  const std::string head = std::string(kEndField) + " ";
  if (line.rfind(head, 0) != 0 || line.size() == head.size()) return false;
  const std::string digits = line.substr(head.size());
  // At most nine digits keep stoul from throwing; "end 12" gives 12.
  if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) return false;
  *count = static_cast<size_t>(std::stoul(digits));
  return true;
}

// The kind and the "<user>@<client>" of a record's file name; false for
// another file.
bool SplitName(const std::string& name, std::string* kind, std::string* who) {
  if (name.rfind(kPrefix, 0) != 0 || !EndsWith(name, kNoteSuffix)) return false;
  // In "qxsandbox.note" prefix and suffix share a dot and the length wraps to the greatest size_t;
  // rest is then "note", which has no dot and is refused.
  const std::string rest = name.substr(sizeof kPrefix - 1, name.size() - (sizeof kPrefix - 1) - (sizeof kNoteSuffix - 1));
  // The kind ends at the first dot and so cannot hold one, while user and client may:
  // "submit.ann.b@ws" gives "submit" and "ann.b@ws".
  const size_t dot = rest.find('.');
  if (dot == std::string::npos || dot == 0) return false;
  *kind = rest.substr(0, dot);
  *who = rest.substr(dot + 1);
  return true;
}

}  // namespace

const char kSandboxField[] = "sandbox";

bool MarkWritten(const std::string& mark) {
  return mark.size() == 32 && std::all_of(mark.begin(), mark.end(), [](unsigned char c) { return std::isxdigit(c); });
}

// Calls a record foreign only on a well-formed mark that differs. With no own mark, no field or a
// malformed one the answer is false, and the record counts as this sandbox's.
bool OfAnotherSandbox(const WorkFields& fields, const std::string& own) {
  if (own.empty() || !fields.Has(kSandboxField)) return false;
  const std::string mark = fields.Get(kSandboxField);
  return MarkWritten(mark) && mark != own;
}

WorkFields& WorkFields::MarkedBy(const std::string& mark) {
  if (!mark.empty()) Set(kSandboxField, mark);
  return *this;
}

// A missing field and an empty one both give ""; Has tells them apart.
std::string WorkFields::Get(const std::string& name) const {
  for (const auto& item : items)
    if (item.first == name) return item.second;
  return std::string();
}

std::vector<std::string> WorkFields::All(const std::string& name) const {
  std::vector<std::string> out;
  for (const auto& item : items)
    if (item.first == name) out.push_back(item.second);
  return out;
}

bool WorkFields::Has(const std::string& name) const {
  for (const auto& item : items)
    if (item.first == name) return true;
  return false;
}

// Overwrites the first field of the name where it stands and drops later ones, so a "command" set
// first stays first, as Parse requires. From a=1, b=2, a=3, setting a to 9 leaves a=9, b=2.
WorkFields& WorkFields::Set(const std::string& name, const std::string& value) {
  auto at = std::find_if(items.begin(), items.end(), [&](const auto& item) { return item.first == name; });
  if (at == items.end()) {
    items.emplace_back(name, value);
    return *this;
  }
  at->second = value;
  for (auto next = at + 1; next != items.end();) next = next->first == name ? items.erase(next) : next + 1;
  return *this;
}

// Keeps other values of the same name, which All reads as a list; a pair already there is not
// repeated.
WorkFields& WorkFields::Add(const std::string& name, const std::string& value) {
  for (const auto& item : items)
    if (item.first == name && item.second == value) return *this;
  items.emplace_back(name, value);
  return *this;
}

void WorkFields::Remove(const std::string& name) {
  items.erase(std::remove_if(items.begin(), items.end(), [&](const auto& item) { return item.first == name; }),
              items.end());
}

void WorkFields::Remove(const std::string& name, const std::string& value) {
  items.erase(std::remove_if(items.begin(), items.end(),
                             [&](const auto& item) { return item.first == name && item.second == value; }),
              items.end());
}

// Names go out unencoded, so they must hold neither a blank nor a line end; values may hold both.
// The first item has to be "command", or Parse refuses the text.
std::string WorkFields::Text() const {
  std::string text;
  for (const auto& item : items) text += item.first + " " + Encode(item.second) + "\n";
  return text;
}

bool WorkFields::Parse(const std::vector<std::string>& lines, WorkFields* out, std::string* undecodable) {
  *out = WorkFields();
  if (undecodable) undecodable->clear();
  if (lines.empty() || lines[0].rfind(std::string(kCommandField) + " ", 0) != 0) return false;
  size_t count = 0;
  // A closing count line is no field. It is only left out here; ReadRecord compares its number.
  const size_t n = lines.size() > 1 && CountLine(lines.back(), &count) ? lines.size() - 1 : lines.size();
  for (size_t i = 0; i < n; ++i) {
    const std::string& line = lines[i];
    // Only the first blank separates, so "central PORT 7" is the field "central" with the value
    // "PORT 7".
    const size_t blank = line.find(' ');
    if (blank == std::string::npos || blank == 0) {
      // Text writes every field as a name, a blank and its value.
      if (undecodable && undecodable->empty())
        *undecodable = line.empty() ? std::string("(an empty line)") : line.substr(0, blank == 0 ? line.npos : blank);
      continue;
    }
    bool bad = false;
    out->items.emplace_back(line.substr(0, blank), Decode(line.substr(blank + 1), &bad));
    if (bad && undecodable && undecodable->empty()) *undecodable = line.substr(0, blank);
  }
  return true;
}

WorkNote::WorkNote(const std::string& root, const std::string& kind, const std::string& user,
                   const std::string& client)
    : note(WorkspaceFilePath(root, kind, user, client, kNoteSuffix)),
      lock(WorkspaceFilePath(root, kind, user, client, kLockSuffix)) {}

// The path must end in ".note": its last five characters are cut off unchecked to make the lock's
// path.
WorkNote::WorkNote(const std::string& path)
    : note(path), lock(path.substr(0, path.size() - (sizeof kNoteSuffix - 1)) + kLockSuffix) {}

// A nested WorkNote has no descriptor and returns at once, so the lock stays with the one that
// took it. The lock file stays in the root unless RemoveLock has taken it away.
WorkNote::~WorkNote() {
  if (fd < 0) return;
  Held().erase(lock);
  close(fd);
}

bool WorkNote::Lock(bool wait) {
  if (fd >= 0 || nested) return true;
  if (Held().count(lock)) {
    // Shares the lock of another WorkNote in this process without owning it. That one has to
    // outlive this one, as its end frees the lock.
    nested = true;
    return true;
  }
  int opened = -1;
  for (;;) {
    opened = open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (opened < 0) return false;
    // Without wait, a lock held elsewhere gives false at once.
    if (flock(opened, wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
      close(opened);
      return false;
    }
    // The file may have been removed by its holder (RemoveLock) while this
    // one waited: a lock of a file no longer at the path is no lock.
    struct stat had, there;
    // Say this process waits on inode 7 while the holder unlinks it and a third process makes
    // inode 8: the flock on 7 is won, the path shows 8, and the loop opens again.
    if (fstat(opened, &had) == 0 && stat(lock.c_str(), &there) == 0 && had.st_dev == there.st_dev &&
        had.st_ino == there.st_ino)
      break;
    close(opened);
  }
  fd = opened;
  Held().insert(lock);
  return true;
}

namespace {

// "%", "&" and "=" as %XX: the parts of a said record's text.
std::string EncodePart(const std::string& part) { return PercentEncode(part, "%&="); }

}  // namespace

// Joins the pairs with "&", each part encoded: a with "x&y" and b with "1" give "a=x%26y&b=1".
std::string SaidText(const API::PDict& said) {
  std::string text;
  if (!said) return text;
  StrRef var, val;
  for (int i = 0; said->GetVar(i, var, val); ++i) {
    if (!text.empty()) text += '&';
    text += EncodePart(std::string(var.Text(), var.Length())) + "=" + EncodePart(std::string(val.Text(), val.Length()));
  }
  return text;
}

API::PDict SaidRecord(const std::string& text) {
  API::PDict said(API::PDict::NewDict);
  // After a closing "&" at equals the size, where substr still yields an empty pair; at then
  // passes the size and the loop ends.
  for (size_t at = 0; at <= text.size() && !text.empty();) {
    size_t end = text.find('&', at);
    if (end == std::string::npos) end = text.size();
    const std::string pair = text.substr(at, end - at);
    const size_t eq = pair.find('=');
    if (eq != std::string::npos)
      said.SetVar(Decode(pair.substr(0, eq)), Decode(pair.substr(eq + 1)));
    at = end + 1;
  }
  return said;
}

bool SaidWritten(const std::string& text) {
  // Far past any one message the broker says.
  constexpr size_t kLongest = 64 * 1024;
  if (text.empty() || text.size() > kLongest) return false;
  const API::PDict said = SaidRecord(text);
  // Only text in the very form SaidText writes comes back the same: "a=%3d" decodes to "=", is
  // written as "%3D" and so is refused. A piece without "=", which SaidRecord skips, fails here
  // too.
  if (SaidText(said) != text) return false;
  StrRef var, val;
  for (int i = 0; said->GetVar(i, var, val); ++i) {
    const std::string name(var.Text(), var.Length());
    // A message's format may span lines; nothing else it holds does.
    const bool format = name.rfind("fmt", 0) == 0;
    for (const unsigned char c : name + std::string(val.Text(), val.Length())) {
      if (c == '\t' || (c == '\n' && format)) continue;
      // Tested on the decoded bytes, so a control character written as %XX is caught as well.
      if (c < 0x20 || c == 0x7f) return false;
    }
  }
  return true;
}

// Replaces path by one rename, so a reader sees the old text or the new one. The temporary lies in
// the same directory, as rename does not cross file systems, and carries the pid by which
// Temporaries tells whether its writer still runs.
bool WriteWhole(const std::string& path, const std::string& text) {
  const std::string temp = path + "." + std::to_string(getpid()) + ".new";
  // An ended process with the same pid may have left this name, and O_EXCL would then fail.
  unlink(temp.c_str());
  const int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) return false;
  // On the disk before its name is: a crash of the machine leaves the old
  // file or the new one whole, never an empty one.
  const bool written = WriteAll(out, text) && fsync(out) == 0;
  // Tested in this order, the rename is tried only once the text is written, synced and closed
  // without error.
  if (close(out) != 0 || !written || rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  // Makes the new name last through a crash too. A failure here is not reported, as the file is
  // already in place.
  const int dir = open(DirOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

// Lines go out as they are, so a line end inside one would make two of it; Save passes lines that
// Text has encoded.
bool WorkNote::Write(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return WriteWhole(note, text);
}

bool WorkNote::Save(const WorkFields& fields) {
  std::vector<std::string> lines = SplitLines(fields.Text());
  // Counted: a record with lines taken out, or cut short, is told apart.
  lines.push_back(std::string(kEndField) + " " + std::to_string(lines.size()));
  return Write(lines);
}

// Each test relies on the ones before it: back needs a text that is not empty, and Parse sees only
// text that closes with a line end. Fields come back filled for a whole record only.
RecordRead ReadRecord(const std::string& path) {
  RecordRead out;
  std::string text;
  if (!ReadBytes(path, &text, &out.error)) {
    out.state = out.error == 0 ? RecordState::Missing : RecordState::Unreadable;
    return out;
  }
  out.lines = SplitLines(text);
  if (text.empty()) {
    out.state = RecordState::Empty;
  } else if (text.back() != '\n') {
    // Whole writes end in a line end.
    out.state = RecordState::CutShort;
  } else if (!WorkFields::Parse(out.lines, &out.fields, &out.undecodable)) {
    out.state = RecordState::Older;
  } else {
    size_t count = 0;
    const bool counted = out.lines.size() > 1 && CountLine(out.lines.back(), &count);
    out.hasCount = counted;
    // Three fields and "end 3" make four lines. With one field gone, three lines are left and 3 is
    // not 2; the fields are then emptied so that nobody acts on a part of them, while lines keeps
    // what was read.
    if (counted && count != out.lines.size() - 1) {
      out.state = RecordState::LinesMissing;
      out.counted = count;
      out.fields = WorkFields();
    } else {
      // A record with no count line passes as whole too; hasCount tells the difference.
      out.state = RecordState::Whole;
    }
  }
  return out;
}

std::vector<std::string> WorkNote::Read() const { return LinesOf(note); }

// A missing and a damaged record both come back empty here; ReadRecord tells which it is.
WorkFields WorkNote::Load() const {
  const RecordRead read = ReadRecord(note);
  return read.state == RecordState::Whole ? read.fields : WorkFields();
}

bool WorkNote::Exists() const { return access(note.c_str(), F_OK) == 0; }

// Takes away the record alone. RemoveLock refuses while the record exists, so it has to come after
// this.
void WorkNote::Remove() { unlink(note.c_str()); }

bool WorkNote::RemoveLock() {
  // Only its holder removes it: no other process holds it meanwhile, and
  // one waiting for it takes the next file made at the path.
  if (fd < 0 || nested || Exists()) return false;
  return unlink(lock.c_str()) == 0;
}

std::vector<LeftRecord> ListRecords(const std::string& root, const std::vector<std::string>& kinds) {
  return ListRecords(root, kinds, false);
}

std::vector<LeftRecord> ListOtherRecords(const std::string& root, const std::vector<std::string>& kinds) {
  return ListRecords(root, kinds, true);
}

std::vector<LeftRecord> ListRecords(const std::string& root, const std::vector<std::string>& kinds, bool others) {
  std::vector<LeftRecord> found;
  DIR* d = opendir(root.c_str());
  if (!d) return found;
  std::vector<std::string> names;
  while (const dirent* e = readdir(d)) names.push_back(e->d_name);
  closedir(d);
  // Directory order is arbitrary; sorted names give the same result order each time.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    LeftRecord record;
    std::string who;
    if (!SplitName(name, &record.kind, &who)) continue;
    // With others false a kind not listed is skipped; with others true a listed one is.
    if ((std::find(kinds.begin(), kinds.end(), record.kind) == kinds.end()) != others) continue;
    record.path = API::File::ConcatPaths(root, name);
    record.read = ReadRecord(record.path);
    // "<user>@<client>" as WorkspaceFilePath spelt them, unless hashed.
    const size_t at = who.find('@');
    // A hashed name cannot be split, so namedUser and namedClient stay empty and only the fields
    // can tell whose record it is.
    if (who.find('~') == std::string::npos && at != std::string::npos) {
      record.user = Decode(who.substr(0, at));
      record.client = Decode(who.substr(at + 1));
      record.namedUser = record.user;
      record.namedClient = record.client;
    }
    // The fields of a whole record win over its name, which stays readable in namedUser and
    // namedClient.
    if (record.read.state == RecordState::Whole && record.read.fields.Has("user")) {
      record.user = record.read.fields.Get("user");
      record.client = record.read.fields.Get("client");
    }
    found.push_back(record);
  }
  return found;
}

namespace {

// The temporaries of dead writers in the root, or (any) every temporary.
std::vector<std::string> Temporaries(const std::string& root, bool any) {
  std::vector<std::string> stale;
  DIR* d = opendir(root.c_str());
  if (!d) return stale;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.rfind(kPrefix, 0) != 0 || !EndsWith(name, ".new")) continue;
    // "<file>.<pid>.new", as WriteWhole names it.
    const size_t end = name.size() - 4;
    // Searches from before the dot of ".new": "x.note.4711.new" gives the digits "4711".
    const size_t dot = name.rfind('.', end - 1);
    if (dot == std::string::npos || dot + 1 >= end) continue;
    const std::string digits = name.substr(dot + 1, end - dot - 1);
    if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(digits));
    // Signal 0 sends nothing and only tests the pid. ESRCH means no such process, while EPERM
    // means a running one of another user, whose temporary stays. A pid of 0 would address the
    // caller's own process group.
    if (any || (pid > 0 && kill(pid, 0) != 0 && errno == ESRCH)) stale.push_back(API::File::ConcatPaths(root, name));
  }
  closedir(d);
  return stale;
}

}  // namespace

void RemoveStaleTemporaries(const std::string& root) {
  for (const std::string& path : Temporaries(root, false)) unlink(path.c_str());
}

bool AnyTemporary(const std::string& root) { return !Temporaries(root, true).empty(); }

// Returns the path of the absent record, not of the lock, as the WorkNote constructor takes the
// ".note" path.
std::vector<std::string> LeftLocks(const std::string& root, const std::string& kind) {
  std::vector<std::string> left;
  DIR* d = opendir(root.c_str());
  if (!d) return left;
  const std::string head = std::string(kPrefix) + kind + ".";
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.rfind(head, 0) != 0 || !EndsWith(name, kLockSuffix)) continue;
    const std::string path = API::File::ConcatPaths(root, name);
    const std::string notePath = path.substr(0, path.size() - (sizeof kLockSuffix - 1)) + kNoteSuffix;
    if (access(notePath.c_str(), F_OK) != 0) left.push_back(notePath);
  }
  closedir(d);
  return left;
}

void RemoveLeftLocks(const std::string& root, const std::string& kind) {
  for (const std::string& notePath : LeftLocks(root, kind)) {
    // A record may have been written since the listing; RemoveLock looks again under the lock and
    // then leaves the file.
    WorkNote note(notePath);
    // One held is a command's that runs: its own end removes it.
    if (note.Lock(false)) note.RemoveLock();
  }
}

// Goes by file names and stops at the first match, so an empty or damaged record counts too.
bool AnyRecord(const std::string& root, const std::vector<std::string>& kinds) {
  DIR* d = opendir(root.c_str());
  if (!d) return false;
  bool any = false;
  while (const dirent* e = readdir(d)) {
    std::string kind, who;
    if (SplitName(e->d_name, &kind, &who) && std::find(kinds.begin(), kinds.end(), kind) != kinds.end()) {
      any = true;
      break;
    }
  }
  closedir(d);
  return any;
}

}  // namespace Sand
