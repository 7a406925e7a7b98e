// The handlers of the command table: one per command ("user-"), per
// callback of a running command ("dm-", "server-") and per archive transfer
// callback ("lbr-"). Each takes the connection's request handler and the
// message's error; what it reports goes through the handler or stays in
// the error. Names that share a handler tell themselves apart by "func".

#ifndef QX_SERVER_RH_RHHANDLERS_H
#define QX_SERVER_RH_RHHANDLERS_H

// Declares the functions that requests are dispatched to, grouped by who sends the request: a
// user's command, a callback of a command already running, an archive transfer or another server.
// The handlers share one shape, an Rh and an Error in and nothing returned, so a single function
// pointer type fits them and a table can hold them side by side. RhRevertAnnounce is the
// exception: it takes a DmrWorking instead of an Error, so it cannot stand in such a table and has
// to be called by name.
class Error;
// Declared by name only, since the functions below take pointers and references. A source file
// that looks inside these types includes their headers itself, as rhgrep.cc does with rh.h and
// error.h, and a change to those headers does not touch files that include just this one.
class Rh;
struct DmrWorking;

// Callbacks of a running command.
void dmAbortCommand(Rh* rh, Error* e);
// The prefix is part of the name's meaning. dmAttribute and userAttribute are two functions, as
// are the dm and user forms of Login, Passwd and Ping, and giving one where the other is meant
// still compiles because the signatures are equal.
void dmAttribute(Rh* rh, Error* e);
void dmCommitSubmit(Rh* rh, Error* e);
void dmImport(Rh* rh, Error* e);
void dmIndex(Rh* rh, Error* e);
void dmIntegFile(Rh* rh, Error* e);
void dmLbrOpen(Rh* rh, Error* e);
void dmLogin(Rh* rh, Error* e);
void dmMoveFile(Rh* rh, Error* e);
void dmOpenFile(Rh* rh, Error* e);
void dmPing(Rh* rh, Error* e);
void dmPasswd(Rh* rh, Error* e);
void dmReleaseFile(Rh* rh, Error* e);
void dmResolvedFile(Rh* rh, Error* e);
void dmResolvedFailed(Rh* rh, Error* e);
void dmShelveChange(Rh* rh, Error* e);
void dmShelveOpen(Rh* rh, Error* e);
void dmSubmitChange(Rh* rh, Error* e);
void dmSubmitFile(Rh* rh, Error* e);
void dmTookFile(Rh* rh, Error* e);
void dmUnshelveFile(Rh* rh, Error* e);
void dmFaultFile(Rh* rh, Error* e);
void dmUpdateBranchSpec(Rh* rh, Error* e);
void dmUpdateChangeSpec(Rh* rh, Error* e);
void dmUpdateClientSpec(Rh* rh, Error* e);
void dmUpdateDepotSpec(Rh* rh, Error* e);
void dmUpdateGroupSpec(Rh* rh, Error* e);
void dmUpdateJobSpec(Rh* rh, Error* e);
void dmUpdateLabelSpec(Rh* rh, Error* e);
void dmUpdateProtectSpec(Rh* rh, Error* e);
void dmUpdateServerSpec(Rh* rh, Error* e);
void dmUpdateSpecSpec(Rh* rh, Error* e);
void dmUpdateStreamSpec(Rh* rh, Error* e);
void dmUpdateTriggerSpec(Rh* rh, Error* e);
void dmUpdateTypeMapSpec(Rh* rh, Error* e);
void dmUpdateUserSpec(Rh* rh, Error* e);
void dmLazyCheck(Rh* rh, Error* e);

// Callbacks of the client's file checks.
void serverDiffFile(Rh* rh, Error* e);
void serverCheckFile(Rh* rh, Error* e);
void serverCmpFile(Rh* rh, Error* e);
void serverReconcileFile(Rh* rh, Error* e);
void serverReconcileAdds(Rh* rh, Error* e);
void serverReleaseFile(Rh* rh, Error* e);
// What a revert says of the file the acknowledgement in hand releases,
// once the client has put it back (its message or tagged row, carried by
// the acknowledgement).
void RhRevertAnnounce(Rh* rh, const DmrWorking& w);
// Not to be confused with dmUnshelveFile or userUnshelve, which are functions of their own with
// the same signature.
void serverUnshelveFile(Rh* rh, Error* e);

// Commands.
void userOpen(Rh* rh, Error* e);
void userAdmin(Rh* rh, Error* e);
void userAnnotate(Rh* rh, Error* e);
void userArchive(Rh* rh, Error* e);
void userAttribute(Rh* rh, Error* e);
void userBranch(Rh* rh, Error* e);
// Singular and plural are separate handlers: userClients and userClient here, and likewise for
// Depot, Group, Job, Label's neighbours aside, Server, Stream and User. The compiler cannot tell a
// swapped pair apart, so check the final "s" when adding a table entry.
void userClients(Rh* rh, Error* e);
void userChange(Rh* rh, Error* e);
void userChangelists(Rh* rh, Error* e);
void userClient(Rh* rh, Error* e);
void userConfigure(Rh* rh, Error* e);
void userInteg(Rh* rh, Error* e);
void userCounter(Rh* rh, Error* e);
void userCounters(Rh* rh, Error* e);
void userCstat(Rh* rh, Error* e);
void userDbschema(Rh* rh, Error* e);
void userDbpack(Rh* rh, Error* e);
void userDbstat(Rh* rh, Error* e);
void userDbverify(Rh* rh, Error* e);
void userDepot(Rh* rh, Error* e);
void userDepots(Rh* rh, Error* e);
void userDescribe(Rh* rh, Error* e);
void userDf(Rh* rh, Error* e);
void userDiff(Rh* rh, Error* e);
void userDiff2(Rh* rh, Error* e);
void userDirs(Rh* rh, Error* e);
void userFiles(Rh* rh, Error* e);
void userDuplicate(Rh* rh, Error* e);
void userExport(Rh* rh, Error* e);
void userFilelog(Rh* rh, Error* e);
void userFix(Rh* rh, Error* e);
void userFixes(Rh* rh, Error* e);
void userSync(Rh* rh, Error* e);
void userFstat(Rh* rh, Error* e);
void userGot(Rh* rh, Error* e);
// Wrong flags, a pattern that does not compile or a context count out of range stay in e and end
// the command before a file is searched. An archive that cannot be opened is only reported, and
// the search goes on with the next revision. -C sets both context counts first and -B or -A then
// replaces its own, so -C 3 -A 1 gives three lines before a match and one after. When
// ForwardIfReplica returns true, the handler returns without calling EndCommand.
void userGrep(Rh* rh, Error* e);
void userGroup(Rh* rh, Error* e);
void userGroups(Rh* rh, Error* e);
// Takes several words in one call and answers them in the order given. An unknown word gets a
// message of its own and does not stop the rest, so e is set only when the arguments fail to
// parse.
void userHelp(Rh* rh, Error* e);
void userIchanges(Rh* rh, Error* e);
void userIndex(Rh* rh, Error* e);
void userInfo(Rh* rh, Error* e);
void userInteged(Rh* rh, Error* e);
void userIstat(Rh* rh, Error* e);
void userJob(Rh* rh, Error* e);
void userJobs(Rh* rh, Error* e);
void userJobspec(Rh* rh, Error* e);
void userJournaldbchecksums(Rh* rh, Error* e);
void userLabel(Rh* rh, Error* e);
void userLabelsync(Rh* rh, Error* e);
void userLock(Rh* rh, Error* e);
void userLockstat(Rh* rh, Error* e);
void userLogappend(Rh* rh, Error* e);
void userLogger(Rh* rh, Error* e);
void userLogin(Rh* rh, Error* e);
// Every function of the authentication server's table (rhauthforward.cc).
void forwardToAuthServer(Rh* rh, Error* e);
void userLogout(Rh* rh, Error* e);
void userLogparse(Rh* rh, Error* e);
void userLogrotate(Rh* rh, Error* e);
void userLogschema(Rh* rh, Error* e);
void userLogstat(Rh* rh, Error* e);
void userLogtail(Rh* rh, Error* e);
void userMonitor(Rh* rh, Error* e);
void userMove(Rh* rh, Error* e);
void userObliterate(Rh* rh, Error* e);
void userOpened(Rh* rh, Error* e);
void userPing(Rh* rh, Error* e);
void userPopulate(Rh* rh, Error* e);
void userPull(Rh* rh, Error* e);
void userPasswd(Rh* rh, Error* e);
void userProtect(Rh* rh, Error* e);
void userProtects(Rh* rh, Error* e);
void userReconcile(Rh* rh, Error* e);
void userReopen(Rh* rh, Error* e);
void userResolve(Rh* rh, Error* e);
void userResolved(Rh* rh, Error* e);
void userRestore(Rh* rh, Error* e);
void userRevert(Rh* rh, Error* e);
void userRetype(Rh* rh, Error* e);
void userReview(Rh* rh, Error* e);
void userReviews(Rh* rh, Error* e);
void userSearch(Rh* rh, Error* e);
void userServer(Rh* rh, Error* e);
void userServerid(Rh* rh, Error* e);
void userServers(Rh* rh, Error* e);
void userShelve(Rh* rh, Error* e);
void userSnap(Rh* rh, Error* e);
void userStream(Rh* rh, Error* e);
void userStreams(Rh* rh, Error* e);
void userSubmit(Rh* rh, Error* e);
void userTickets(Rh* rh, Error* e);
void userTriggers(Rh* rh, Error* e);
void userTypemap(Rh* rh, Error* e);
void userUnlock(Rh* rh, Error* e);
void userUnshelve(Rh* rh, Error* e);
void userUser(Rh* rh, Error* e);
void userUsers(Rh* rh, Error* e);
void userVerify(Rh* rh, Error* e);
void userWhere(Rh* rh, Error* e);

// Archive transfer.
void lbrOpenMerge(Rh* rh, Error* e);
void lbrWriteFile(Rh* rh, Error* e);
void lbrForsakeFile(Rh* rh, Error* e);
void lbrMergeFile3(Rh* rh, Error* e);

// Requests of other servers (rhremote.cc).
void rmtDbPipe(Rh* rh, Error* e);
void rmtFileFetch(Rh* rh, Error* e);
void rmtServerID(Rh* rh, Error* e);
void rmtSequence(Rh* rh, Error* e);
void rmtJournal(Rh* rh, Error* e);
void rmtAuth(Rh* rh, Error* e);

#endif
