/*
 * Buffers and sorts the input on the first Fetch or Position, then serves rows by array index. A
 * collection error is kept and reported by every Fetch until the next fill.
 */
#include "server/db/dbpipesort.h"

#include "server/db/dbarray.h"

DbPipeSort::DbPipeSort(DbPipe* in, const char* keySpec, DbKeepAlive* keepAlive)
    : DbPipeThru(in), rerun(0), next(-1), array(new DbArray(in->layout, keepAlive)) {
  keys.SetOrder(*in->layout, keySpec);
  array->SetDirections(keys);
  layout = array;
}

DbPipeSort::~DbPipeSort() { delete array; }

void DbPipeSort::Fill() {
  next = 0;
  sortError.Clear();
  input->Collect(array, &sortError);
  array->Sort(keys);
  if (sortError.GetSeverity() > E_INFO) array->Clear();
  if (!rerun) input->Release();
}

int DbPipeSort::Fetch(char* r, Error* e) {
  if (next < 0) Fill();
  if (sortError.GetSeverity() > E_INFO) {
    *e = sortError;
    return 0;
  }
  if (array->Fetch(next, r)) {
    ++next;
    ++rows;
    return 1;
  }
  if (rerun) {
    next = -1;
    array->Clear();
  }
  return 0;
}

void DbPipeSort::Position(const char* key) {
  if (next < 0) Fill();
  next = array->Search(key, keys);
}

void DbPipeSort::Release() {
  array->Clear();
  // Without rerun, Fill has already released the input. Index 0 on the emptied array makes later
  // fetches return 0 instead of filling again.
  if (rerun || next < 0) input->Release();
  next = 0;
}
