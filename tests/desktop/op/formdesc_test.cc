// Form descriptors from definition strings and from the spec command's
// tagged output, written back; job views from filter queries.

#include "desktop/op/formdesc.h"

#include <gtest/gtest.h>

#include <QDate>

#include "desktop/core/util/queryexpression.h"
#include "desktop/op/queryjobviewconverter.h"
#include "tests/desktop/core/testing/qttest.h"

namespace {

using namespace Op;

// A single semicolon parts the attributes, a double one ends the field. The samples mix both ways
// to mark a required field, "rq" and "opt:required", and hold a preset with blanks in it.
const char* const kJobSpec =
    "Job;code:101;rq;len:32;;"
    "Status;code:102;type:select;rq;pre:open;val:open/suspended/closed;;"
    "User;code:103;rq;len:32;pre:$user;;"
    "Description;code:105;type:text;opt:required;pre:first line second;;";

// Covers the shapes the comment reader meets: a field's help on its own line, a further line that
// adds to the same field, a line without "#" that is ignored, and a field with no help at all.
const char* const kJobComments =
    "# A job specification.\n"
    "#\n"
    "#  Job:         The job name.\n"
    "#  Status:      Either 'open', 'closed' or 'suspended'.\n"
    "#               Can be changed.\n"
    "not a comment\n"
    "#  Empty:\n"
    "#  Description: Comments about the job.\n";

TEST(FormDescTest, DefinitionStringGivesElementsByNameAndCode) {
  FormDesc fd;
  EXPECT_TRUE(fd.isNull());
  // An empty form still hands out an element; its empty name is the sign that nothing was found.
  // Lookups of unknown fields answer the same way.
  EXPECT_TRUE(fd.identiferElement().name().isEmpty());
  fd.setSpecdef(kJobSpec, kJobComments);
  ASSERT_FALSE(fd.isNull());
  ASSERT_EQ(fd.elements().size(), 4);
  EXPECT_EQ(fd.spec(), kJobSpec);
  // The identifying field is the first one of the definition.
  EXPECT_EQ(fd.identiferElement().name(), "Job");

  const FormDesc::Element status = fd.element("Status");
  EXPECT_EQ(status.code(), 102);
  EXPECT_EQ(status.type(), FormDesc::Select);
  EXPECT_EQ(status.option(), FormDesc::Required);
  EXPECT_TRUE(status.isRequired());
  EXPECT_FALSE(status.isReadOnly());
  EXPECT_EQ(status.values(), "open/suspended/closed");
  EXPECT_EQ(status.comments(),
            QStringList({"Either 'open', 'closed' or 'suspended'.", "Can be changed."}));
  // After a definition string, a code given as text is found like a name. A form built from tagged
  // output does not do this, as the next test shows.
  EXPECT_EQ(fd.element("105").name(), "Description");
  EXPECT_EQ(fd.element(103).name(), "User");
  EXPECT_EQ(fd.element("Description").preset(), "first line second");
  EXPECT_EQ(fd.element("Description").type(), FormDesc::Text);
  EXPECT_EQ(fd.element("Job").length(), 32);
  EXPECT_TRUE(fd.element("Nothing").name().isEmpty());

  const auto help = FormDesc::CommentsByField(kJobComments);
  // A field without help gets no entry, not an empty list, so contains() tells whether there is
  // anything to show.
  EXPECT_FALSE(help.contains("Empty"));
  EXPECT_EQ(help.value("Job"), QStringList({"The job name."}));
}

TEST(FormDescTest, RejectedDefinitionKeepsWhatWasThere) {
  FormDesc fd;
  fd.setSpecdef(kJobSpec, "");
  const FormDesc before = fd;
  // The unknown type makes the whole definition fail. Fields and text must both stay, or the form
  // would hold elements that its own spec() doesn't describe.
  fd.setSpecdef("Job;type:nosuchtype;;", "");
  EXPECT_EQ(fd, before);
  EXPECT_EQ(fd.spec(), kJobSpec);
  // An empty definition is not an error: it clears the form.
  fd.setSpecdef("", "");
  EXPECT_TRUE(fd.isNull());
  EXPECT_EQ(fd.spec(), "");
}

// Fields entries hold code, name, type, length and option. The other entries find their field by
// the name they begin with, not by their number: Values1 belongs to Status, although Status is
// Fields1 only by chance. Formats1 names a field that doesn't exist and is ignored.
TagDict JobTags() {
  TagDict t;
  t.insert("Fields0", "101 Job word 32 key");
  t.insert("Fields1", "102 Status select 10 required");
  t.insert("Fields2", "105 Description text 0 optional");
  t.insert("Fields3", "106 Date date 20 always");
  t.insert("Words0", "Status 3");
  t.insert("Formats0", "Status 2 L");
  t.insert("Formats1", "Nobody 9 R");
  t.insert("Values1", "Status open/closed");
  t.insert("Presets0", "Status open");
  t.insert("Presets2", "Description several words here");
  t.insert("Comments", kJobComments);
  return t;
}

TEST(FormDescTest, TaggedOutputGivesElementsAndADefinitionTheLibraryReads) {
  FormDesc fd;
  fd.set(JobTags());
  ASSERT_EQ(fd.elements().size(), 4);
  const FormDesc::Element job = fd.element("Job");
  EXPECT_EQ(job.option(), FormDesc::Key);
  // A key counts as both required and read-only, which is why it is written as "rq;ro" below.
  EXPECT_TRUE(job.isRequired());
  EXPECT_TRUE(job.isReadOnly());
  const FormDesc::Element status = fd.element("Status");
  EXPECT_EQ(status.words(), 3);
  EXPECT_EQ(status.sequence(), 2);
  EXPECT_EQ(status.format(), FormDesc::Left);
  EXPECT_EQ(status.values(), "open/closed");
  EXPECT_EQ(status.preset(), "open");
  EXPECT_EQ(status.comments().size(), 2);
  // A preset of several words keeps them all.
  EXPECT_EQ(fd.element("Description").preset(), "several words here");
  EXPECT_TRUE(fd.element("101").name().isEmpty());
  EXPECT_EQ(fd.element(106).name(), "Date");

  // Defaults are left out: no type for a word, no option for an optional field, no length when it
  // is 0. So "105 Description text 0 optional" yields only code, type and preset.
  EXPECT_EQ(fd.spec(),
            "Job;code:101;rq;ro;len:32;;"
            "Status;code:102;type:select;opt:required;fmt:L;words:3;rq;seq:2;len:10;"
            "pre:open;val:open/closed;;"
            "Description;code:105;type:text;pre:several words here;;"
            "Date;code:106;type:date;opt:always;ro;len:20;;");
  // The library parses what we wrote into the same fields.
  FormDesc back;
  back.setSpecdef(fd.spec().toLatin1().constData(), "");
  ASSERT_EQ(back.elements().size(), 4);
  for (int i = 0; i < 4; ++i) {
    const auto a = fd.elements()[i];
    const auto b = back.elements()[i];
    EXPECT_EQ(a.name(), b.name());
    EXPECT_EQ(a.code(), b.code());
    EXPECT_EQ(a.type(), b.type());
    EXPECT_EQ(a.isRequired(), b.isRequired());
    EXPECT_EQ(a.isReadOnly(), b.isReadOnly());
    // encode takes the field's position, so both sides must be given the same one.
    EXPECT_EQ(a.encode(i), b.encode(i));
  }
}

TEST(FormDescTest, GapsAndPositionalCodes) {
  TagDict t;
  t.insert("Fields0", "0 A word 0 optional");
  t.insert("Fields2", "2 C word 0 optional");
  FormDesc fd;
  fd.set(t);
  // Reading stops at the first missing number: Fields1 is absent, so C in Fields2 is never
  // reached.
  ASSERT_EQ(fd.elements().size(), 1);
  // The code 0 equals the field's position and is not written; reading "A;;" gives it back from
  // the position.
  EXPECT_EQ(fd.spec(), "A;;");
  FormDesc back;
  back.setSpecdef("A;;", "");
  EXPECT_EQ(back.element("A").code(), 0);

  FormDesc built;
  built.setElements(fd.elements());
  // Setting elements directly does not write a definition, so spec() stays empty although the
  // fields can be found.
  EXPECT_EQ(built.spec(), "");
  EXPECT_EQ(built.element("A").name(), "A");

  FormDesc a, b;
  a.setSpecdef(kJobSpec, kJobComments);
  b.setSpecdef(kJobSpec, "");
  // The help texts are part of the comparison, even where the definitions are equal.
  EXPECT_NE(a, b);
  EXPECT_EQ(getValue(t, "Fields", 1), QString());
  // Qt treats a null and an empty string as equal, so the line above can't prove that the tag was
  // missing; this one does.
  EXPECT_TRUE(getValue(t, "Fields", 1).isNull());
}

// allowEmpty decides what an empty value means. Without it, a comparison with "" asks for an unset
// field and gives "^Status=*"; with it, there is no view.
Query Cmp(const QString& field, Query::ComparisonType type, const QVariant& value,
          bool negate = false, bool allowEmpty = false) {
  Query q = Query::ComparisonQuery(
      field, type, QueryExpression(QueryExpression::TypeConstantValue, value, allowEmpty));
  q.setNegatesResult(negate);
  return q;
}

Query Compound(Query::CompoundType type, const QList<Query>& subs, bool negate = false) {
  Query q = Query::CompoundQuery(type, subs);
  q.setNegatesResult(negate);
  return q;
}

TEST(JobViewTest, ComparisonsAndCompounds) {
  const auto And = Query::CompoundTypeAnd;
  const auto Or = Query::CompoundTypeOr;
  const Query open = Cmp("Status", Query::ComparisonTypeEqualTo, "open");
  const Query bob = Cmp("User", Query::ComparisonTypeEqualTo, "bob");
  // A term that excludes needs a term that selects beside it. In And, "Status=open" does that.
  // Alone in And, or as a branch of Or, the query brings its own: "(User=* ^User=bob)".
  const Query notBob = Cmp("User", Query::ComparisonTypeEqualTo, "bob", true);
  // Here the added term is "job=*", since "Fix=* ^Fix=*" would select nothing.
  const Query noFix = Cmp("Fix", Query::ComparisonTypeEqualTo, "");
  // Some rows turn on one detail. A time of day is cut from a date: 3:04 on 1 May gives
  // "2012/05/01". A parenthesis is escaped in "a(b", but not in a value with a blank or for the
  // field JobView. In Or, a part without a view is dropped and the rest is kept.
  struct Case {
    Query query;
    const char* view;  // nullptr: no view
  } cases[] = {
      {open, "Status=open"},
      {Cmp("Status", Query::ComparisonTypeEqualTo, "open", true), "^Status=open"},
      {Cmp("Description", Query::ComparisonTypeContains, "crash"), "Description=*crash*"},
      {Cmp("Description", Query::ComparisonTypeBeginsWith, "fix"), "Description=fix*"},
      {Cmp("Description", Query::ComparisonTypeEndsWith, "fix"), "Description=*fix"},
      {Cmp("Date", Query::ComparisonTypeLessThan, QDate(2012, 5, 1)), "Date<2012/05/01"},
      {Cmp("Date", Query::ComparisonTypeGreaterThanOrEqualTo, QDateTime(QDate(2012, 5, 1), QTime(3, 4))),
       "Date>=2012/05/01"},
      {Cmp("Status", Query::ComparisonTypeEqualTo, ""), "^Status=*"},
      {Cmp("Status", Query::ComparisonTypeEqualTo, "", true), "Status=*"},
      {Cmp("Status", Query::ComparisonTypeEqualTo, "", false, true), nullptr},
      {Cmp("*", Query::ComparisonTypeEqualTo, "crash"), "crash"},
      {Cmp("", Query::ComparisonTypeEqualTo, "crash"), nullptr},
      {Cmp("Description", Query::ComparisonTypeEqualTo, "a(b"), "Description=a\\(b"},
      {Cmp("Description", Query::ComparisonTypeEqualTo, "a (b"), "Description=a (b"},
      {Cmp("JobView", Query::ComparisonTypeEqualTo, "a(b"), "JobView=a(b"},
      {Compound(And, {open, bob}), "Status=open User=bob"},
      {Compound(Or, {open, bob}), "Status=open | User=bob"},
      {Compound(And, {open, notBob}), "Status=open  ^User=bob"},
      {Compound(And, {notBob}), "(User=*  ^User=bob)"},
      {Compound(Or, {open, notBob}), "Status=open | (User=* ^User=bob)"},
      {Compound(Or, {open, noFix}), "Status=open | (job=* ^Fix=*)"},
      {Compound(And, {open, Compound(Or, {Cmp("User", Query::ComparisonTypeEqualTo, "a"),
                                          Cmp("User", Query::ComparisonTypeEqualTo, "b")})}),
       "Status=open (User=a | User=b)"},
      {Compound(And, {open, bob}, true), "^Status=open ^User=bob"},
      {Compound(And, {open, notBob}, true), "^Status=open  User=bob"},
      {Compound(Or, {Cmp("", Query::ComparisonTypeEqualTo, "x"), bob}), "User=bob"},
      {Compound(And, {}), nullptr},
      {Query(), nullptr},
  };
  for (const Case& c : cases) {
    // Without a form, field names are not checked against anything.
    const QString v = QueryJobViewConverter::JobViewFromQuery(c.query, nullptr);
    if (c.view) {
      EXPECT_EQ(v, c.view);
    } else {
      // Null is asked for explicitly, because an empty view would compare equal to it.
      EXPECT_TRUE(v.isNull()) << v.toStdString();
    }
  }
}

TEST(JobViewTest, FormChecksFieldsAndStreamsEscapeEverything) {
  FormDesc jobs;
  jobs.setSpecdef(kJobSpec, "");
  // The job form has no field Owner, so the query gives no view at all instead of one the form
  // does not support.
  EXPECT_TRUE(QueryJobViewConverter::JobViewFromQuery(
                  Cmp("Owner", Query::ComparisonTypeEqualTo, "x"), &jobs).isNull());
  // "*" stands for a search across fields, so it passes though the form has no field of that name.
  EXPECT_EQ(QueryJobViewConverter::JobViewFromQuery(
                Cmp("*", Query::ComparisonTypeEqualTo, "x"), &jobs), "x");
  EXPECT_EQ(QueryJobViewConverter::JobViewFromQuery(
                Cmp("User", Query::ComparisonTypeEqualTo, "a b"), &jobs), "User=a b");
  FormDesc streams;
  // With this form blanks and parentheses both get a backslash, while the job form above left the
  // blank in "a b" alone.
  streams.setSpecdef("Stream;code:701;rq;;Owner;code:702;;", "");
  EXPECT_EQ(QueryJobViewConverter::JobViewFromQuery(
                Cmp("Owner", Query::ComparisonTypeEqualTo, "a (b"), &streams), "Owner=a\\ \\(b");
  // An unknown comparison writes no operator; a non-constant value gives no view.
  EXPECT_EQ(QueryJobViewConverter::JobViewFromQuery(
                Cmp("User", Query::ComparisonTypeMatchesFileSyntax, "bob"), nullptr), "Userbob");
  // The right side names another field instead of holding a value, which a job view is not built
  // from here.
  Query prop = Query::ComparisonQuery(
      "User", Query::ComparisonTypeEqualTo,
      QueryExpression(QueryExpression::TypePropertyName, "Owner", false));
  EXPECT_TRUE(QueryJobViewConverter::JobViewFromQuery(prop, nullptr).isNull());
}

}  // namespace
