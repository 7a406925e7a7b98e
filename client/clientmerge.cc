/*
 * Picks the merge driver for a merge type and gives the drivers the steps they share: asking a
 * yes-or-no question, changing a file's mode, and moving a chosen temporary over your file. The
 * public root, top, client and place members decide whether the last two go through a held folder
 * or by path.
 */
#include "client/clientmerge.h"

#include "client/clientfile.h"
#include "client/clientmerge2.h"
#include "client/clientmerge3.h"
#include "client/clientuser.h"
#include "support/error.h"

ClientMerge* ClientMerge::Create(ClientUser* ui, FileSysType yourType, FileSysType resultType,
                                 FileSysType theirType, FileSysType baseType, MergeType type) {
  switch (type) {
    case CMT_BINARY:
      return new ClientMerge2(ui, yourType, theirType);
    case CMT_NOBASE:
      return new ClientMerge32(ui, yourType, resultType, theirType, baseType);
    // CMT_3WAY and any value not named above get the three-way driver.
    default:
      return new ClientMerge3(ui, yourType, resultType, theirType, baseType);
  }
}

ClientMerge* ClientMerge::Create(ClientUser* ui, FileSysType yourType, FileSysType theirType,
                                 MergeType type) {
  // The result takes their type, the base takes yours.
  return Create(ui, yourType, theirType, theirType, yourType, type);
}

bool ClientMerge::Verify(const Error* message, Error* e) {
  StrBuf text;
  message->Fmt(text);
  for (;;) {
    StrBuf reply;
    ui->Prompt(text, reply, 0, e);
    if (e->Test()) return false;
    // An empty reply gives 0, which is neither letter, so the question is asked again.
    char c = reply.Length() ? reply.Text()[0] : 0;
    if (c == 'y' || c == 'Y') return true;
    if (c == 'n' || c == 'N') return false;
  }
}

void ClientMerge::ChmodFile(FileSys* f, const char* perms, Error* e) {
  if (!client) {
    f->Chmod2(FileSys::Perm(perms), e);
    return;
  }
  // The close names no root: the one the open held stands.
  ClientPlace place;
  const ClientHold hold = clientHoldAgain(root.get(), top, f, nullptr, &place, e);
  clientChmodIn(client, f, place, hold, FileSys::Perm(perms), e);
}

void ClientMerge::PlaceOver(FileSys* from, FileSys* yours, Error* e) {
  clientPlaceOver(from, yours, place, nullptr, e);
}
