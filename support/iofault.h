// The calls through which the server changes files (write, sync, truncate,
// create, rename, link, chmod, unlink, mkdir), each the system call of its
// name, with a fault point for the tests in front of it.
//
// Only debug builds have the point, and only a program that enables it
// (qxd does) counts: QX_IO_FAULT="N[+][:KIND]" fails its N-th call, or with
// "+" every call from the N-th on, with ENOSPC (KIND ENOSPC, the default) or
// EIO; KIND FULL fails from the N-th call on every write that would take
// new space (past the end or into a hole, as a full disk refuses it) and
// passes the rest; KIND KILL kills the process at the N-th call. A write
// that fails first puts the leading half of its bytes in the file; one cut
// by a kill, the whole memory pages of it before its middle (the system
// stops a write between pages for a fatal signal). N 0 only counts. Each process counts its own calls (a forked
// connection starts from 1), but one that called IoFaultExempt (the server
// that listens). With QX_IO_FAULT_LOG naming a file, each fault (with N 0,
// each call) adds a line "pid call op name fault" to it. Threads share
// their process's count. With QX_IO_FAULT_SHARED naming a file of two
// 64-bit words, the processes share one count instead, the first word,
// and N is the second, read at each call (negative: none), so that a test
// can name the N-th call of a whole server while it runs, and reset the
// count; QX_IO_FAULT then gives the kind and "+" alone.

#ifndef QX_SUPPORT_IOFAULT_H
#define QX_SUPPORT_IOFAULT_H

#include <sys/types.h>
#include <sys/uio.h>

// This program's processes count their calls (from now on, and their
// children); this very process no longer does once exempted.
void IoFaultEnable();
void IoFaultExempt();

// name: the file a call on a descriptor works on, for the log (may be null).
ssize_t IoWrite(int fd, const void* p, size_t n, const char* name);
ssize_t IoPwrite(int fd, const void* p, size_t n, off_t off, const char* name);
ssize_t IoPwritev(int fd, const iovec* iov, int count, off_t off, const char* name);
// fsync (metadata too) or fdatasync.
int IoSync(int fd, bool metadata, const char* name);
// syncfs of the file system that holds fd.
int IoSyncfs(int fd, const char* name);
int IoFtruncate(int fd, off_t length, const char* name);
int IoTruncate(const char* path, off_t length);
// Takes the disk space of the range; with keepSize past the end of the
// file too, the file's size unchanged.
int IoFallocate(int fd, off_t off, off_t length, const char* name, bool keepSize);
// open; counted only when it may create or truncate the file.
int IoOpen(const char* path, int flags, mode_t mode);
int IoRename(const char* from, const char* to);
int IoLink(const char* from, const char* to);
int IoLinkat(int fromDir, const char* from, int toDir, const char* to, int flags);
int IoUnlink(const char* path);
int IoChmod(const char* path, mode_t mode);
int IoFchmod(int fd, mode_t mode, const char* name);
int IoMkdir(const char* path, mode_t mode);

// For a write made another way (a queue of asynchronous writes): 0 when the
// write of the n bytes at p to off may go on, else the errno it fails with,
// what a failed write leaves of it already in the file. Kills as a call
// would.
int IoFaultWrite(int fd, const void* p, size_t n, off_t off, const char* name);

#endif
