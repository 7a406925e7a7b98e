// Form values from tagged spec output and back to form text, and the date
// and line rules of forms.

#include "desktop/op/formhandler.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <memory>

#include "desktop/op/context.h"
#include "desktop/op/formdesc.h"
#include "desktop/op/operation.h"
#include "tests/desktop/op/testutil_op.h"

namespace {

using namespace Op;

TEST(FormHandlerTest, ServerDatesBecomeSeconds) {
  ScopedZone zone("UTC0");
  struct Case {
    const char* text;
    int offset;
    bool serverZone;
    const char* want;  // null: a null text
  } cases[] = {
      {"", 3600, true, nullptr},
      {"1000", 3600, true, "4600"},
      {"1000", 3600, false, "1000"},
      {"-5", 0, true, "4294967291"},
      {"yesterday", 3600, true, "yesterday"},
      // ISO dates are read as local time; the offset applies without the flag.
      {"2012-03-01T10:20:30", 3600, true, "1330597230"},
      {"2012-03-01T10:20:30", 3600, false, "1330593630"},
      // Past the 32-bit range: the seconds as they are.
      {"2100-01-01T00:00:00", 3600, false, "4102444800"},
  };
  for (const Case& c : cases) {
    const QString got = FormHandler::NormalizeDate(c.text, c.offset, c.serverZone);
    if (!c.want)
      EXPECT_TRUE(got.isNull()) << c.text;
    else
      EXPECT_EQ(got, c.want) << c.text << " " << c.offset << " " << c.serverZone;
  }
}

TEST(FormHandlerTest, DatesForTheServerAndLines) {
  ScopedZone zone("UTC0");
  EXPECT_EQ(FormData::FormatDate("007", 60), "7");
  EXPECT_EQ(FormData::FormatDate("Thu  Mar 1 10:20:30 2012", 60), "1330597170");
  EXPECT_EQ(FormData::FormatDate("2012/03/01", 60), "2012/03/01");

  EXPECT_EQ(FormHandler::SplitLines("a\r\nb\rc\n"), QStringList({"a", "b", "c", ""}));
  EXPECT_EQ(FormHandler::SplitLines("one"), QStringList({"one"}));
}

const char kJobSpec[] =
    "Job;code:101;rq;len:32;;"
    "Status;code:102;type:select;opt:required;val:open/closed;;"
    "Severity;code:103;type:select;val:A/B;;"
    "View;code:104;type:wlist;words:2;;"
    "Date;code:105;type:date;opt:once;;"
    "Description;code:106;type:text;;";

FormDesc JobDesc() {
  FormDesc d;
  d.setSpecdef(kJobSpec, "");
  return d;
}

class FormHandlerFormTest : public ::testing::Test {
 protected:
  // The server's zone is an hour ahead of this machine's, and dates are
  // shown in it.
  void SetUp() override {
    Operation* info = Operation::Create(OP_INFO);
    ops.emplace_back(info);
    emit context.schedulingOperation(*info);
    emit info->taggedData(*info, {{"serverDate", "2012/06/30 14:05:00 +0100 BST"}});
    ASSERT_EQ(context.serverTimeZoneOffset(), 3600);
    context.setServerTimeZone(true);
  }

  ScopedZone zone{"UTC0"};
  Context context;
  std::vector<std::unique_ptr<Operation>> ops;
};

TEST_F(FormHandlerFormTest, TaggedValuesFillTheFieldsAndTheRestIsKeptAside) {
  FormHandler h;
  h.updateForm({{"Job", "job1"},
                {"Status", "open"},
                {"Severity", "A"},
                {"View0", "//a/... //ws/a/..."},
                {"View1", "//b/... //ws/b/..."},
                {"View3", "//c/... //ws/c/..."},
                {"Date", "1000"},
                {"Description", "Broken.\n"},
                {"specdef", "ignored"}},
               JobDesc(), &context);
  EXPECT_EQ(h.value("Job"), QVariant("job1"));
  EXPECT_EQ(h.value("View").toStringList(), QStringList({"//a/... //ws/a/...", "//b/... //ws/b/..."}));
  EXPECT_EQ(h.value("Date"), QVariant("4600"));
  // A list ends at its first gap; what lies past it belongs to no field.
  EXPECT_TRUE(h.isExtraTag("View3"));
  EXPECT_TRUE(h.isExtraTag("specdef"));
  EXPECT_FALSE(h.isExtraTag("View1"));
  EXPECT_EQ(h.readQueryProperty("Date", JobDesc()), QVariant(QDateTime::fromSecsSinceEpoch(4600)));
  EXPECT_EQ(h.propertyNames(JobDesc()),
            QList<QByteArray>({"Job", "Status", "Severity", "View", "Date", "Description"}));

  // Select fields left out: a required one keeps its value.
  h.updateForm({{"Job", "job1"}}, JobDesc(), &context);
  EXPECT_EQ(h.value("Status"), QVariant("open"));
  EXPECT_TRUE(h.value("Severity").isNull());
  EXPECT_TRUE(h.value("View").toStringList().isEmpty());
  // An extra tag answers for a field without a value.
  h.updateForm({{"Severity", "B"}}, FormDesc(), &context);
  EXPECT_EQ(h.value("Severity"), QVariant("B"));
}

TEST_F(FormHandlerFormTest, FormattedTextSendsOnceDatesInTheServersOwnForm) {
  FormHandler h;
  h.updateForm({{"Job", "job1"},
                {"Status", "open"},
                {"View0", "//a/... //ws/a/..."},
                {"View1", "\"//b c/...\" //ws/b/..."},
                {"Date", "1000"},
                {"Description", "Broken.\nBadly."}},
               JobDesc(), &context);
  // The date's value was shifted; the server gets back the text it sent.
  EXPECT_EQ(h.formatted(JobDesc(), &context),
            "Job:\tjob1\n"
            "\n"
            "Status:\topen\n"
            "\n"
            "View:\n"
            "\t//a/... //ws/a/...\n"
            "\t\"//b c/...\" //ws/b/...\n"
            "\n"
            "Date:\t1000\n"
            "\n"
            "Description:\n"
            "\tBroken.\n"
            "\tBadly.\n");

  // Once the server's text and the value agree, the value is formatted.
  context.setServerTimeZone(false);
  h.updateForm({{"Date", "1000"}}, JobDesc(), &context);
  QHash<QString, QVariant> values;
  values.insert("Job", "job2");
  values.insert("Date", "Thu Mar 1 10:20:30 2012");
  EXPECT_EQ(h.formatted(values, JobDesc(), &context), "Job:\tjob2\n\nDate:\t1330593630\n");
}

TEST_F(FormHandlerFormTest, NothingToSendGivesANullText) {
  FormHandler h;
  h.setValue("Job", "job1");
  FormDesc fromElements;
  fromElements.setElements(JobDesc().elements());
  FormHandler empty;
  struct Case {
    const char* what;
    const FormHandler& handler;
    FormDesc desc;
  } cases[] = {
      {"null descriptor", h, FormDesc()},
      {"descriptor without a definition", h, fromElements},
      {"no values", empty, JobDesc()},
  };
  for (const Case& c : cases) EXPECT_TRUE(c.handler.formatted(c.desc, &context).isNull()) << c.what;
  EXPECT_FALSE(h.formatted(JobDesc(), nullptr).isNull());
  h.removeValue("Job");
  EXPECT_TRUE(h.value("Job").isNull());
}

}  // namespace
