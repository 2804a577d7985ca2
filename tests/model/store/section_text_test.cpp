// Sections written straight into text give the bytes that the same writes into a section store
// give: key order, replaced idents (letter case aside, also beyond ASCII), Windows-1252, line
// breaks as blanks, the store's integer, boolean and float texts in the user's locale.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "model/store/section.h"
#include "model/store/section_text.h"
#include "support/test_support.h"

namespace {

using TWrites = std::function<void(TKeyWriter&)>;

// A number as an ident in Latin-1, as the sequence writer gives its lists' numbers.
struct TNumberText {
  // The digits are kept in a member because the conversion below gives only a view, which needs
  // storage that outlives it.
  explicit TNumberText(int n) : sText(QByteArray::number(n)) {}
  // The view points into sText, so it is valid only while this object lives. A temporary passed as
  // an argument lasts to the end of the full expression, so TNumberText(i) written inside a
  // WriteInteger call holds out for that call.
  operator QAnyStringView() const { return QLatin1String(sText.constData(), sText.size()); }
  QByteArray sText;
};

// What the writes give through a store on a file that does not exist yet.
QByteArray ThroughStore(const TWrites& writes) {
  QTemporaryDir dir;
  const QString path = dir.filePath("store.seq");
  TpxSection store(path);
  writes(store);
  store.WriteFile();
  QFile f(path);
  // The file is read before dir goes out of scope and takes its folder away. If the file can't be
  // opened, a marker text is returned, so a store that wrote nothing doesn't pass for one that
  // wrote an empty file.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(not written)");
}

QByteArray Straight(const TWrites& writes) {
  TSectionText text;
  writes(text);
  // Bytes() gives a view, and text ends with this function, so the bytes are copied out before the
  // return.
  return text.Bytes().toByteArray();
}

// And through a text that hands its buffer on as it fills.
QByteArray Streamed(const TWrites& writes) {
  QByteArray out;
  // The callback appends to out by reference, so out is declared first and outlives text. The
  // parts come in writing order, and what is still in the buffer at the end has to be added last
  // through Bytes().
  TSectionText text([&](QByteArrayView part) { out += part.toByteArray(); });
  writes(text);
  out += text.Bytes().toByteArray();
  return out;
}

// The writes run three times, once for each way, so they must do the same on every call: one that
// counted on or drew random numbers as it ran would give differing bytes without any fault in the
// writers.
void ExpectSame(const TWrites& writes, const char* what) {
  const QByteArray store = ThroughStore(writes);
  EXPECT_EQ(Straight(writes), store) << what;
  EXPECT_EQ(Streamed(writes), store) << what;
}

}  // namespace

TEST(SectionText, SameBytesAsTheStore) {
  // The cases capture sec by reference, so it has to live as long as they are run.
  const QString sec = QStringLiteral("Cell(1,1)");
  struct TCase {
    const char* what;
    TWrites writes;
  } cases[] = {
      {"kinds of value", [&](TKeyWriter& w) {
         w.WriteInteger(sec, "Command", 14);
         w.WriteString(sec, "Text", QStringLiteral("Pause"));
         // The smallest int is written as a difference because 2147483648 doesn't fit an int, so
         // its negation would have a wider type.
         w.WriteInteger(sec, "Neg", -2147483647 - 1);
         w.WriteByte(sec, "Byte", 255);
         w.WriteBool(sec, "On", true);
         w.WriteBool(sec, "Off", false);
         // Covers both signs of zero, whole numbers, 0.1 as a float widened to double (not the
         // same number as the double 0.1), a small power of two, and 1e300, which no float can
         // hold.
         for (const double f : {0.0, -0.0, 5.0, 1023.0, 1024.0, double(0.1f), 6.103515625E-5, -2.5, 1e300, double(3e38f)})
           w.WriteFloat(sec, QString("F%1").arg(f), f);
         w.WriteFloat(sec, "NaN", std::numeric_limits<double>::quiet_NaN());
         w.WriteFloat(sec, "Inf", -std::numeric_limits<double>::infinity());
         w.WriteString(sec, "Empty", QString());
       }},
      {"rewritten idents move to the end with their new case", [&](TKeyWriter& w) {
         // After the third write the order is B, a; after the fifth it is a, C, b; the last write
         // takes a out again, which leaves C=4, b=5, A=6.
         w.WriteInteger(sec, "A", 1);
         w.WriteInteger(sec, "B", 2);
         w.WriteInteger(sec, "a", 3);
         w.WriteInteger(sec, "C", 4);
         w.WriteInteger(sec, "b", 5);
         w.WriteInteger(sec, "A", 6);
       }},
      {"idents beyond ASCII", [&](TKeyWriter& w) {
         w.WriteInteger(sec, QStringLiteral("\u00C4rger"), 1);
         w.WriteInteger(sec, "k", 2);
         w.WriteInteger(sec, QStringLiteral("\u212A"), 3);  // the Kelvin sign folds to k
         w.WriteInteger(sec, QLatin1String("\xE4rger"), 4);   // Latin-1 "ärger": the first one
         // The literal is split after \x9F because a hex escape takes every hex digit that
         // follows, and the e would become part of it.
         w.WriteInteger(sec, "Stra\xC3\x9F" "e", 5);               // UTF-8
         w.WriteInteger(sec, QStringLiteral("STRA\u1E9EE"), 6);  // capital sharp s
         w.WriteInteger(sec, QStringLiteral("\u20AC"), 7);
         w.WriteInteger(sec, QStringLiteral("\u0436"), 8);   // not in the code page
       }},
      {"line breaks and control characters", [&](TKeyWriter& w) {
         w.WriteString(sec, "Text", QStringLiteral("two\r\nlines\x01\x7F"));
         w.WriteString(sec, QStringLiteral("Id\nent"), QStringLiteral("v"));
         w.WriteString(sec, QStringLiteral("Id ent"), QStringLiteral("w"));  // not the same ident
         // Replaces the first of the three, since idents are compared with their line break still
         // in them. Two lines whose idents both read as "Id ent", but for case, are therefore
         // left.
         w.WriteString(sec, QStringLiteral("Id\nENT"), QStringLiteral("x"));
         // If the breaks in the value came through, the rest of it would read as a section header
         // and a key of its own.
         w.WriteString(sec, QStringLiteral("[Forged]"), QStringLiteral("\n[Sequence]\nVersion=9"));
       }},
      {"sections by another letter case, header as first named", [&](TKeyWriter& w) {
         w.WriteInteger(QStringLiteral("Cell(1,1)"), "Command", 14);
         w.WriteInteger(QStringLiteral("CELL(1,1)"), "command", 15);
         w.WriteInteger(QLatin1String("cell(1,1)"), "N2Flow", 0);
         w.WriteInteger(QStringLiteral("Cell Contents"), "1", 1);
         // The name holds both a letter beyond ASCII and a line break. The next write differs from
         // it only in letter case, so it has to find this section and replace Key.
         w.WriteString(QStringLiteral("\u00C4\r\nx"), "Key", QStringLiteral("v"));
         w.WriteString(QStringLiteral("\u00E4\r\nX"), "key", QStringLiteral("w"));
       }},
      {"a large section, its idents rewritten", [&](TKeyWriter& w) {
         for (int i = 1; i <= 300; ++i) w.WriteInteger(QStringLiteral("Cell Contents"), QString::number(i), i);
         // Rewrites 42 of the 300 idents, 7 to 294, each of which moves behind all that were
         // written before it.
         for (int i = 7; i <= 300; i += 7) w.WriteString(QStringLiteral("Cell Contents"), QString::number(i), "again");
         w.WriteInteger(QStringLiteral("Cell Contents"), "Number of Cells", 300);
         w.WriteInteger(QStringLiteral("Cell Contents"), "NUMBER OF CELLS", 301);
       }},
      {"values of many lengths, a character to change anywhere", [&](TKeyWriter& w) {
         // The lengths are 8, 12 and 15 to 18 units, and the character to change stands first (the
         // euro sign), inside (the line break after "nine") or last (the accented e).
         const QString values[] = {QStringLiteral("8 chars!"), QStringLiteral("sixteen chars ok"),
                                   QStringLiteral("abcdefghij\r\n"), QStringLiteral("fifteen chars \u00E9"),
                                   QStringLiteral("\u20ACbcdefghijklmnopq"), QStringLiteral("abcdefgh\x01jklmnopqr"),
                                   QStringLiteral("nine\ncha"), QStringLiteral("seventeen chars \u0436")};
         int k = 0;
         for (const QString& v : values) w.WriteString(sec, "V" + QString::number(++k), v);
       }},
      {"section names of many lengths and kinds", [&](TKeyWriter& w) {
         // The last name holds the neighbours of the letter ranges: @ and [ around A to Z, ` and {
         // around a to z. They differ from each other by the same bit as upper and lower case
         // letters do, so folding without a range check would take @ for `.
         const QString names[] = {QStringLiteral("S"), QStringLiteral("Set12345"), QStringLiteral("Cell(100,99)"),
                                  QStringLiteral("Sixteen units ab"), QStringLiteral("Seventeen units a"),
                                  QStringLiteral("Tabs after\tthe eighth"), QStringLiteral("Ninth is \u00C4"),
                                  QStringLiteral("Del\x7F and ~"), QStringLiteral("@[`{ 09 az AZ")};
         for (const QString& name : names) {
           w.WriteInteger(name, "Command", 1);
           // Has to follow the first write directly: a text refuses a section that is named again
           // once another has begun.
           w.WriteInteger(name.toUpper(), "Text", 2);  // the same section
         }
         // The added x makes these new sections. Without it each name would go back to one already
         // left, and the text would throw.
         for (const QString& name : names) w.WriteInteger(name.toLower() + "x", "Command", 3);
       }},
      {"a list's numbers, then one of them again", [&](TKeyWriter& w) {
         for (int i = 1; i <= 5; ++i) w.WriteInteger(sec, QByteArray::number(i), i);
         w.WriteInteger(sec, "Number of Cells", 5);
         // Takes 3 from between 2 and 4 to the end. With the writes below, the order becomes 1, 2,
         // 4, Number of Cells, 3=30, 03=31, 0=1, 6=6, 5=50.
         w.WriteInteger(sec, QStringLiteral("3"), 30);  // the same ident in UTF-16
         w.WriteInteger(sec, "03", 31);                  // not the same
         w.WriteInteger(sec, "0", 0);
         w.WriteInteger(sec, QLatin1String("0"), 1);
         w.WriteInteger(sec, "6", 6);
         w.WriteInteger(sec, "5", 50);
       }},
      {"numbers out of order, and long ones", [&](TKeyWriter& w) {
         w.WriteInteger(sec, "5", 1);
         w.WriteInteger(sec, "12345678", 2);
         w.WriteInteger(sec, "123456789", 3);
         w.WriteInteger(sec, "2", 4);
         // Three of the four idents are written again in their first order, which leaves 5=1,
         // 12345678=5, 123456789=6, 2=7.
         w.WriteInteger(sec, QStringLiteral("12345678"), 5);
         w.WriteInteger(sec, "123456789", 6);
         w.WriteInteger(sec, "2", 7);
       }},
      {"a large list, then one of its numbers again", [&](TKeyWriter& w) {
         for (int i = 1; i <= 100; ++i) w.WriteInteger(QStringLiteral("Set Contents"), TNumberText(i), i);
         w.WriteInteger(QStringLiteral("Set Contents"), "Number of Sets", 100);
         w.WriteInteger(QStringLiteral("Set Contents"), "64", 0);
         w.WriteInteger(QStringLiteral("Set Contents"), "101", 101);
         w.WriteInteger(QStringLiteral("Set Contents"), "number of sets", 101);
         w.WriteInteger(QStringLiteral("Set Contents"), "1", 0);
       }},
      {"a list among other keys of a large section", [&](TKeyWriter& w) {
         for (int i = 1; i <= 70; ++i) w.WriteInteger(sec, "Line" + QString::number(i), i);
         for (int i = 1; i <= 70; ++i) w.WriteInteger(sec, QString::number(i), i);
         // Must replace Line7 alone, not Line70, which begins with the same characters, nor the
         // number 7.
         w.WriteInteger(sec, "line7", 0);
         w.WriteInteger(sec, "70", 0);
         w.WriteInteger(sec, "Line70", 0);
       }},
  };
  for (const TCase& c : cases) ExpectSame(c.writes, c.what);
  {
    TScopedUserLocale comma(CommaLocale());
    // The store's bytes are made anew here too, since number texts depend on the locale in force
    // when they are written.
    for (const TCase& c : cases) ExpectSame(c.writes, c.what);
  }
}

TEST(SectionText, RandomWritesGiveTheStoreBytes) {
  // The fixed seed gives the same writes on every run with one standard library. Another library
  // may draw other values, as the standard leaves the distributions' algorithms open.
  std::mt19937 random(40);
  // Letter case aside, these 16 idents are only 10, so a section of 90 writes replaces at least 80
  // times.
  const QStringList idents = {"Command", "Text", "N2Flow", "n2flow", "An_Time", "AN_TIME", "RI_Comment",
                              "Lines", "Line1", "line1", QStringLiteral("\u00C4x"), QStringLiteral("\u00E4X"),
                              QStringLiteral("\u212A"), "k", "K", "A very long ident of more than sixty-four characters in all, to be sure"};
  const QStringList values = {"", "0", "1", "Pause", QStringLiteral("\u20AC 5"), QStringLiteral("a\r\nb"),
                              QStringLiteral("\u0436"), "x=y", QString(70, QChar('v'))};
  // All draws are made up front, so that each of the three runs in ExpectSame replays the same
  // writes.
  std::vector<std::vector<std::tuple<int, int, int, double>>> sections(40);
  for (auto& sec : sections) {
    const int keys = std::uniform_int_distribution<int>(0, 1)(random) ? 3 : 90;
    for (int k = 0; k < keys; ++k)
      sec.emplace_back(std::uniform_int_distribution<int>(0, int(idents.size()) - 1)(random),
                       std::uniform_int_distribution<int>(0, 3)(random),
                       std::uniform_int_distribution<int>(0, int(values.size()) - 1)(random),
                       std::uniform_real_distribution<double>(-2000, 2000)(random));
  }
  const TWrites writes = [&](TKeyWriter& w) {
    for (size_t s = 0; s < sections.size(); ++s) {
      // The number makes each name unique (Set0, Cell(1, Cell(2, Set3), so no section is returned
      // to after another.
      const QString name = (s % 3 == 0 ? "Set" : "Cell(") + QString::number(s);
      for (const auto& [ident, kind, value, number] : sections[s]) {
        const QString& id = idents[ident];
        switch (kind) {
          case 0: w.WriteString(name, id, values[value]); break;
          case 1: w.WriteInteger(name, id, int(number)); break;
          case 2: w.WriteBool(name, id, number > 0); break;
          // An odd value index gives a whole number without a sign, an even one the drawn
          // fraction, so both forms of float text occur.
          default: w.WriteFloat(name, id, value % 2 ? std::round(std::fabs(number)) : number); break;
        }
      }
    }
  };
  ExpectSame(writes, "random writes");
}

TEST(SectionText, ASectionNamedAgainAfterAnotherIsRefused) {
  TSectionText text;
  text.WriteInteger(QStringLiteral("Set1"), "Command", 2);
  text.WriteInteger(QStringLiteral("Set2"), "Command", 2);
  EXPECT_THROW(text.WriteInteger(QStringLiteral("SET1"), "Command", 2), std::logic_error);
  // Set2 is still open here and is found in another letter case, also after the refused write.
  EXPECT_TRUE(text.Holds(u"set2"));
  EXPECT_FALSE(text.Holds(u"Set3"));
}

TEST(SectionText, TheStoreRefusesASectionItHolds) {
  QTemporaryDir dir;
  const QString path = dir.filePath("old.seq");
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Extra]\r\nA=1\r\n");
  }
  TpxSection store(path);
  // EXTRA differs from the file's Extra only in letter case, and the exception has to come out of
  // WriteFile to the caller.
  EXPECT_THROW(store.WriteFile([](TSectionText& t) { t.WriteInteger(QStringLiteral("EXTRA"), "B", 2); }),
               std::logic_error);
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("[Extra]\r\nA=1\r\n")) << "the old file stays";
}

TEST(SectionText, ATextAfterAnotherStartsEmpty) {
  // Texts one after the other, and one made while another is being written, each give only their
  // own sections: whatever an earlier text left (a large section, replaced lines, a section still
  // open when it was given up, as after a failed write) is not in the next one.
  const TWrites writes = [](TKeyWriter& w) {
    w.WriteInteger(QStringLiteral("Cell(1,1)"), "Command", 14);
    w.WriteInteger(QStringLiteral("Cell(1,1)"), "N2Flow", 1);
    w.WriteInteger(QStringLiteral("Cell(1,1)"), "command", 15);
    for (int i = 1; i <= 100; ++i) w.WriteInteger(QStringLiteral("Cell Contents"), QString::number(i), i);
    w.WriteInteger(QStringLiteral("Cell Contents"), "50", 0);
  };
  const QByteArray expected = ThroughStore(writes);
  {
    TSectionText large;
    for (int i = 1; i <= 5000; ++i) large.WriteString(QStringLiteral("Cell Contents"), QString::number(i), "x");
    large.WriteString(QStringLiteral("Cell Contents"), "7", "y");
    (void)large.Bytes();
  }
  EXPECT_EQ(Straight(writes), expected) << "after a large text";
  {
    // Bytes() is not called on this one, so it ends with Cell(1,1) open and its Text already
    // replaced.
    TSectionText givenUp;
    givenUp.WriteInteger(QStringLiteral("Set1"), "Command", 2);
    givenUp.WriteInteger(QStringLiteral("Cell(1,1)"), "Command", 14);
    givenUp.WriteInteger(QStringLiteral("Cell(1,1)"), "Text", 3);
    givenUp.WriteInteger(QStringLiteral("Cell(1,1)"), "TEXT", 4);
  }
  EXPECT_EQ(Straight(writes), expected) << "after a text given up with a section open";
  EXPECT_EQ(Streamed(writes), expected) << "after a text given up with a section open";
  TSectionText outer;
  // Keeps a section open across the whole life of another text, then goes on writing to it below.
  outer.WriteInteger(QStringLiteral("Cell(1,1)"), "Command", 14);
  EXPECT_EQ(Streamed(writes), expected) << "while another is being written";
  outer.WriteInteger(QStringLiteral("Cell(1,1)"), "N2Flow", 1);
  outer.WriteInteger(QStringLiteral("Cell(1,1)"), "command", 15);
  // command=15 replaced Command=14 and so stands behind N2Flow. Nothing of the text made in
  // between shows up.
  EXPECT_EQ(outer.Bytes(), QByteArrayView("[Cell(1,1)]\r\nN2Flow=1\r\ncommand=15\r\n"));
  EXPECT_EQ(Straight(writes), expected) << "after a text made while another was being written";
}
