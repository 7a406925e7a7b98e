/*
 * Asks the kernel twice about the directory that holds a file: statvfs gives the sizes, then
 * statfs gives a type number that the table here turns into a name. If the second call fails, the
 * sizes are already filled in and the type still reads "unknown". SizeText is separate and formats
 * a byte count into its own buffer.
 */
#include "support/diskspace.h"

#include <sys/statfs.h>
#include <sys/statvfs.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "support/error.h"
#include "support/filesys.h"
#include "support/pathsys.h"

namespace {

constexpr std::int64_t kMiB = 1LL << 20;
constexpr std::int64_t kGiB = 1LL << 30;
constexpr std::int64_t kTiB = 1LL << 40;

// Type names of the file systems a server root is likely to sit on; others
// are shown by their magic number.
struct FsName {
  unsigned long magic;
  const char* name;
};
const FsName kFsNames[] = {
    {0x858458F6, "ramfs"},      {0xEF53, "ext2/ext3/ext4"}, {0x58465342, "xfs"},
    {0x9123683E, "btrfs"},      {0x01021994, "tmpfs"},
    {0x6969, "nfs"},            {0x794C7630, "overlayfs"}, {0x2FC12FC1, "zfs"}, {0xFF534D42, "cifs"},
    {0x65735546, "fuse"},       {0x4D44, "msdos"},     {0x5346544E, "ntfs"},  {0x9FA0, "proc"},
};

}  // namespace

DiskSpace::DiskSpace()
    : blockSize(0), zero(0), totalBytes(0), usedBytes(0), freeBytes(0), pctUsed(0), fsType("unknown") {}

DiskSpace::~DiskSpace() = default;

void DiskSpace::Get(FileSys* f, Error* e) {
  fsType.Set("unknown");
  std::unique_ptr<PathSys> dir(PathSys::Create());
  const StrBuf* path = f->Path();
  // A bare name has no directory part for ToParent to strip, so "./" goes in front.
  if (!std::strchr(path->Text(), '/')) {
    dir->Set("./");
    dir->Append(path);
  } else {
    dir->Set(path);
  }
  dir->ToParent();

  struct statvfs v;
  if (statvfs(dir->Text(), &v) < 0) {
    e->Sys("statvfs", *dir);
    return;
  }
  blockSize = static_cast<std::uint32_t>(v.f_frsize);
  zero = 0;
  totalBytes = static_cast<std::int64_t>(v.f_frsize) * static_cast<std::int64_t>(v.f_blocks);
  // f_bavail leaves out blocks reserved for root, so these count as used: of 100 blocks with 15
  // available and 5 reserved, usedBytes covers 85.
  freeBytes = static_cast<std::int64_t>(v.f_frsize) * static_cast<std::int64_t>(v.f_bavail);
  usedBytes = totalBytes - freeBytes;
  pctUsed = totalBytes ? static_cast<int>(static_cast<double>(usedBytes) / static_cast<double>(totalBytes) * 100)
                       : 100;

  struct statfs s;
  if (statfs(dir->Text(), &s) < 0) {
    e->Sys("statfs", *dir);
    return;
  }
  // Cut to 32 bits so that a sign-extended f_type still equals its table entry.
  unsigned long magic = static_cast<unsigned long>(s.f_type) & 0xFFFFFFFFUL;
  for (const FsName& n : kFsNames) {
    if (n.magic == magic) {
      fsType.Set(n.name);
      return;
    }
  }
  char hex[24];
  std::snprintf(hex, sizeof hex, "0x%lx", magic);
  fsType.Set(hex);
}

// Division truncates: 1.9 GiB gives "1GB", and 1023 MiB, just under the first limit, gives
// "1023MB".
SizeText::SizeText(std::int64_t bytes) {
  // Unsigned so the most negative count has an absolute value too.
  std::uint64_t a = bytes < 0 ? 0 - static_cast<std::uint64_t>(bytes) : static_cast<std::uint64_t>(bytes);
  const char* sign = bytes < 0 ? "-" : "";
  int n;
  if (a < static_cast<std::uint64_t>(kGiB))
    n = std::snprintf(buf, sizeof buf, "%s%lluMB", sign, static_cast<unsigned long long>(a / kMiB));
  else if (a >= static_cast<std::uint64_t>(kTiB))
    n = std::snprintf(buf, sizeof buf, "%s%lluTB", sign, static_cast<unsigned long long>(a / kTiB));
  else
    n = std::snprintf(buf, sizeof buf, "%s%lluGB", sign, static_cast<unsigned long long>(a / kGiB));
  Set(buf, n);
}
