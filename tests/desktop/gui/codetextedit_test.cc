#include "desktop/gui/codetextedit.h"

#include <gtest/gtest.h>

namespace {

TEST(FormatTextAsHTMLTest, EscapesMarkupAndKeepsLinesAndTabs) {
  struct Case {
    const char* text;
    bool red;
    const char* html;
  } cases[] = {
      {"a<b\n\tc", true, "<font color=\"red\">a&lt;b<br>&nbsp;&nbsp;&nbsp;&nbsp;c</font>"},
      {"a<b\n\tc", false, "a&lt;b<br>&nbsp;&nbsp;&nbsp;&nbsp;c"},
      // Markup of the text itself never becomes markup.
      {"<b>x</b> & \"y\"", false, "&lt;b&gt;x&lt;/b&gt; &amp; &quot;y&quot;"},
      {"\n\n", false, "<br><br>"},
      {"", true, "<font color=\"red\"></font>"},
      {"", false, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatTextAsHTML(QString::fromUtf8(c.text), c.red).toStdString(), c.html) << c.text;
}

}  // namespace
