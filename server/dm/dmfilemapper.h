// DmFileMapper: one command's file arguments as view mappings - which depot
// files an argument names, which of them the user may list and act on, and
// how they meet the client workspace's view - with the argument's revision
// limits. Set up once per command (Init), then given each argument in turn.
// Owns every map it builds, the limits and the lazy-copy rows; the
// data-manager object, caller and command environment are the command's.
// Derived maps are the mapper's and live until the next argument. One thread.

#ifndef QX_SERVER_DM_DMFILEMAPPER_H
#define QX_SERVER_DM_DMFILEMAPPER_H

#include <vector>

#include "server/dm/dmlimitrev.h"
#include "support/strbuf.h"

class DbArray;
class DbPipe;
class DmCaller;
class DmCommandEnv;
class DmContext;
class Error;
class MapTable;
struct DmrProtect;
struct ErrorId;

// Access bits a command asks Init for; the protection lines' bits are the
// low byte, and kDmAccessEverything shows every line that is not an
// exclusion.
enum : int {
  kDmAccessList = 0x01,
  kDmAccessRead = 0x02,
  kDmAccessBranch = 0x04,
  kDmAccessOpen = 0x08,
  kDmAccessWrite = 0x10,
  kDmAccessReview = 0x20,
  kDmAccessSuper = 0x40,
  kDmAccessAdmin = 0x80,
  kDmAccessEverything = 0x1000,
};

enum : int { kDmRelateListed = 1, kDmRelateSourceListed = 2 };

class DmFileMapper {
 public:
  DmFileMapper();
  ~DmFileMapper();
  DmFileMapper(const DmFileMapper&) = delete;
  DmFileMapper& operator=(const DmFileMapper&) = delete;

  void Init(DmContext* dm, DmCommandEnv* env, DmCaller* caller, int access, Error* e);
  void InitWithMode(DmContext* dm, DmCommandEnv* env, DmCaller* caller, int access, int mode,
                    Error* e);

  // A null argument means the whole workspace or depot.
  void SetArg(const StrPtr* arg, int argKind, Error* e);
  void SetPath(const StrPtr& path, Error* e);
  // Several depot paths, none with a revision, as one argument naming
  // every file any of them names.
  void SetPaths(const std::vector<StrBuf>& paths, Error* e);
  // Resets the limits, parses arg's revision part into them and cuts it off.
  void SetRevSpec(StrBuf& arg, int argKind, Error* e);

  // Derived maps of the current argument, built on first request.
  MapTable* LimitMap();
  MapTable* ClientMap();
  MapTable* HaveMap();
  int MapCount() const;
  void SetNoFilesError();

  // This argument to the other's; the caller's, null on error. side 0
  // relates depot syntax, 1 client syntax. limitToList: 0, or
  // kDmRelateListed (both sides to what the user may list) or
  // kDmRelateSourceListed (this side only: a source the user may not list
  // is named nowhere, while a target keeps its own refusal).
  MapTable* RelateMap(DmFileMapper& other, int limitToList, int side, Error* e);
  // The source-to-target map of an integration, the caller's; null on
  // error. branch, stream and parent may be null; hash (may be null) is
  // in/out; viewOut (may be null) receives the branch view.
  MapTable* IntegMap(DmFileMapper& target, const StrPtr* branch, const StrPtr* stream,
                     const StrPtr* parent, int copy1, int copy2, int limitToTargetClient,
                     int streamClient, int viewOption, unsigned* hash, Error* e,
                     MapTable** viewOut);
  // Arguments "//depot/path#N" of local depots into the lazy-copy rows;
  // when all are taken the list is consumed (argc 1, argv null).
  void ListLazyCopies(int& argc, const StrPtr*& argv, Error* e);
  // Every trigger row (all types) of the groups whose path lines map a
  // file this mapper's client and user opened in change; the caller's.
  // Null on error.
  DbArray* MatchTriggers(int change, Error* e);

  void SetDefaultChange(int change) { defaultChange = change; }
  int DefaultChange() const { return defaultChange; }

  DmContext* Context() const { return dm; }
  DmCaller* Caller() const { return caller; }
  DmCommandEnv* Env() const { return env; }
  DmLimitRev& Limits() { return limits; }
  const DmLimitRev& Limits() const { return limits; }
  MapTable* DepotMap() const { return depotMap; }
  MapTable* CheckMap() const { return checkMap; }
  MapTable* WholeMap() const { return wholeMap; }
  MapTable* ClientViewMap() const { return clientMap; }
  MapTable* ArgMap() const { return argMap; }
  MapTable* PathLHS() const { return pathLHS; }
  MapTable* PathRHS() const { return pathRHS; }
  MapTable* ListMap() const { return listMap; }
  MapTable* AccessMap() const { return accessMap; }
  int Mode() const { return mode; }
  int ClientSyntax() const { return clientSyntax; }
  int ArgLength() const { return argLength; }
  int HavemapCount() const { return havemapCount; }
  const StrBuf& ArgText() const { return argText; }
  const StrBuf& TranslatedPath() const { return translated; }
  // LLfile, LLrev rows; null until ListLazyCopies.
  DbArray* LazyCopies() const { return lazyCopies; }

  // Whether protections lines (in table order) give the access bit to
  // some file of files, as a command's own check decides it: exclusions
  // below a grant take it back.
  static bool Grants(const std::vector<const DmrProtect*>& lines, int access, MapTable* files);

 private:
  void FreeDerived();
  // pathLHS and pathRHS from argMap; path names the argument in errors.
  // Forgets the argument before another is set.
  void ResetArg();
  void JoinArg(const StrPtr& path, Error* e);
  MapTable* LimitedView(MapTable* view, const char* viewName, const char* outName);
  void Protections(int access, Error* e);

  DmContext* dm;
  DmCaller* caller;
  DmCommandEnv* env;
  MapTable* depotMap;
  MapTable* checkMap;
  MapTable* wholeMap;
  MapTable* clientMap;
  MapTable* pathLHS;
  MapTable* argMap;
  MapTable* pathRHS;
  MapTable* limitMap;
  MapTable* clientLimited;
  MapTable* haveMap;
  MapTable* listMap;
  MapTable* accessMap;
  int mode;
  int clientSyntax;
  int argLength;
  int havemapCount;
  DmLimitRev limits;
  StrBuf argText;
  StrBuf translated;
  int defaultChange;
  DbArray* lazyCopies;
};

// The empty-result message of a query: the pipe's own reason for wanted
// when it has one, else msg; a1 and a2 (null for empty) fill its arguments.
void DmtSetEmptyError(Error* e, DbPipe* pipe, int wanted, const ErrorId& msg, const StrPtr* a1,
                      const StrPtr* a2);

#endif
