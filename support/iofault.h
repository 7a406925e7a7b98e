// The calls through which the server changes files (write, sync, truncate,
// create, rename, link, chmod, unlink, mkdir, rmdir, symlink, and the
// asynchronous page writes), each the system call of its name, with a
// fault point for the tests in front of it. Every such call of server/ and
// support/ goes through here (tests/support/iofault_reach.py checks it).
//
// Only debug builds have the point, and only a program that enables it
// (qxd does) counts: QX_IO_FAULT="N[+][:KIND]" fails its N-th call, or with
// "+" every call from the N-th on, with ENOSPC (KIND ENOSPC, the default) or
// EIO; KIND FULL fails from the N-th call on every write that would take
// new space (past the end or into a hole, as a full disk refuses it) and
// passes the rest; KIND KILL kills the process at the N-th call (SIGKILL),
// EXIT ends it there by _exit(1) and ABORT by abort(), before the call, and
// NOMEM throws std::bad_alloc there, as an allocation the call needed would; KIND
// SHORT has the N-th call, a write, write half its bytes and say so, and
// the call after it fail with ENOSPC, unless the plan names that call with
// a fault of its own ("12:SHORT,13:KILL"); the call after it is the
// writer's own next one (its thread's), whatever number it has, and no
// other call takes that fault. Several faults, comma-separated,
// each take their calls (a second fault in the clean-up after a first:
// "12:SHORT,14:EIO"); the first that names a call decides it. A write
// that fails first puts the leading half of its bytes in the file; one cut
// by a kill, the whole memory pages of it before its middle (the system
// stops a write between pages for a fatal signal). N 0 only counts. Each process counts its own calls (a forked
// connection starts from 1), but one that called IoFaultExempt (the server
// that listens, unless it serves its connections itself: -f). With QX_IO_FAULT_START set as well, the server that
// listens counts its own start's calls instead (what it completes and
// removes before it serves: a dead writer's group, a table's pages in
// flight, the journal's start header) and, once it serves, neither it nor
// its connections count. With QX_IO_FAULT_LOG naming a file, each fault
// (with N 0, each call) adds a line "pid call op name fault" to it.
// Threads share their process's count. With QX_IO_FAULT_SHARED naming a
// file of two 64-bit words, the processes share one count instead, the
// first word, and N is the second, read at each call (negative: none), so
// that a test can name the N-th call of a whole server while it runs, and
// reset the count; QX_IO_FAULT then gives the kind and "+" alone. A shared
// file of 512 bytes or more names a call by its kind as well: its third
// word a count (negative: none), its fourth k, its fifth a count of its
// own, and from its 41st byte "op name" and a NUL; the k-th call of that
// op on that file (its name as the log has it, or its end after a '/'; a
// '*' in it stands for a run of digits)
// after the third word's count faults, whatever the second word says, so
// that a test can name "the k-th fsync of db.counters once this step
// began" in runs whose numbers differ. That call meets QX_IO_FAULT's first
// fault, and the process that made it the others as if it were that
// fault's number ("7:SHORT,9+:EIO": that write cut short, its writer's
// next call failing, the process's calls from the second after it on).

#ifndef QX_SUPPORT_IOFAULT_H
#define QX_SUPPORT_IOFAULT_H

#include <linux/aio_abi.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <cstdio>

// The QX_IO_FAULT_SHARED file's words, as described above, and the size
// from which it names a call by its kind (the kind's text starts at the
// word kIoSharedKindText).
enum IoFaultSharedWord {
  kIoSharedCount,
  kIoSharedNamed,
  kIoSharedKindFrom,
  kIoSharedKindNth,
  kIoSharedKindSeen,
  kIoSharedKindText
};
constexpr size_t kIoSharedKindSize = 512;

// Whether a call of op on the file name (null: none) is of the kind "op
// file" as the shared file names one: the file its name or its end after
// a '/', a '*' in it standing for a run of digits. In every build.
bool IoFaultKindMatches(const char* kind, const char* op, const char* name);

// Whether this build has the fault point (debug builds). Without it the
// variables above change nothing, in this program or in the server it
// runs from the same build, nor do the tables' points (server/db/
// dbcrashpoint.h), which the same builds have.
bool IoFaultBuiltIn();

// This program's processes count their calls (from now on, and their
// children); this very process no longer does once exempted.
void IoFaultEnable();
void IoFaultExempt();
// Whether the listening server counts its start's calls (QX_IO_FAULT_START,
// debug builds); and the end of that start, after which this process and
// the ones it forks count no more.
bool IoFaultAtStart();
void IoFaultStartDone();

// Reads are apart: they are not counted with the calls above, and only
// QX_IO_FAULT_READ="N[+][:KIND] NAME" fails them, the N-th read of the file
// named (its name or its end after a '/', a '*' for a run of digits), or
// with "+" every one from the N-th on, with EBADF (KIND EBADF, the default)
// or EIO; by the processes that count the other calls, each counting its
// own reads of that file. A read that fails is logged as the others are.
// IoReadRefused judges a read made otherwise (a page of a file's map):
// -1 with errno when it fails, else 0.
int IoReadRefused(const char* name);
ssize_t IoRead(int fd, void* p, size_t n, const char* name);
ssize_t IoPread(int fd, void* p, size_t n, off_t off, const char* name);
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
int IoRmdir(const char* path);
int IoUnlinkat(int dir, const char* name, int flags);
int IoSymlink(const char* target, const char* path);
// mkostemp: the template's XXXXXX replaced by the name made.
int IoMkostemp(char* templ, int flags);
// sync_file_range: a start of write-back, no wait for it.
int IoSyncFileRange(int fd, off_t off, off_t n, unsigned flags, const char* name);
// A stream that writes to fd (and owns it) through IoWrite; null, errno
// set, when none can be made.
FILE* IoFdopen(int fd, const char* name);

// The kernel's asynchronous I/O interface: a context of up to n requests;
// its end; and the wait for between least and most results (no bound in
// time when timeout is null). Each as the system call.
int IoAioSetup(unsigned n, aio_context_t* ctx);
int IoAioDestroy(aio_context_t ctx);
long IoAioGetevents(aio_context_t ctx, long least, long most, io_event* events, timespec* timeout);
// Submits n page writes (IOCB_CMD_PWRITE, one descriptor, the file's name
// for the log), each judged as a write of its own in their order: those
// before the first that fails go, it leaves what a failed write leaves,
// none after it does. The number submitted, or -1 with errno when the
// system refused them all; *refused is the errno of the write that failed,
// else 0.
long IoAioSubmitWrites(aio_context_t ctx, long n, iocb** list, const char* name, int* refused);

#endif
