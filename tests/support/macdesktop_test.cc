// The desktop layer of a build without a Mac desktop: what it refuses, the
// script text it would run, and bundle executables found from the layout.

#include "support/macdesktop.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/scratch_dir.h"

namespace {

TEST(MacDesktop, NoDesktopHere) {
  EXPECT_FALSE(WindowServicesAvailable());
  EXPECT_FALSE(RunCommandInNewTerminal("echo hi"));
}

TEST(MacDesktop, ScriptQuotesTheCommand) {
  StrBuf s;
  TerminalScriptSource("say \"hi\" \\ \"there\"", s);
  const std::string text(s.Text(), static_cast<size_t>(s.Length()));
  const std::string literal = "\"say \\\"hi\\\" \\\\ \\\"there\\\"\"";
  EXPECT_NE(text.find("do script " + literal + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("do script " + literal + " in window 1"), std::string::npos) << text;
  EXPECT_NE(text.find("exists process \"Terminal\""), std::string::npos);
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
}

TEST(MacDesktop, BundleExecutable) {
  ScratchDir dir;
  const std::string app = dir / "Tool.app";
  mkdir(app.c_str(), 0755);
  mkdir((app + "/Contents").c_str(), 0755);
  mkdir((app + "/Contents/MacOS").c_str(), 0755);
  const std::string plist =
      "<plist><dict><key>CFBundleName</key><string>Tool</string>\n"
      "<key>CFBundleExecutable</key>\n  <string>tool-bin</string></dict></plist>";
  WriteFile(app + "/Contents/Info.plist", plist);
  EXPECT_EQ(CreateFullPathToApplicationBundle(app.c_str()), nullptr);  // not there yet
  WriteFile(app + "/Contents/MacOS/tool-bin", "#!/bin/sh\n");
  char* exe = CreateFullPathToApplicationBundle(app.c_str());
  ASSERT_NE(exe, nullptr);
  char real[4096];
  ASSERT_NE(realpath((app + "/Contents/MacOS/tool-bin").c_str(), real), nullptr);
  EXPECT_STREQ(exe, real);
  std::free(exe);
  // A folder that is no bundle, and a bundle that names no executable.
  EXPECT_EQ(CreateFullPathToApplicationBundle(dir.path().c_str()), nullptr);
  WriteFile(app + "/Contents/Info.plist", "<key>CFBundleName</key><string>x</string>");
  EXPECT_EQ(CreateFullPathToApplicationBundle(app.c_str()), nullptr);
  EXPECT_EQ(CreateFullPathToApplicationBundle(nullptr), nullptr);
}

}  // namespace
