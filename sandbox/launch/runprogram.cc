#include "sandbox/launch/runprogram.h"

#include "sandbox/debuglog.h"
#include "sandbox/strops.h"
#include "support/error.h"
#include "support/runcommand.h"

namespace Launch {

void FillRunArgv(RunArgv& run, const std::vector<std::string>& argv) {
  for (const std::string& a : argv) run.AddArg(StrRef(a.c_str(), static_cast<int>(a.size())));
}

std::string RunAndRead(const std::vector<std::string>& argv) {
  RunArgv run;
  FillRunArgv(run, argv);
  RunCommandIo io;
  StrBuf out;
  Error e;
  int status = io.Run(run, StrRef(""), out, &e);
  if (Log::IsDebug(3))
    Log::Debug() << "RunAndRead() " << API::StrOps::Join(" ", argv) << " status=" << status
                 << std::endl;
  return API::StrOps::FromStrBuf(out);
}

}  // namespace Launch
