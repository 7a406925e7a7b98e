/*
 * Turns path-ordered rows into one row per subdirectory by cutting the translated path at its end
 * marker and then moving the input past everything below that subdirectory, so its files are
 * skipped, not read.
 */
#include "server/dm/dmpipedirs.h"

#include <cstring>

#include "server/db/dbpipemap.h"
#include "server/db/dbvtype.h"

namespace {

// Where a translated path says its subdirectory ends.
const char kDirEnd[] = "///";

}  // namespace

DmPipeDirs::DmPipeDirs(DbPipe* in, MapTable* mapping, const char* path, const char* dir)
    : DbPipeThru(new DbPipeMapTrans(in, path, mapping, LHS, dir)),
      dirField(input->layout->Field(dir)),
      pathField(input->layout->Field(path)),
      positionRecord(input->layout->New()) {}

DmPipeDirs::~DmPipeDirs() { input->layout->Free(positionRecord); }

int DmPipeDirs::Fetch(char* r, Error* e) {
  if (!input->Fetch(r, e)) return 0;
  StrBuf* dir = dirField->type->GetStr(r + dirField->offset);
  const char* cut = std::strstr(dir->Text(), kDirEnd);
  // A value without the marker is returned whole, and the input simply goes on to its next row.
  if (!cut) return 1;
  dir->SetLength(static_cast<int>(cut - dir->Text()));
  dir->Terminate();
  // "0" follows "/": positioning there passes every path of the subdirectory.
  input->layout->Reset(positionRecord);
  StrBuf* key = pathField->type->GetStr(positionRecord + pathField->offset);
  // A value cut to //depot/a gives the key //depot/a0, which sorts after //depot/a/x.
  key->Set(*dir);
  key->Append("0");
  input->Position(positionRecord);
  return 1;
}
