/*
 * Resolves a file by choosing one whole side, with no merged text. CopyDigest, when used, comes
 * first; Open then digests your file and opens a temporary, Write fills that with their text, and
 * Close compares the three digests to set at most one change count. AutoResolve turns the counts
 * into a choice, or compares the two files when there is no base digest, and Resolve offers that
 * choice as the prompt's default. Select acts only on CMS_THEIRS; any other choice leaves your
 * file as it is.
 */
#include "client/clientmerge2.h"

#include "client/clientuser.h"
#include "support/error.h"
#include "support/md5.h"
#include "support/msgclient.h"

namespace {

// The nullptr has to stay last: Help is given no length.
const char* const kHelp2[] = {
    "Two-way merge options:",
    "",
    "    Accept:",
    "            at              Keep only changes to their file.",
    "            ay              Keep only changes to your file.",
    "",
    "    Diff:",
    "            d               Diff their file against yours->",
    "",
    "    Edit:",
    "            et              Edit their file (read/write).",
    "            ey              Edit your file (read/write).",
    "",
    "    Misc:",
    "            s               Skip this file.",
    "            h               Print this help message.",
    "            ^C              Quit the resolve operation.",
    "",
    nullptr,
};

bool IsText(int type) {
  // Only the low four bits are compared, so type flags above them make no difference.
  int low = type & 0xF;
  return low == FileText || low == FileUnicode || low == FileUtf16;
}

// The command of a reply: a two-letter word may be followed by anything, a
// one-letter one must stand alone.
bool Cmd(const StrBuf& reply, const char* word) {
  if (word[1]) return reply.Length() >= 2 && reply.Text()[0] == word[0] && reply.Text()[1] == word[1];
  return reply.Length() == 1 && reply.Text()[0] == word[0];
}

}  // namespace

ClientMerge2::ClientMerge2(ClientUser* u, FileSysType yourType, FileSysType theirType)
    : ClientMerge(u),
      yours(u->File(yourType)),
      theirs(u->File(theirType)),
      checksum(new MD5),
      yourChunks(0),
      theirChunks(0),
      conflictChunks(0),
      bothChunks(0),
      hasDigest(0) {
  // Select clears this once their file has become yours.
  theirs->isTemp = 1;
}

ClientMerge2::~ClientMerge2() {
  delete yours;
  delete theirs;
  delete checksum;
}

// Has to come before Open: Open takes yourDigest, and Write feeds the checksum, only when
// hasDigest is set. A null digest changes nothing.
void ClientMerge2::CopyDigest(StrPtr* digest, Error*) {
  if (!digest) return;
  baseDigest.Set(digest);
  hasDigest = 1;
}

void ClientMerge2::Open(StrPtr* name, Error* e, CharSetCvt* cvt, int charset) {
  yours->Set(*name);
  if (hasDigest) yours->Digest(&yourDigest, e);
  if (e->Test()) return;
  theirs->MakeLocalTemp(name->Text());
  theirs->perms = PermReadWrite;
  if (charset) yours->contentCharSet = theirs->contentCharSet = charset;
  theirs->Open(OpenWrite, e);
  if (e->Test()) return;
  theirs->Translator(cvt);
}

void ClientMerge2::Write(StrPtr* buf, StrPtr*, Error* e) {
  theirs->Write(buf->Text(), buf->Length(), e);
  if (hasDigest) checksum->Update(*buf);
}

void ClientMerge2::Close(Error* e) {
  theirs->Close(e);
  if (!hasDigest) return;
  checksum->Final(theirDigest);
  // With base A, yours A and theirs B, theirChunks becomes 1; with A, B, B it is bothChunks; with
  // A, B, C it is conflictChunks. When all three agree, every count stays 0.
  bool baseYours = baseDigest == yourDigest;
  bool baseTheirs = baseDigest == theirDigest;
  if (baseYours && !baseTheirs)
    theirChunks = 1;
  else if (!baseYours && baseTheirs)
    yourChunks = 1;
  else if (!baseYours && !baseTheirs) {
    if (yourDigest == theirDigest)
      bothChunks = 1;
    else
      conflictChunks = 1;
  }
}

MergeStatus ClientMerge2::AutoResolve(MergeForce forceMerge) {
  Error msg;
  if (!hasDigest) {
    Error e;
    // Equal files are reported as one change made on both sides. A failed compare is handled like
    // a difference, and forceMerge then picks only the message: the result is CMS_SKIP either way.
    int differ = yours->Compare(theirs, &e);
    if (!e.Test() && !differ) {
      msg.Set(MsgClient::MergeMsg2) << 0 << 0 << 1 << 0;
      ui->Message(&msg);
      return CMS_THEIRS;
    }
    msg.Set(forceMerge == CMF_FORCE ? MsgClient::NonTextFileMerge : MsgClient::ResolveManually);
    ui->Message(&msg);
    return CMS_SKIP;
  }
  msg.Set(MsgClient::MergeMsg2) << yourChunks << theirChunks << bothChunks << conflictChunks;
  ui->Message(&msg);
  if (conflictChunks) return CMS_SKIP;
  // What remains besides a change of yours is a change of theirs, the same change on both sides,
  // or none; their text serves in each case.
  return yourChunks ? CMS_YOURS : CMS_THEIRS;
}

MergeStatus ClientMerge2::Resolve(Error* e) {
  MergeStatus s = AutoResolve(CMF_FORCE);
  // Both types must be text for the edit form of the prompt; et and ey are accepted with either
  // form.
  const bool text = IsText(yours->type) && IsText(theirs->type);
  for (;;) {
    const char* def = s == CMS_THEIRS ? "at" : s == CMS_YOURS ? "ay" : "";
    Error prompt;
    // The format's brackets are an optional section, which drops them: the
    // default brings its own so that the prompt shows it as "[am]".
    StrBuf shown;
    shown << "[" << def << "]";
    prompt.Set(text ? MsgClient::MergePrompt2Edit : MsgClient::MergePrompt2) << shown;
    StrBuf ptext, reply;
    prompt.Fmt(ptext);
    ui->Prompt(ptext, reply, 0, e);
    if (e->Test()) return CMS_QUIT;
    // After CMS_SKIP the default is empty, so an empty reply matches no command, reports BadFlag
    // and prompts again.
    if (!reply.Length()) reply.Set(def);

    Error step;
    if (Cmd(reply, "at")) return CMS_THEIRS;
    if (Cmd(reply, "ay")) return CMS_YOURS;
    if (Cmd(reply, "et"))
      ui->Edit(theirs, &step);
    else if (Cmd(reply, "ey"))
      ui->Edit(yours, &step);
    else if (Cmd(reply, "d"))
      ui->Diff(theirs, yours, 1, nullptr, &step);
    else if (Cmd(reply, "?") || Cmd(reply, "h"))
      ui->Help(kHelp2);
    else if (Cmd(reply, "s"))
      return CMS_SKIP;
    else
      step.Set(MsgClient::BadFlag);
    if (step.Test()) ui->Message(&step);
  }
}

void ClientMerge2::Select(MergeStatus stat, Error* e) {
  if (stat != CMS_THEIRS) return;
  theirs->Chmod(PermReadWrite, e);
  if (e->Test()) return;
  PlaceOver(theirs, yours, e);
  if (e->Test()) return;
  // The path has to be copied before yours is deleted. Afterwards GetYourFile returns this object
  // and GetTheirFile returns null.
  theirs->Set(*yours->Path());
  theirs->isTemp = 0;
  delete yours;
  yours = theirs;
  theirs = nullptr;
}
