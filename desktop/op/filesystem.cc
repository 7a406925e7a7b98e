/*
 * Wraps the client library's file objects in counted handles and keeps the process's temporary
 * area. Methods that touch content prepare the converter, run a library operation and reduce its
 * Error to a null string or nothing. The registering creators take the folder from TmpDirName, add
 * a handle to the registry and return only the path. When the last handle goes, empty folders
 * below the private one are removed. The shared lock is not recursive, so no handle may be
 * destroyed while it is held.
 */
#include "desktop/op/filesystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMutex>
#include <QStandardPaths>
#include <atomic>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "desktop/core/util/charsetmap.h"
#include "desktop/core/util/path.h"
#include "desktop/core/util/platform.h"
#include "support/charset.h"
#include "support/error.h"
#include "support/filesys.h"

namespace Op {

namespace {

// Names the path limit of Windows leaves to a temporary file.
const int kMaxPath = 256;
// Fresh names tried for one temporary file.
const int kNameAttempts = 10;

const char kTopFolder[] = "qxv";

bool IsWindows() { return Platform::ID() == Platform::WindowsID; }

bool Bad(const Error& e) { return e.GetSeverity() >= E_WARN; }

// What every handle shares: the cached folder and the registry, behind one
// lock; the count of live handles beside them. Never destroyed, so that
// handles that outlive the registry at exit still find it.
struct State {
  QMutex mutex;
  QString folder;
  QList<FileSystem> registry;
};

State& Shared() {
  static State* const state = new State;
  return *state;
}

// Counts handles, not bodies: two copies of one handle count as two, and those in the registry
// count too. It cannot reach zero while the registry holds a file.
std::atomic<int> liveHandles{0};

void HandleMade() { liveHandles.fetch_add(1); }

void HandleGone() {
  if (liveHandles.fetch_sub(1) != 1) return;
  QString folder;
  {
    QMutexLocker lock(&Shared().mutex);
    folder = Shared().folder;
  }
  if (!folder.isEmpty()) FileSystem::rmEmptyDirs(folder);
}

// At exit the registry lets go of its files: those made with an extension
// are deleted with their file objects, named ones stay for the next run to
// clear.
struct RegistryAtExit {
  ~RegistryAtExit() {
    // Declared outside the locked block so that the handles are destroyed after the lock is
    // released. The last of them runs HandleGone, which takes the same lock and would otherwise
    // wait for itself for ever.
    QList<FileSystem> files;
    {
      QMutexLocker lock(&Shared().mutex);
      files.swap(Shared().registry);
    }
  }
} registryAtExit;

int LineBits(FileSystem::FSLineType lineType) {
  switch (lineType) {
    case FileSystem::LineMac: return FileLineMac;
    case FileSystem::LineWin: return FileLineWin;
    case FileSystem::LineLocal: return FileLineLocal;
    default: return FileLineUnix;  // unix, share and anything else
  }
}

// Must stay the inverse of FileSysPath and agree with CreatePriv: wherever this gives UTF-8, the
// library object is marked UTF_8.
QByteArray Encoded(const QString& path) {
  return Platform::ID() == Platform::OtherID ? path.toLocal8Bit() : path.toUtf8();
}

FileSys* CreatePriv(int type) {
  FileSys* f = FileSys::Create(static_cast<FileSysType>(type));
  if (f && Platform::ID() != Platform::OtherID) f->charSet = CharSetApi::UTF_8;
  return f;
}

FileSys* CreateAtPriv(int type, const QString& path) {
  FileSys* f = CreatePriv(type);
  if (f) FileSysSet(f, path);
  return f;
}

// A folder that is ours alone: made 0700 when missing, refused when it is a
// link, not a folder or another user's; access for others is taken away.
bool EnsurePrivateFolder(const QString& path) {
  const QByteArray p = QFile::encodeName(path);
  // Creating first and looking afterwards leaves no gap between a test and the creation. An
  // existing entry goes on to the checks, where lstat reports a link itself and not its target.
  if (mkdir(p.constData(), 0700) < 0 && errno != EEXIST) return false;
  struct stat st;
  if (lstat(p.constData(), &st) < 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
    return false;
  if ((st.st_mode & 077) && chmod(p.constData(), 0700) < 0) return false;
  return true;
}

// The folders of runs that have ended go; a folder whose process still
// runs (or may, under another owner) stays.
void RemoveFinishedRuns(const QString& top) {
  const QStringList entries = QDir(top).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
  for (const QString& name : entries) {
    bool ok = false;
    const qint64 pid = name.toLongLong(&ok);
    // Names that are not process numbers stay. With 0 or a negative value, kill would address
    // whole process groups.
    if (!ok || pid <= 0 || pid == getpid()) continue;
    // Signal 0 delivers nothing and only tests for the process. EPERM means that it exists under
    // another user, so ESRCH alone allows the removal.
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    // Links inside are removed, never followed.
    QDir(top + QLatin1Char('/') + name).removeRecursively();
  }
}

QString BaseFolder() {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (runtime.startsWith('/') && QFileInfo(QFile::decodeName(runtime)).isDir())
    return QFile::decodeName(runtime);
  const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  if (cache.isEmpty() || !QDir().mkpath(cache)) return QString();
  return cache;
}

// True when the cleaned path lies strictly inside the folder.
bool IsInside(const QString& path, const QString& folder) {
  // The added slash keeps out siblings with the same beginning: for folder /t/7, /t/70/x does not
  // match. Cleaning first turns /t/7/../8/x into /t/8/x, which fails too.
  return QDir::cleanPath(path).startsWith(QDir::cleanPath(folder) + QLatin1Char('/'));
}

}  // namespace

// The body that copies of a handle share; it owns both pointers. The file object is deleted first
// because it has been given the converter and must not outlast it.
struct FileSystem::Priv {
  Priv(FileSys* f, CharSetCvt* c) : file(f), cvt(c) {}
  ~Priv() {
    delete file;
    delete cvt;
  }
  Priv(const Priv&) = delete;
  Priv& operator=(const Priv&) = delete;

  // The converter again: the Unicode classes forget it at every close.
  void prepare() const {
    if (cvt) file->Translator(cvt);
  }

  // Copies between this file and another of its type at the path; errors
  // are dropped.
  void copy(const QString& path, bool into) const {
    if (!file) return;
    std::unique_ptr<FileSys> other(CreateAtPriv(file->type, path));
    if (!other) return;
    prepare();
    Error e;
    if (into)
      file->Copy(other.get(), PermReadWrite, &e);
    else
      other->Copy(file, PermReadWrite, &e);
  }

  FileSys* const file;
  CharSetCvt* const cvt;
};

FileSystem::FileSystem() : d(std::make_shared<Priv>(nullptr, nullptr)) { HandleMade(); }

FileSystem::FileSystem(FileSys* file, CharSetCvt* converter)
    : d(std::make_shared<Priv>(file, converter)) {
  if (file && converter) file->Translator(converter);
  HandleMade();
}

// Each constructor must count, because the destructor always counts down. Declaring this one also
// suppresses the implicit move, so a moved handle is a counted copy as well.
FileSystem::FileSystem(const FileSystem& other) : d(other.d) { HandleMade(); }

FileSystem& FileSystem::operator=(const FileSystem& other) {
  d = other.d;
  return *this;
}

FileSystem::~FileSystem() {
  // The body goes before the count. If this was its last owner, a temporary file is deleted with
  // it, and rmEmptyDirs can then find its folder empty.
  d.reset();
  HandleGone();
}

QString FileSystem::path() const { return d->file ? FileSysPath(d->file) : QString(); }

QString FileSystem::digest() const {
  if (!d->file) return QString();
  d->prepare();
  Error e;
  StrBuf out;
  d->file->Digest(&out, &e);
  if (Bad(e)) return QString();
  return QString::fromLatin1(out.Text(), out.Length());
}

bool FileSystem::sameAsDepotFile(const char* depotDigest) const {
  const QString mine = digest();
  // A null string equals an empty one in Qt, so without the first test a failed digest would match
  // an empty server digest. The comparison is case-sensitive.
  return !mine.isNull() && depotDigest && mine == QLatin1String(depotDigest);
}

QString FileSystem::read() const {
  if (!d->file) return QString();
  d->prepare();
  Error e;
  d->file->Open(OpenRead, &e);
  if (Bad(e)) return QString();
  StrBuf content;
  d->file->ReadWhole(&content, &e);
  QString text;
  if (e.GetSeverity() <= E_INFO && content.Length() > 0) {
    const int type = d->file->type;
    text = type == FileUnicode || type == FileUtf16
               ? QString::fromUtf8(content.Text(), content.Length())
               : QString::fromLocal8Bit(content.Text(), content.Length());
  }
  // A separate Error, so that trouble at closing does not spoil a text already read. The close
  // also follows a failed read.
  Error closing;
  d->file->Close(&closing);
  return text;
}

bool FileSystem::close() const {
  if (!d->file) return false;
  Error e;
  d->file->Close(&e);
  return e.GetSeverity() < E_FAILED;
}

void FileSystem::deleteFile() const {
  if (!d->file) return;
  if (IsWindows()) {
    Error e;
    d->file->Unlink(&e);
    return;
  }
  QFile file(path());
  if (file.exists()) file.remove();
}

void FileSystem::copyContentsInto(const QString& target) const { d->copy(target, true); }

void FileSystem::copyContentsFrom(const QString& source) const { d->copy(source, false); }

VostrellFiletype::Type FileSystem::vostrellType() const {
  if (!d->file) return VostrellFiletype::None;
  switch (static_cast<int>(d->file->type)) {
    case FileText: return VostrellFiletype::Text;
    case FileBinary: return VostrellFiletype::Binary;
    case FileSymlink: return VostrellFiletype::Symlink;
    case FileAppleBinary: return VostrellFiletype::Apple;
    case FileResource: return VostrellFiletype::Resource;
    case FileUnicode: return VostrellFiletype::Unicode;
    case FileUtf16: return VostrellFiletype::Utf16;
    default: return VostrellFiletype::None;
  }
}

FileSystem FileSystem::CreateNewFile(const QString& path, FSLineType lineType,
                                     VostrellFiletype::Type type, const QString& charset) {
  int libType = FileBinary;
  int contentCharSet = -1;
  CharSetCvt* cvt = nullptr;
  switch (type) {
    case VostrellFiletype::Text: libType = FileText | LineBits(lineType); break;
    case VostrellFiletype::Apple: libType = FileAppleBinary; break;
    case VostrellFiletype::Resource: libType = FileResource; break;
    case VostrellFiletype::Unicode: {
      libType = FileUnicode;
      contentCharSet = CharSetMap::Lookup(charset).id;
      cvt = CharSetCvt::FindCvt(static_cast<CharSetApi::CharSet>(contentCharSet), CharSetApi::UTF_8);
      break;
    }
    case VostrellFiletype::Utf16:
      libType = FileUtf16;
      contentCharSet = 0;
      cvt = CharSetCvt::FindCvt(CharSetApi::UTF_16, CharSetApi::UTF_8);
      break;
    default: break;  // binary, symlink, unknown
  }
  FileSys* f = CreateAtPriv(libType, path);
  if (f && contentCharSet >= 0) FileSysSetContentCharSetPriv(f, contentCharSet);
  // The handle takes both pointers even when f is null, so the converter is still deleted.
  return FileSystem(f, cvt);
}

FileSystem FileSystem::CreateTemporaryTextFile(const QString& path) {
  FileSys* f = CreatePriv(FileBinary);
  if (!f) return FileSystem();
  QDir().mkpath(QFileInfo(path).dir().path());
  FileSysSet(f, path);
  return FileSystem(f, nullptr);
}

QString FileSystem::CreateTemporaryRegisteredFileWithExt(const QString& depotPath,
                                                         FSLineType lineType) {
  const QString folder = TmpDirName();
  if (folder.isEmpty()) return QString();
  FileSys* f = CreatePriv(FileText | LineBits(lineType));
  if (!f) return QString();
  const QString ext = extractExtensionFromDepotPath(depotPath);
  // Made here, exclusively, so that no two handles share a file.
  for (int i = 0; i < kNameAttempts; ++i) {
    char leaf[50];
    f->TempName(leaf);
    QString path = folder + QLatin1Char('/') + QString::fromLatin1(leaf);
    if (!ext.isEmpty()) path += QLatin1Char('.') + ext;
    const QByteArray bytes = QFile::encodeName(path);
    // O_EXCL makes the creation fail if the name exists in whatever form, even as a link. That
    // case draws a new name; any other error ends the loop.
    const int fd = open(bytes.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      break;
    }
    ::close(fd);
    // The path and the temporary mark are set only once the file is ours. If all attempts fail,
    // deleting f below must not take along a file that belongs to someone else.
    FileSysSet(f, path);
    f->isTemp = 1;
    const FileSystem handle(f, nullptr);
    {
      QMutexLocker lock(&Shared().mutex);
      // The registry's copy keeps the file alive: without it the local handle would be the last
      // owner, and the file would vanish on return.
      Shared().registry.append(handle);
    }
    return handle.path();
  }
  delete f;
  return QString();
}

QString FileSystem::CreateTemporaryFileName(const QString& prefix, const QString& serverPath) {
  QStringList parts;
  // With prefix "x", "//depot/a/../b c.txt" loses its first slash and its ".." part and becomes
  // "x/depot/a/b c.txt"; the "a" stays, since nothing is resolved. On OtherID the blank then turns
  // into "_".
  for (const QString& part : serverPath.mid(1).split(QLatin1Char('/'))) {
    // The name stays under the folder it is joined to.
    if (part == QLatin1String(".") || part == QLatin1String("..")) continue;
    parts.append(part);
  }
  QString name = prefix + parts.join(QLatin1Char('/'));
  name.replace(QLatin1Char('/'), QDir::separator());
  name.replace(QLatin1Char(':'), QLatin1Char('_'));
  name = QDir::cleanPath(name);
  if (Platform::ID() == Platform::OtherID) name.replace(QLatin1Char(' '), QLatin1Char('_'));
  return name;
}

QString FileSystem::CreateTemporaryRegisteredFileWithName(const QString& prefix,
                                                          const QString& serverPath) {
  const QString folder = TmpDirName();
  if (folder.isEmpty()) return QString();
  QString path = folder + QLatin1Char('/') + CreateTemporaryFileName(prefix, serverPath);
  // The kept length covers the folder, a slash, the prefix and the slash after it: a folder of 20
  // and a prefix of 4 characters give 26. Only what follows may be hashed.
  path = QFileInfo(limitPathLength(path, prefix.length() + folder.length() + 2)).filePath();
  // The prefix is joined unfiltered, so the finished path is tested as well. This must come before
  // CreateTemporaryTextFile, which creates the parent folders.
  if (!IsInside(path, folder)) return QString();
  const FileSystem handle = CreateTemporaryTextFile(path);
  {
    QMutexLocker lock(&Shared().mutex);
    Shared().registry.append(handle);
  }
  return handle.path();
}

QString FileSystem::TmpDirName() {
  State& s = Shared();
  // Held during the whole set-up, so only one thread prepares the folder. A failure is not stored,
  // and the next call tries again. Nothing called from here may destroy a FileSystem, since
  // HandleGone could ask for this lock.
  QMutexLocker lock(&s.mutex);
  if (!s.folder.isEmpty()) return s.folder;
  const QString base = BaseFolder();
  if (base.isEmpty()) return QString();
  const QString top = base + QLatin1Char('/') + QLatin1String(kTopFolder);
  if (!EnsurePrivateFolder(top)) return QString();
  RemoveFinishedRuns(top);
  const QString mine = top + QLatin1Char('/') + QString::number(getpid());
  if (!EnsurePrivateFolder(mine)) return QString();
  // An earlier process may have had the same number and left files here. The name is published
  // only after this step.
  rmOldFiles(mine);
  s.folder = mine;
  return mine;
}

QString FileSystem::FileNameForExt(const QString& extension) {
  const QString folder = TmpDirName();
  if (folder.isEmpty()) return QString();
  const QString path = folder + QDir::separator() + QStringLiteral("dummyfile.") + extension;
  if (!QFileInfo::exists(path)) {
    QFile probe(path);
    if (probe.open(QIODevice::WriteOnly | QIODevice::Truncate)) probe.write("empty", 5);
  }
  return QFileInfo(path).absoluteFilePath();
}

void FileSystem::DeleteFile(const QString& path) {
  if (path.isEmpty()) return;
  CreateNewFile(path, LineLocal, VostrellFiletype::Text, QString()).deleteFile();
}

void FileSystem::DeleteAllTemporaryFiles() {
  QList<FileSystem> files;
  {
    QMutexLocker lock(&Shared().mutex);
    files.swap(Shared().registry);
  }
  // Outside the lock: the last handle gone looks at the folder again.
  for (const FileSystem& f : files) f.deleteFile();
}

bool FileSystem::IsTextFile(const QString& path, int charset) {
  std::unique_ptr<FileSys> f(CreateAtPriv(FileBinary, path));
  if (!f) return false;
  FileSysSetContentCharSetPriv(f.get(), charset);
  const int kind = f->CheckType() & 0xF;
  return kind == FileText || kind == FileEmpty || kind == FileUnicode || kind == FileUtf16;
}

bool FileSystem::Compare(const QString& first, const QString& second) {
  std::unique_ptr<FileSys> a(CreateAtPriv(FileBinary, first));
  std::unique_ptr<FileSys> b(CreateAtPriv(FileBinary, second));
  if (!a || !b) return false;
  Error ea, eb, ignored;
  a->Open(OpenRead, &ea);
  b->Open(OpenRead, &eb);
  // Sizes are asked only if both files opened, so an unreadable file equals nothing, not even
  // itself. Different sizes settle the matter without reading the contents.
  const bool opened = !Bad(ea) && !Bad(eb);
  const bool sameSize = opened && a->GetSize() == b->GetSize();
  a->Close(&ignored);
  b->Close(&ignored);
  if (!sameSize) return false;
  Error e;
  const int differ = a->Compare(b.get(), &e);
  return differ == 0 && e.GetSeverity() <= E_INFO;
}

FileSystem::FSLineType FileSystem::StringToLineType(const QString& name) {
  if (name == QLatin1String("mac")) return LineMac;
  if (name == QLatin1String("win")) return LineWin;
  if (name == QLatin1String("share")) return LineShare;
  if (name == QLatin1String("local")) return LineLocal;
  return LineUnix;
}

QString FileSystem::extractExtensionFromDepotPath(const QString& path) {
  const int dot = Core::Path::FindExtensionPosition(path);
  if (dot < 0) return QString();
  const int hash = path.lastIndexOf(QLatin1Char('#'));
  // In "//depot/a.txt#3" the dot is at 9 and the "#" at 13, so 3 characters from 10 on give "txt".
  // With no "#", or one before the dot, the rest of the path is the extension.
  if (dot < hash) return path.mid(dot + 1, hash - dot - 1);
  return path.mid(dot + 1);
}

void FileSystem::rmOldFiles(const QString& folder) {
  // QDir of an empty string is the current directory, so without this test an empty name would
  // clear the working folder.
  if (folder.isEmpty()) return;
  const QDir dir(folder);
  for (const QString& name : dir.entryList(QDir::Files, QDir::NoSort))
    QFile::remove(folder + QDir::separator() + name);
  // Linked folders are not ours to empty.
  for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                                           QDir::NoSort))
    rmOldFiles(folder + QDir::separator() + name);
}

void FileSystem::rmEmptyDirs(const QString& folder) {
  if (folder.isEmpty()) return;
  const QDir dir(folder);
  for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                                           QDir::NoSort)) {
    const QString sub = folder + QDir::separator() + name;
    // Deepest folders first, so that a parent left empty by its children can go as well. rmdir
    // fails on a folder that still holds something, which keeps used ones.
    rmEmptyDirs(sub);
    // Only this one: the folder itself and those above it stay.
    QDir().rmdir(sub);
  }
}

QString hashPath(const QString& path) {
  return QStringLiteral("%1").arg(qHash(path), 8, 16, QLatin1Char('0'));
}

QString limitPathLength(const QString& path, int keep) {
  if (!IsWindows()) return path;
  const int excess = path.length() - kMaxPath;
  if (excess <= 0) return path;
  const QString head = path.left(keep);
  const QString suffix = QFileInfo(path).suffix();
  const QString middle = path.mid(head.length(), path.length() - head.length() - suffix.length());
  if (middle.length() <= excess + 7) return path;
  // At least excess + 8 characters are cut and 8 hash digits take their place, so the saving
  // covers the excess. For 300 characters, keep 40 and suffix "txt", excess is 44; a slash at 60
  // in the middle part leaves 300 - 60 + 8 = 248. Without a slash from 52 on, the path comes back
  // unshortened.
  const int slash = middle.indexOf(QLatin1Char('/'), excess + 8);
  if (slash < 0) return path;
  return head + hashPath(middle.left(slash)) + middle.mid(slash) + suffix;
}

QString FileSysPath(FileSys* file) {
  const StrBuf* p = file->Path();
  return Platform::ID() == Platform::OtherID ? QString::fromLocal8Bit(p->Text(), p->Length())
                                             : QString::fromUtf8(p->Text(), p->Length());
}

void FileSysSet(FileSys* file, const QString& path) {
  const QByteArray bytes = Encoded(path);
  file->Set(StrRef(bytes.constData(), bytes.size()));
}

void FileSysSetContentCharSetPriv(FileSys* file, int charset) {
  // IsTextFile passes its argument on unchecked, so a negative one is turned into 0 here.
  file->contentCharSet = charset < 0 ? 0 : charset;
}

}  // namespace Op
