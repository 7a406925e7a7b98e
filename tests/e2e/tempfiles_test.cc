// Temporary files against a running qxd: every command leaves the
// temporary folders (TEMP) of the server and of the client as it found
// them, when it succeeds and when it fails. The harness gives each server
// a folder of its own and fails the test when anything is left there at
// the server's stop; these cases name what is checked at each step.

#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/e2e/e2edepot.h"

namespace {

class TempFilesTest : public DepotTest {
 protected:
  QxResult Ok(const std::vector<std::string>& cmd, const QxOptions& o = QxOptions()) {
    QxResult r = Qx(cmd, o);
    EXPECT_EQ(r.status, 0) << cmd[0] << ": " << r.out << r.err;
    return r;
  }
  QxOptions Input(const std::string& text) {
    QxOptions o;
    o.input = text;
    return o;
  }
};

TEST_F(TempFilesTest, CommandsLeaveNothingInTheTemporaryFolders) {
  WriteFile("ws/a.c", "one\n");
  WriteFile("ws/b.bin", std::string("\0\1\2", 3));
  Ok({"add", "a.c", "b.bin"});
  Ok({"submit", "-d", "first"});
  Ok({"edit", "a.c"});
  WriteFile("ws/a.c", "two\n");
  Ok({"diff", "a.c"});
  Ok({"change", "-i"}, Input("Change:\tnew\nClient:\tws\nUser:\talice\nStatus:\tnew\n"
                            "Description:\n\tshelved\nFiles:\n\t//depot/a.c\n"));
  Ok({"shelve", "-c", "2"});
  Ok({"describe", "-S", "2"});
  Ok({"shelve", "-d", "-c", "2"});
  Ok({"submit", "-c", "2"});
  Ok({"diff2", "//depot/a.c#1", "//depot/a.c#2"});
  Ok({"annotate", "//depot/a.c"});
  Ok({"print", "//depot/a.c"});
}

TEST_F(TempFilesTest, TriggersWithAFormFileAndAFailingSubmitLeaveNothing) {
  const std::string script = Path("trig.sh");
  WriteFile("trig.sh", "#!/bin/sh\nsed -i 's/enter.description.here/Shown/' \"$1\"\n");
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  Ok({"triggers", "-i"},
     Input("Triggers:\n\tout form-out job \"" + script + " %formfile%\"\n"
           "\tin form-in job \"" + script + " %formfile%\"\n"
           "\tno change-submit //depot/... \"/bin/false\"\n"));
  Ok({"job", "-o"});
  Ok({"job", "-i"}, Input("Job:\tjob000001\nStatus:\topen\nUser:\talice\nDescription:\n\tTyped\n"));
  WriteFile("ws/c.c", "three\n");
  Ok({"add", "c.c"});
  QxResult refused = Qx({"submit", "-d", "refused"});
  EXPECT_NE(refused.status, 0) << refused.out << refused.err;
}

}  // namespace
