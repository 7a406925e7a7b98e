// A spec definition (first line) and a form (the rest): decoded, parsed,
// formatted and encoded again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "support/error.h"
#include "support/spec.h"
#include "support/specdata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string in(reinterpret_cast<const char*>(data), size);
  size_t nl = in.find('\n');
  // Without a newline nl is npos, so the whole input becomes the definition and the form is empty.
  std::string def = in.substr(0, nl);
  std::string form = nl == std::string::npos ? std::string() : in.substr(nl + 1);

  Error e;
  Spec spec(def.c_str(), "# fuzz\n", &e);
  // Runs first without validation, then with it. Parse errors are not tested, so whatever reached
  // the table is still formatted and parsed again.
  for (int validate = 0; validate < 2; ++validate) {
    Error pe;
    SpecDataTable table;
    spec.Parse(form.c_str(), &table, &pe, validate);
    StrBuf out, enc;
    spec.Format(&table, &out);
    spec.Encode(&enc);
    Error again;
    SpecDataTable table2;
    spec.Parse(out.Text(), &table2, &again, 0);
  }
  return 0;
}
