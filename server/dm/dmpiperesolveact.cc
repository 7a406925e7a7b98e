/*
 * Unfolds each resolve row into one row per resolve type set in its state word, keeping the input
 * row and the next type to try between calls.
 */
#include "server/dm/dmpiperesolveact.h"

#include "server/db/dbvtype.h"

namespace {

// Resolve types; each has two bits in RSstate, 2k (pending) and 2k + 1
// (resolved).
constexpr int kResolveTypes = 6;

}  // namespace

// typeIndex starts as used up, so the first Fetch reads an input row before it looks at inputRow.
DmPipeResolveAct::DmPipeResolveAct(DbPipe* in)
    : DbPipeThru(in), inputRow(in->layout->New()), typeIndex(kResolveTypes) {
  own.CopyFields(*in->layout);
  own.AddField("RSAtype", DbvTypeInt::Instance(), 1);
  own.AddField("RSAres", DbvTypeInt::Instance(), 1);
  layout = &own;
  stateField = in->layout->Field("RSstate");
  typeField = own.Field("RSAtype");
  resField = own.Field("RSAres");
}

DmPipeResolveAct::~DmPipeResolveAct() { input->layout->Free(inputRow); }

int DmPipeResolveAct::Fetch(char* r, Error* e) {
  for (;;) {
    while (typeIndex < kResolveTypes) {
      int k = typeIndex++;
      int state = stateField->type->GetInt(inputRow + stateField->offset);
      // State 9 (binary 1001) gives type 0 the bits 01, RSAres 0, and type 1 the bits 10, RSAres
      // 1.
      int bits = (state >> (2 * k)) & 3;
      if (!bits) continue;
      own.Copy(r, inputRow, *input->layout);
      typeField->type->SetInt(r + typeField->offset, k);
      resField->type->SetInt(r + resField->offset, bits >> 1);
      ++rows;
      return 1;
    }
    if (!input->Fetch(inputRow, e)) return 0;
    typeIndex = 0;
  }
}
