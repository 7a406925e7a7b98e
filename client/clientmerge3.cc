/*
 * Sorts the blocks of a three-way merge into base, their and merged temporaries, then settles
 * which text replaces yours. SetNames and SetDiffFlags, when used, come before the first Write.
 * Each Write carries bits that say which texts its block belongs to, and a change of bits starts a
 * new chunk, which may be counted and marked in the result. Close ends the last chunk and takes
 * the digests that DetectResolve later compares with an edited result. The chunk counts and
 * markerCount steer AutoResolve and the defaults and questions of Resolve. Select moves the chosen
 * temporary over yours.
 */
#include "client/clientmerge3.h"

#include <cstdlib>
#include <cstring>

#include "client/clientuser.h"
#include "support/charset.h"
#include "support/diffanalyze.h"
#include "support/error.h"
#include "support/md5.h"
#include "support/msgclient.h"

namespace {

// The nullptr has to stay last: Help is given no length.
const char* const kHelp3[] = {
    "Three-way merge options:",
    "",
    "    Accept:",
    "            at              Keep only changes to their file.",
    "            ay              Keep only changes to your file.",
    "            am              Keep merged file.",
    "            ae              Keep merged and edited file.",
    "            a               Keep autoselected file.",
    "",
    "    Diff:",
    "            dt              See their changes alone.",
    "            dy              See your changes alone.",
    "            dm              See merged changes.",
    "            d               Diff your file against merged file.",
    "",
    "    Edit:",
    "            et              Edit their file (read only).",
    "            ey              Edit your file (read/write).",
    "            e               Edit merged file (read/write).",
    "",
    "    Misc:",
    "            m               Run '$QXMERGE base theirs yours merged'.",
    "            s               Skip this file.",
    "            h               Print this help message.",
    "            ^C              Quit the resolve operation.",
    "",
    "The autoselected 'accept' option is shown in []'s on the prompt.",
    "",
    nullptr,
};

// A two-letter word matches by its start, a one-letter word only when alone: "amx" is taken as am,
// while "ex" is not e and ends as BadFlag. This keeps d apart from dm, dy and dt whatever the
// order of the tests.
bool Cmd(const StrBuf& reply, const char* word) {
  if (word[1]) return reply.Length() >= 2 && reply.Text()[0] == word[0] && reply.Text()[1] == word[1];
  return reply.Length() == 1 && reply.Text()[0] == word[0];
}

void Notice(ClientUser* ui, Error& msg) { ui->Message(&msg); }

}  // namespace

ClientMerge3::ClientMerge3(ClientUser* u, FileSysType yourType, FileSysType resultType,
                           FileSysType theirType, FileSysType baseType)
    : ClientMerge(u),
      yours(u->File(yourType)),
      base(u->File(baseType)),
      theirs(u->File(theirType)),
      result(u->File(resultType)),
      yourSum(new MD5),
      theirSum(new MD5),
      resultSum(new MD5),
      yourChunks(0),
      theirChunks(0),
      conflictChunks(0),
      bothChunks(0),
      lastBits(0),
      markerCount(0),
      showAll(0),
      openLine(0),
      crEnded(0),
      crLines(0),
      theirCvt(nullptr),
      resultCvt(nullptr),
      namesSet(false) {
  // All but yours are temporaries; Select clears the flag on the one that takes the place of
  // yours.
  base->isTemp = theirs->isTemp = result->isTemp = 1;
}

ClientMerge3::~ClientMerge3() {
  delete yours;
  delete base;
  delete theirs;
  delete result;
  delete yourSum;
  delete theirSum;
  delete resultSum;
  // The converters go after the files they were set on. The cvt given to Open, which base uses, is
  // not deleted here.
  delete theirCvt;
  delete resultCvt;
}

// Builds the marker lines; a null name counts as empty. Names b for theirs and c for yours give
// "==== BOTH b c". The texts must stay the same from the first Write on, since IsMarker finds
// markers by comparing whole lines with them.
void ClientMerge3::SetNames(StrPtr* baseName, StrPtr* theirName, StrPtr* yourName) {
  StrRef none("");
  const StrPtr& b = baseName ? *baseName : none;
  const StrPtr& t = theirName ? *theirName : none;
  const StrPtr& y = yourName ? *yourName : none;
  markers[kOriginal].Set(">>>> ORIGINAL ");
  markers[kOriginal].Append(&b);
  markers[kTheirMark].Set("==== THEIRS ");
  markers[kTheirMark].Append(&t);
  markers[kYourMark].Set("==== YOURS ");
  markers[kYourMark].Append(&y);
  markers[kBothMark].Set("==== BOTH ");
  markers[kBothMark].Append(&t);
  markers[kBothMark].Append(" ");
  markers[kBothMark].Append(&y);
  markers[kEndMark].Set("<<<<");
  namesSet = true;
}

void ClientMerge3::Open(StrPtr* name, Error* e, CharSetCvt* cvt, int charset) {
  // Without names the markers still need their fixed parts, or Write would put empty lines in
  // their place.
  if (!namesSet) SetNames(nullptr, nullptr, nullptr);
  yours->Set(*name);
  if (charset)
    yours->contentCharSet = base->contentCharSet = theirs->contentCharSet =
        result->contentCharSet = charset;
  base->MakeLocalTemp(name->Text());
  theirs->MakeLocalTemp(name->Text());
  result->MakeLocalTemp(name->Text());

  base->Open(OpenWrite, e);
  if (e->Test()) return;
  // Select changes the mode of theirs before placing it but not that of the result, which gets its
  // permissions here.
  result->perms = PermReadWrite;
  theirs->Open(OpenWrite, e);
  if (e->Test()) return;
  result->Open(OpenWrite, e);
  if (e->Test()) return;
  if (cvt) {
    delete theirCvt;
    delete resultCvt;
    // Each of the three files receives a different run of text, so each has a converter of its
    // own. DetectResolve also needs resultCvt later, to turn the result back.
    theirCvt = cvt->Clone();
    resultCvt = cvt->Clone();
    base->Translator(cvt);
    theirs->Translator(theirCvt);
    result->Translator(resultCvt);
  }
  yourChunks = theirChunks = conflictChunks = bothChunks = 0;
  // With lastBits at 0 the first block only sets the state: it counts no chunk and writes no
  // marker.
  lastBits = markerCount = openLine = crEnded = 0;
}

// Blocks with the same bits continue one chunk; only a change of bits counts or marks. With
// showAll on, a 10 block followed by a kAllBits block, coming after agreed lines, adds one to
// theirChunks and two to markerCount, for the THEIRS line and the "<<<<" line.
void ClientMerge3::Write(StrPtr* buf, StrPtr* bitsText, Error* e) {
  int bits = bitsText ? std::atoi(bitsText->Text()) : 0;

  if (lastBits && bits != lastBits) {
    // The values 26 and 28 pick a side's marker below but are not counted, so a run of 17, 26, 28
    // is one conflict, not three.
    switch (bits) {
      case 10: ++theirChunks; break;
      case 12: ++yourChunks; break;
      case 14: ++bothChunks; break;
      case 17: ++conflictChunks; break;
      default: break;
    }
    int m = bits == 10 || bits == 26   ? kTheirMark
            : bits == 12 || bits == 28 ? kYourMark
            : bits == 14               ? kBothMark
            : bits == kAllBits         ? kEndMark
                                       : kOriginal;
    // Without showAll only conflicts are marked. The last test looks at lastBits because the block
    // that closes a conflict no longer carries the conflict bit itself.
    if (showAll || (bits & kConflict) || (bits == kAllBits && (lastBits & kConflict))) {
      // A marker has to start its own line for IsMarker to find it: after the text "x" with no
      // line end, "<<<<" is written as "\n<<<<\n".
      if (openLine) result->Write("\n", 1, e);
      result->Write(markers[m].Text(), markers[m].Length(), e);
      // A marker after a line a bare CR ended ends the same way: an LF
      // there would be a byte no input has.
      result->Write(crEnded ? "\r" : "\n", 1, e);
      // The marker ended the line: an empty side's marker after it must
      // not end it again with a line of its own.
      openLine = 0;
      ++markerCount;
    }
  }

  // Set before the return on empty text, so that an empty block still changes the chunk; Close
  // relies on this.
  lastBits = bits;
  if (!buf->Length()) return;

  if (bits & kBase) base->Write(buf->Text(), buf->Length(), e);
  if (bits & kTheirs) {
    theirs->Write(buf->Text(), buf->Length(), e);
    theirSum->Update(*buf);
  }
  // Your text is only hashed, as the file is already on disk. The sums take the text as received,
  // before any conversion by the files' translators.
  if (bits & kYours) yourSum->Update(*buf);
  // Markers, and text written only because of showAll or 17, are left out of this sum, so
  // mergeDigest does not describe a result that has them.
  if (bits & kResult) resultSum->Update(*buf);
  // Only what the merged file got can leave its last line open.
  if ((bits & kResult) || showAll || bits == 17) {
    result->Write(buf->Text(), buf->Length(), e);
    const char last = buf->Text()[buf->Length() - 1];
    // With crLines set, a block ending in "a\r" leaves the line closed and the next marker ends in
    // CR. Without it the same block leaves the line open, and an LF goes before the marker.
    crEnded = crLines && last == '\r';
    openLine = last != '\n' && !crEnded;
  }
}

void ClientMerge3::Close(Error* e) {
  // The server opens a chunk only before its text, so the last one, when
  // it runs to the end of the file, is closed here: as a chunk of lines
  // all agree on would close it, with its end marker on a line of its own.
  if (lastBits && lastBits != kAllBits) {
    // The empty text reaches none of the files; the call only writes a marker where one is due and
    // moves lastBits on. It has to come before the result is closed.
    StrRef none("", 0);
    StrBuf all;
    all << kAllBits;
    Write(&none, &all, e);
  }
  base->Close(e);
  theirs->Close(e);
  result->Close(e);
  theirSum->Final(theirDigest);
  yourSum->Final(yourDigest);
  resultSum->Final(mergeDigest);
}

// Null when the result got markers or a conflict, since the digest covers neither.
StrPtr* ClientMerge3::GetMergeDigest() {
  return !markerCount && !conflictChunks ? &mergeDigest : nullptr;
}

// The order of the tests matters: conflicts come first, then a side without changes yields to the
// other. Counts of 2 yours, 0 theirs and 0 conflicts give CMS_YOURS; no changes of yours gives
// CMS_THEIRS even when theirs has none. With changes on both sides and no markers, CMF_SAFE skips
// and the other modes take the merge.
MergeStatus ClientMerge3::AutoResolve(MergeForce forceMerge) {
  Error msg;
  msg.Set(MsgClient::MergeMsg3) << yourChunks << theirChunks << bothChunks << conflictChunks;
  Notice(ui, msg);

  if (showAll && forceMerge == CMF_FORCE) return CMS_EDIT;
  if (conflictChunks) return forceMerge == CMF_FORCE ? CMS_EDIT : CMS_SKIP;
  if (!yourChunks) return CMS_THEIRS;
  if (!theirChunks) return CMS_YOURS;
  if (!markerCount) return forceMerge == CMF_SAFE ? CMS_SKIP : CMS_MERGED;
  return forceMerge == CMF_FORCE ? CMS_EDIT : CMS_SKIP;
}

// Without a base only theirChunks decides, and neither CMS_MERGED nor CMS_YOURS is returned.
// Forcing takes theirs, or the marked result when showAll is set.
MergeStatus ClientMerge32::AutoResolve(MergeForce forceMerge) {
  Error msg;
  msg.Set(MsgClient::MergeMsg32) << theirChunks;
  Notice(ui, msg);

  if (showAll && forceMerge == CMF_FORCE) return CMS_EDIT;
  if (!theirChunks) return CMS_THEIRS;
  return forceMerge == CMF_FORCE ? CMS_THEIRS : CMS_SKIP;
}

MergeStatus ClientMerge3::DetectResolve() {
  // Select leaves result null once it has been placed.
  if (!result) return CMS_SKIP;
  StrBuf digest;
  Error e;
  // The digests were taken from unconverted text, so the result is read through the reverse
  // converter to be comparable. That converter is taken off the file again before it is deleted.
  CharSetCvt* back = resultCvt ? resultCvt->ReverseCvt() : nullptr;
  result->Translator(back);
  result->Digest(&digest, &e);
  result->Translator(nullptr);
  delete back;

  // When several digests are equal the first match wins, so a text both sides share counts as
  // theirs.
  if (digest == theirDigest) return CMS_THEIRS;
  if (digest == yourDigest) return CMS_YOURS;
  if (digest == mergeDigest) return CMS_MERGED;
  return CMS_EDIT;
}

// Has to come before the texts, because Write consults crLines for each block. The flags are also
// kept as given for the diffs that Resolve shows.
void ClientMerge3::SetDiffFlags(const StrPtr* flags) {
  diffFlags.Set(flags);
  DiffFlags parsed;
  parsed.Init(flags);
  // These flags read a bare CR as the end of a line, so a conflict can
  // start after one inside what is a single line on disk.
  crLines = parsed.sequence == DiffFlags::DashL || parsed.sequence == DiffFlags::DashB ||
            parsed.sequence == DiffFlags::DashW;
}

bool ClientMerge3::IsMarker(const StrRef& line) const {
  if (!line.Length()) return false;
  char c = line.Text()[0];
  if (c != '<' && c != '>' && c != '=') return false;
  // Length and bytes must both match, names included, so a line that merely begins like a marker
  // is ordinary text.
  for (const StrBuf& m : markers)
    if (line.Length() == m.Length() && !std::memcmp(line.Text(), m.Text(), static_cast<size_t>(m.Length())))
      return true;
  return false;
}

bool ClientMerge3::CheckForMarkers(FileSys* f, Error* e) const {
  if (!f) return false;
  f->Open(OpenRead, e);
  if (e->Test()) return false;
  bool found = false;
  StrBuf line;
  while (!found && f->ReadLine(&line, e) && !e->Test()) {
    if (!crLines) {
      found = IsMarker(StrRef(line.Text(), line.Length()));
      continue;
    }
    // A marker may follow a bare CR, and end with one.
    const char* p = line.Text();
    const char* end = p + line.Length();
    // Checks each piece between CRs: "a\r<<<<\r" gives "a", then "<<<<", which is found. An empty
    // piece after a final CR matches nothing.
    while (!found) {
      const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(end - p)));
      const char* stop = cr ? cr : end;
      found = IsMarker(StrRef(p, static_cast<int>(stop - p)));
      if (!cr) break;
      p = cr + 1;
    }
  }
  // A failed close goes to an Error of its own and leaves the caller's e unchanged.
  Error closeErr;
  f->Close(&closeErr);
  return found;
}

bool ClientMerge3::IsAcceptable() {
  // With no markers written the file need not be read. Otherwise its present content decides, so a
  // result whose markers were edited out is acceptable.
  if (!markerCount) return true;
  Error e;
  return !CheckForMarkers(result, &e);
}

MergeStatus ClientMerge3::Resolve(Error* e) {
  MergeStatus s = AutoResolve(CMF_FORCE);
  for (;;) {
    // While markers remain, an empty reply opens the editor ("e") instead of accepting the file
    // ("ae").
    const char* def = s == CMS_MERGED   ? "am"
                      : s == CMS_THEIRS ? "at"
                      : s == CMS_YOURS  ? "ay"
                      : s == CMS_EDIT   ? (markerCount ? "e" : "ae")
                                        : "s";
    Error prompt;
    // The format's brackets are an optional section, which drops them: the
    // default brings its own so that the prompt shows it as "[am]".
    StrBuf shown;
    shown << "[" << def << "]";
    prompt.Set(MsgClient::MergePrompt) << shown;
    StrBuf ptext, reply;
    prompt.Fmt(ptext);
    ui->Prompt(ptext, reply, 0, e);
    if (e->Test()) return CMS_QUIT;
    if (!reply.Length()) reply.Set(def);

    Error step;
    Error question;
    bool edited = false;
    char* flags = diffFlags.Text();

    if (Cmd(reply, "dm")) {
      ui->Diff(base, result, 1, flags, &step);
    } else if (Cmd(reply, "dy")) {
      ui->Diff(base, yours, 1, flags, &step);
    } else if (Cmd(reply, "dt")) {
      ui->Diff(base, theirs, 1, flags, &step);
    } else if (Cmd(reply, "am")) {
      if (s == CMS_EDIT) {
        question.Set(MsgClient::ConfirmEdit);
        if (!Verify(&question, &step)) {
          // Verify returns false both for a no and for a failed prompt; only the failure leaves
          // something in step to show. Either way the main prompt comes back.
          if (step.Test()) ui->Message(&step);
          continue;
        }
      }
      return CMS_MERGED;
    } else if (Cmd(reply, "ae") || (Cmd(reply, "a") && s == CMS_EDIT)) {
      if (markerCount) {
        question.Set(MsgClient::ConfirmMarkers);
        if (!Verify(&question, &step)) {
          if (step.Test()) ui->Message(&step);
          continue;
        }
      }
      return CMS_EDIT;
    } else if (Cmd(reply, "a")) {
      return s;
    } else if (Cmd(reply, "ay")) {
      return CMS_YOURS;
    } else if (Cmd(reply, "at")) {
      // Asked only when taking theirs would drop changes of yours.
      if (yourChunks || conflictChunks) {
        question.Set(MsgClient::Confirm);
        if (!Verify(&question, &step)) {
          if (step.Test()) ui->Message(&step);
          continue;
        }
      }
      return CMS_THEIRS;
    } else if (Cmd(reply, "et")) {
      ui->Edit(theirs, &step);
    } else if (Cmd(reply, "ey")) {
      ui->Edit(yours, &step);
    } else if (Cmd(reply, "d")) {
      ui->Diff(yours, result, 1, flags, &step);
    } else if (Cmd(reply, "?") || Cmd(reply, "h")) {
      ui->Help(kHelp3);
    } else if (Cmd(reply, "e")) {
      ui->Edit(result, &step);
      edited = true;
    } else if (Cmd(reply, "m")) {
      ui->Merge(base, theirs, yours, result, &step);
      edited = true;
    } else if (Cmd(reply, "s")) {
      return CMS_SKIP;
    } else {
      step.Set(MsgClient::BadFlag);
    }

    // Only a change to the result calls for a new choice; et and ey leave s as it was.
    if (edited && !step.Test()) {
      s = DetectResolve();
      Error check;
      if (markerCount && s == CMS_EDIT && CheckForMarkers(result, &check)) {
        // From here on markerCount is a flag for markers still present, no longer a count.
        markerCount = 1;
      } else {
        markerCount = 0;
        // CMS_YOURS would make Select leave your file untouched; as CMS_EDIT the edited result is
        // placed.
        if (s == CMS_YOURS) s = CMS_EDIT;
      }
    }
    if (step.Test()) ui->Message(&step);
  }
}

void ClientMerge3::Select(MergeStatus stat, Error* e) {
  // Points at the member itself, so that the code below can hand over either object and clear the
  // right member.
  FileSys** from = nullptr;
  if (stat == CMS_MERGED || stat == CMS_EDIT) {
    from = &result;
  } else if (stat == CMS_THEIRS) {
    theirs->Chmod(PermReadWrite, e);
    if (e->Test()) return;
    from = &theirs;
  } else {
    return;
  }
  PlaceOver(*from, yours, e);
  // On failure nothing has changed hands: yours is still the same object and the temporary keeps
  // its flag.
  if (e->Test()) return;
  (*from)->Set(*yours->Path());
  (*from)->isTemp = 0;
  // Only after its path has been copied may the old yours go. The member the new one came from is
  // cleared so that the destructor deletes the object once.
  delete yours;
  yours = *from;
  *from = nullptr;
}
