// The numbered header fields of a data record: the text each one accepts, storing and reading
// it back, and the captions of all 74.
#include <gtest/gtest.h>

#include <QLocale>

#include "model/datafile/file_record.h"
#include "model/datafile/record_fields.h"
#include "platform/numfmt.h"
#include "support/test_support.h"

namespace {

// Runs each test in a dot and in a comma locale.
class RecordFields : public ::testing::TestWithParam<QLocale::Language> {
protected:
  // Test numbers are written with a dot and turned into the form of the locale under test: "1.5"
  // becomes "1,5" in the German run.
  QString Real(const char* dotted) const { return QString::fromLatin1(dotted).replace(QLatin1Char('.'), sep); }

  // gtest builds the fixture anew for each test, so the locale is in place before the test body
  // converts a number.
  TScopedUserLocale locale{
      QLocale(GetParam(), GetParam() == QLocale::German ? QLocale::Germany : QLocale::UnitedStates)};
  QString sep = GetParam() == QLocale::German ? QStringLiteral(",") : QStringLiteral(".");
};

// Each TEST_P in this suite runs twice, once with a dot and once with a comma.
INSTANTIATE_TEST_SUITE_P(Locales, RecordFields, ::testing::Values(QLocale::English, QLocale::German));

TEST_P(RecordFields, AcceptedTextFollowsEachFieldsRule) {
  struct TCase {
    int nNumber;
    QString sText;
    bool bValid;
  };
  // Most cases come in pairs on either side of a limit: field 5 takes 7 but not 8, field 18 takes
  // 20 characters but not 21. An empty text is no number, blanks around one are accepted, and a
  // field number that does not exist accepts anything. 1e39 is refused because a float ends near
  // 3.4e38.
  const std::vector<TCase> cases = {
      {5, "8", false},   {5, "7", true},    {8, "13", true},   {8, "14", false},   {20, "11", true},
      {20, "12", false}, {30, "-1", false}, {30, "4", true},   {33, "5", false},   {40, "-5", true},
      {3, "abc", false}, {3, "", false},    {3, " 12 ", true}, {3, "+12", true},   {3, "1e2", false},
      {3, Real("1.5"), false},              {1, "-1", false},  {200, "anything", true},
      {18, QString(20, 'x'), true},         {18, QString(21, 'x'), false},
      {25, "1234567", false},               {25, "123456", true}, {27, QString(100, 's'), true},
      {27, QString(101, 's'), false},       {28, QString(31, 'u'), false},
      // What the field can hold, beyond the rule.
      {3, "32767", true},  {3, "32768", false}, {40, "-32768", true}, {40, "-32769", false},
      {51, "255", true},   {51, "256", false},  {51, "-1", false},    {22, "65535", true},
      {22, "65536", false}, {63, "65535", true}, {63, "65536", false}, {7, "2147483647", true},
      {7, "2147483648", false}, {7, "-2147483648", true}, {23, "99999999999999999999999", false},
      {47, "-1", false},   {53, "-1", true},
      // Reals in the user's locale, finite and within a single-precision float.
      {6, Real("0.5"), true}, {6, Real("-0.5"), false}, {6, "abc", false}, {6, Real("1e39"), false},
      {6, Real("3e38"), true}, {54, Real("-1.5"), true}, {54, "nan", false}, {54, "inf", false},
      {66, Real("-2.25"), true}, {66, "x", false},
      // Text in the 8-bit code page only.
      {18, QString::fromUtf8("échantillon"), true}, {18, QString::fromUtf8("Ω"), false},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(ValidRecordField(c.nNumber, c.sText), c.bValid) << c.nNumber << " '" << c.sText.toStdString() << "'";
  // The other locale's separator is no real number here.
  EXPECT_FALSE(ValidRecordField(6, sep == "." ? QStringLiteral("0,5") : QStringLiteral("0.5")));
}

TEST_P(RecordFields, EveryTextDeclaredValidIsStoredAndReadsBack) {
  // The probes lie on both sides of the 8, 16 and 32 bit limits, of the largest float (3.4e38
  // fits, 3.5e38 does not) and of a text length of 80, so each field meets values it takes and
  // values it refuses.
  const QStringList probes = {"0", "1", "-1", "7", "13", "127", "128", "255", "256", "32767", "32768",
                              "-32768", "-32769", "65535", "65536", "2147483647", "-2147483648",
                              "2147483648", "4294967295", Real("0.5"), Real("-2.5"), Real("3.4e38"),
                              Real("3.5e38"), "abc", "", "123456", "1234567", QString(80, 'c'),
                              QString(81, 'c')};
  for (const TFieldDef& d : RecordLayout()) {
    if (!d.nNumber) continue;
    for (const QString& text : probes) {
      TFileRecord rec;
      const TFileRecord before = rec;
      const bool valid = ValidRecordField(d.nNumber, text);
      // ValidRecordField and SetRecordField have to agree on each text: one that is declared valid
      // and then refused, or the reverse, fails here.
      EXPECT_EQ(SetRecordField(rec, d.nNumber, text), valid) << d.sName << " " << text.toStdString();
      if (!valid) {
        // Compares the whole record, so a refused text may not disturb a neighbouring field
        // either.
        EXPECT_TRUE(rec == before) << d.sName << " changed by rejected " << text.toStdString();
        continue;
      }
      const QString got = GetRecordField(rec, d.nNumber);
      if (d.Kind == TFieldKind::Str) {
        EXPECT_EQ(got, text) << d.sName;
      } else if (d.Kind == TFieldKind::F32) {
        double want = 0, have = 0;
        ASSERT_TRUE(TryStrToFloat(text, want));
        ASSERT_TRUE(TryStrToFloat(got, have)) << got.toStdString();
        // Compared as floats because the text read back can have more digits than the one stored,
        // as 0.1 does in the next test.
        EXPECT_EQ(float(have), float(want)) << d.sName;
      } else {
        EXPECT_EQ(got, text.trimmed()) << d.sName;
      }
    }
  }
}

TEST_P(RecordFields, StoringAndReading) {
  TFileRecord rec;
  EXPECT_TRUE(SetRecordField(rec, 19, QString(80, 'a')));
  EXPECT_EQ(rec.sComment.Length(), 80);
  // A text one character too long is refused and the old one stays; it is not cut, as SetText on
  // the string itself would do.
  EXPECT_FALSE(SetRecordField(rec, 19, QString(81, 'b')));
  EXPECT_EQ(rec.sComment.Text(), QString(80, 'a'));
  EXPECT_TRUE(SetRecordField(rec, 19, "short"));
  // Raw[0] is the length 5 and "short" fills Raw[1] to Raw[5], so Raw[6] still held an 'a' of the
  // 80 before.
  EXPECT_EQ(rec.sComment.Raw[6], 0);  // the old text's tail does not linger

  rec.unFlt2ID = 10007;
  EXPECT_EQ(GetRecordField(rec, 64), "10007");
  rec.bTag = 200;
  EXPECT_EQ(GetRecordField(rec, 101), "200");
  rec.snNextInGroup = -3;
  EXPECT_EQ(GetRecordField(rec, 102), "-3");
  rec.Digest = 0xFFFFFFFFu;  // has no number
  rec.fIRR_Time = 0.1f;
  // The float nearest to 0.1 is slightly larger, and 15 significant digits make that visible.
  EXPECT_EQ(GetRecordField(rec, 6), Real("0.100000001490116"));
  rec.fLow = 1500000;
  // Large values come without an exponent and without a thousands separator.
  EXPECT_EQ(GetRecordField(rec, 9), "1500000");
  EXPECT_EQ(GetRecordField(rec, 200), "");
  EXPECT_EQ(GetRecordField(rec, 0), "");

  EXPECT_TRUE(SetRecordField(rec, 69, Real("-7.75")));
  // -7.75 is exact in binary, so the float can be compared directly.
  EXPECT_EQ(rec.mMrk[1].Y, -7.75f);
  // Bit 7 of the record type marks the ROI trailer: a curve cannot hold it.
  EXPECT_TRUE(SetRecordField(rec, 72, "127"));
  EXPECT_FALSE(SetRecordField(rec, 72, "128"));
  // The refused 128 has left the 127 stored before it.
  EXPECT_EQ(rec.bRecType, 127);
  const TFileRecord before = rec;
  EXPECT_TRUE(SetRecordField(rec, 200, "x"));  // no field: accepted, nothing changes
  EXPECT_TRUE(rec == before);
}

TEST(RecordFieldCaptions, TableOfSeventyFour) {
  EXPECT_EQ(RecordFieldCaption(1), "Position");
  EXPECT_EQ(RecordFieldCaption(17), "Chn. off");
  EXPECT_EQ(RecordFieldCaption(55), "Max. absolute stim. light power");
  EXPECT_EQ(RecordFieldCaption(74), "Extraction end");
  EXPECT_EQ(RecordFieldCaption(0), "");
  EXPECT_EQ(RecordFieldCaption(75), "");
  // 100 is the number of a field, yet it has no caption: the table ends at 74.
  EXPECT_EQ(RecordFieldCaption(100), "");
}

}  // namespace
