// The cell-operation base: the profile reader behind Derive, Exchange, the translation state of
// the base ToLowLevel, the placeholder number forms, Valid and the factory.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "model/cells/co_factory.h"
#include "model/cells/command.h"
#include "model/cells/dia_class.h"
#include "model/store/profile_file.h"
#include "model/store/section.h"
#include "platform/numfmt.h"
#include "support/test_support.h"
#include "model/cells/command_fixture.h"

namespace {

// A cell that only runs the base translation; ID and offSet say which kind it stands for.
class TStateCell : public TpxCO {
public:
  // The nitrogen fields keep their creation values, flow 0 and no stop, until a test sets them, so
  // the kind and offSet alone decide the lines at first.
  TStateCell(int id, int off = 1) {
    ID = id;
    offSet = off;
  }
};

// The lines depend on TTranslationState::Current() as much as on the cell, and a call can move
// that state. The order of the calls is therefore part of each test.
QStringList Translate(TpxCO& co, int sample = 1) {
  co.ToLowLevel(sample);
  return co.QNLL;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
TEST(ProfileFile, KeysInFileOrderFirstOccurrenceCleanedValues) {
  TTempMachine m;
  const QString path = m.Path("p.ini");
  TTempMachine::WriteFile(path,
                          "junk=before any section\r\n"
                          "[Sec]\r\n"
                          "  b = \"quoted value\"  \r\n"
                          "a='single'\r\n"
                          "B=second b\r\n"
                          "; a comment\r\n"
                          "   ;indented comment\r\n"
                          "no equals sign\r\n"
                          "\r\n"
                          "c=\"unbalanced\n"
                          "d=\r\n"
                          "[other]\r\n"
                          "x=1\r\n"
                          "[SEC]\r\n"
                          "z=from the repeated section\r\n");
  const TProfileFile f(path);
  EXPECT_TRUE(f.Exists());
  // The second "B" is dropped because it equals "b" without case. The comment lines and the line
  // without "=" give no key.
  EXPECT_EQ(f.ReadSection("sec"), (QStringList{"b", "a", "c", "d"}));
  EXPECT_EQ(f.ReadString("SEC", "B", "?"), "quoted value");
  EXPECT_EQ(f.ReadString("sec", "A", "?"), "single");
  // Quotes are removed as a matching pair; a lone opening quote is part of the value.
  EXPECT_EQ(f.ReadString("sec", "c", "?"), "\"unbalanced");
  EXPECT_EQ(f.ReadString("sec", "d", "?"), "");
  // "[SEC]" names the same section as "[Sec]", but the two are not merged: the first in the file
  // answers, and z is out of its reach.
  EXPECT_EQ(f.ReadString("sec", "z", "?"), "?");
  EXPECT_EQ(f.ReadString("", "junk", "?"), "?");
  EXPECT_EQ(f.ReadInteger("OTHER", "x", 0), 1);
  EXPECT_TRUE(f.ReadSection("missing").isEmpty());
  const TProfileFile none(m.Path("none.ini"));
  EXPECT_FALSE(none.Exists());
  EXPECT_TRUE(none.ReadSection("sec").isEmpty());
}

TEST(Derive, LinesCutAtCommentTrimmedEmptyKept) {
  TTempMachine m;
  const QString path = m.Path("t.cmd");
  TTempMachine::WriteFile(path, "[TL0]\r\n1=LU ;lift up\r\n2=\r\n3=   TL $3 $5 $7   \r\n"
                                "4=\"; quoted\" \r\n[X]\r\n1=other\r\n");
  // Derive appends to the list it is given, so a caller that reuses a list has to clear it first.
  QStringList lines{"kept"};
  TpxCO::Derive(lines, path, "tl0");
  // The reader removes the quotes, Derive then cuts at the ";" inside them.
  EXPECT_EQ(lines, (QStringList{"kept", "LU", "", "TL $3 $5 $7", ""}));
  // Index 3 is the "TL" line, after "kept", "LU" and the empty line. This call fills $3 and leaves
  // $5 and $7 for calls of their own.
  TpxCO::Exchange(3, "450", lines);
  EXPECT_EQ(lines[3], "TL 450 $5 $7");

  QStringList none;
  TpxCO::Derive(none, path, "MISSING");
  TpxCO::Derive(none, m.Path("missing.cmd"), "TL0");
  EXPECT_TRUE(none.isEmpty());
}

// The definition file is parsed once per change: many cells translate from one parse; a change
// of the file (even one that keeps its size) is seen by the next translation, rewriting the same
// bytes costs no new parse, and a removed file gives no lines.
TEST(Derive, DefinitionFileIsParsedOncePerChange) {
  TTempMachine m;
  const QString path = m.Path("TLQNLL.CMD");
  QByteArray text = "[Settings]\r\nLamp=12\r\n";
  for (int i = 0; i < 300; ++i) text += "[S" + QByteArray::number(i) + "]\r\n1=LU\r\n2=TL $3\r\n";
  TTempMachine::WriteFile(path, text);
  // The counter also holds the parses of earlier tests, so differences from here are compared.
  const int before = TProfileFile::ParseCount();
  for (int cell = 0; cell < 500; ++cell) {
    QStringList lines;
    // 500 cells over 300 sections: cells 300 to 499 ask again for sections 0 to 199, still from
    // the same parse.
    TpxCO::Derive(lines, path, "S" + QString::number(cell % 300));
    ASSERT_EQ(lines, (QStringList{"LU", "TL $3"})) << cell;
  }
  EXPECT_EQ(TProfileFile::ParseCount() - before, 1);

  QByteArray changed = text;
  changed.replace("[S7]\r\n1=LU", "[S7]\r\n1=LD");  // same size, same second
  TTempMachine::WriteFile(path, changed);
  QStringList lines;
  TpxCO::Derive(lines, path, "s7");
  EXPECT_EQ(lines, (QStringList{"LD", "TL $3"}));
  EXPECT_EQ(TProfileFile::ParseCount() - before, 2);
  TTempMachine::WriteFile(path, changed);
  lines.clear();
  TpxCO::Derive(lines, path, "S7");
  EXPECT_EQ(lines, (QStringList{"LD", "TL $3"}));
  EXPECT_EQ(TProfileFile::ParseCount() - before, 2);

  QFile::remove(path);
  lines.clear();
  TpxCO::Derive(lines, path, "S7");
  EXPECT_TRUE(lines.isEmpty());
}

// Names are matched by their case-folded form, non-ASCII letters of the code page too; a large
// section with repeated keys keeps the first of each.
TEST(ProfileFile, IndexedNamesMatchWithoutCase) {
  // The literal is split after \xDC because "b" and "e" are hex digits and would otherwise be
  // taken into the escape. In Windows-1252 the bytes C4 and DC are Ä and Ü.
  QByteArray text = "[\xC4" "rger]\r\n\xDC" "ber=1\r\n";
  text += "[Big]\r\n";
  // Each key comes twice, 10000 lines apart: K9999 is first 9999 and later 19999, and the first
  // has to win.
  for (int i = 0; i < 20000; ++i) text += "K" + QByteArray::number(i % 10000) + "=" + QByteArray::number(i) + "\r\n";
  const TProfileFile f = TProfileFile::FromBytes(text);
  EXPECT_EQ(f.ReadString(QString::fromUtf8("ärger"), QString::fromUtf8("üBER"), "?"), "1");
  EXPECT_EQ(f.ReadSection("big").size(), 10000);
  EXPECT_EQ(f.ReadString("BIG", "k9999", "?"), "9999");
  EXPECT_EQ(f.ReadSectionValues("Big").value(123), "123");
  EXPECT_TRUE(f.Exists());
}

TEST(Exchange, TagsReplacedLeftToRightAndLinesTrimmed) {
  struct Case {
    QStringList in;
    int n;
    QString to;
    QStringList out;
  } cases[] = {
      {{"X $10 $1"}, 1, "5", {"X $10 5"}},       // whole placeholders only: "$10" is not "$1"
      {{"X $12 $1"}, 1, "5", {"X $12 5"}},       // one left unfilled stays as it is
      {{"$1x $1,$1"}, 1, "5", {"5x 5,5"}},       // a placeholder ends where its digits end
      {{"Y $12 $123 $12"}, 12, "G", {"Y G $123 G"}},
      {{"$1$1 $1"}, 1, " 7\t", {"77 7"}},        // every occurrence, value trimmed
      {{"A $1 B"}, 1, "$1", {"A $1 B"}},         // continues after the inserted text
      {{"  no tag  ", "\tY $2"}, 2, "x", {"no tag", "Y x"}},  // every line trimmed
      {{"Z $3"}, 3, "", {"Z"}},
      {{"P $20 $2"}, 20, "9", {"P 9 $2"}},
  };
  for (auto& c : cases) {
    QStringList lines = c.in;
    TpxCO::Exchange(c.n, c.to, lines);
    EXPECT_EQ(lines, c.out) << c.in.join('|').toStdString();
  }
  QStringList two{"X $10 $1"};
  // Neither call touches the other's placeholder: "X $10 $1" becomes "X a $1" and then "X a b".
  TpxCO::Exchange(10, "a", two);
  TpxCO::Exchange(1, "b", two);
  EXPECT_EQ(two, QStringList{"X a b"});
}

// ---------------------------------------------------------------------------------------------
TEST(TranslationState, AlphaOnOnceThenOff) {
  TCommandFixture fx;
  // alpha and beta share the kind Irrad and differ just in offSet, which is how the base
  // translation tells an alpha irradiation from the others.
  TStateCell alpha(pxKind::Irrad, offSetAlpha), beta(pxKind::Irrad, 3), tl(pxKind::TL),
      xrf(pxKind::XRF);
  EXPECT_EQ(Translate(alpha), QStringList{"ALPHAON"});
  EXPECT_EQ(Translate(alpha), QStringList{});  // two alpha cells: on once
  EXPECT_EQ(Translate(xrf), QStringList{});    // an XRF cell keeps it on
  EXPECT_EQ(Translate(tl), QStringList{"ALPHAOFF"});
  EXPECT_EQ(Translate(beta), QStringList{});
  EXPECT_FALSE(TTranslationState::Current().bAlphaOn);
  // From the off state an XRF cell switches the source on itself; it does not merely leave a
  // running one alone.
  EXPECT_EQ(Translate(xrf), QStringList{"ALPHAON"});
  EXPECT_EQ(Translate(beta), QStringList{"ALPHAOFF"});
}

TEST(TranslationState, NitrogenOnWithSecondsAndOffAfterStop) {
  TCommandFixture fx;
  TStateCell plain(pxKind::TL), flow(pxKind::OSL), next(pxKind::TL);
  // The members are snFlow, nSeconds, bStop and bFlowFromPrevious. Flow 2 asks for nitrogen, 30
  // goes into placeholder 1, and the stop takes effect at the next cell's translation.
  flow.Nitrogen = {2, 30, true, false};
  next.Nitrogen = {0, 10, false, false};
  EXPECT_EQ(Translate(plain), QStringList{});
  EXPECT_EQ(Translate(flow), (QStringList{"NITROGENON", "p1 30"}));
  EXPECT_TRUE(TTranslationState::Current().bLastN2Stop);
  EXPECT_EQ(Translate(next), QStringList{"NITROGENOFF"});  // the previous cell stopped it
  EXPECT_EQ(Translate(next), QStringList{});               // already off

  // Flow carried on from the previous cell keeps the nitrogen on and switches it on if needed.
  TStateCell carried(pxKind::TL);
  // Flow 0 asks for nothing by itself, so bFlowFromPrevious is what switches the nitrogen on.
  // 12345 has five integer digits where the form allows four, which leads to the exponent form:
  // 1.2345 rounds to 1.235, then E4.
  carried.Nitrogen = {0, 12345, true, true};
  EXPECT_EQ(Translate(carried), (QStringList{"NITROGENON", "p1 1.235E4"}));  // fixed 4.0
  // The stop left by the first run brings no "NITROGENOFF", because this cell carries the flow on,
  // and nitrogen that is already on is not switched on again.
  EXPECT_EQ(Translate(carried), QStringList{});
  // Nitrogen off at the start of a cell asks for it even without a stop before.
  TStateCell off(pxKind::TL);
  off.Nitrogen = {1, 10, false, false};
  EXPECT_EQ(Translate(off), QStringList{"NITROGENOFF"});
}

TEST(TranslationState, SameCellTwiceAfterResetAndSaveRestore) {
  TCommandFixture fx;
  TStateCell flow(pxKind::TL);
  flow.Nitrogen = {2, 5, false, false};
  TTranslationState::Current().ResetNitrogen();
  EXPECT_EQ(Translate(flow), (QStringList{"NITROGENON", "p1 5"}));
  EXPECT_EQ(Translate(flow), QStringList{});

  // The alpha flag gives the block below something to change besides nitrogen: the TL cell
  // switches the source off inside, and the restore has to bring the flag back.
  TTranslationState::Current().bAlphaOn = true;
  const TTranslationState before = TTranslationState::Current();
  {
    // The state is saved here and put back at the closing brace, so translations inside leave no
    // trace. ResetNitrogen leaves the alpha flag alone, which is why "ALPHAOFF" still comes first.
    TSavedTranslationState saved;
    TTranslationState::Current().ResetNitrogen();  // the command-lines window's fresh series
    EXPECT_EQ(Translate(flow), (QStringList{"ALPHAOFF", "NITROGENON", "p1 5"}));
  }
  EXPECT_EQ(TTranslationState::Current(), before);
  TTranslationState::Current().Reset();
  EXPECT_EQ(TTranslationState::Current(), TTranslationState());
}

TEST(TranslationState, XRayOffPendingBeforeTheNextOtherCell) {
  TCommandFixture fx;
  TTranslationState& st = TTranslationState::Current();
  // Set by hand, the two flags stand for a tube that an earlier cell switched on and marked for
  // switching off.
  st.bXRayOn = true;
  st.bXRayOffPending = true;
  TStateCell xray(pxKind::Irrad, offSetXRay), tl(pxKind::TL);
  EXPECT_EQ(Translate(xray), QStringList{});  // an X-ray irradiation keeps the tube on
  EXPECT_TRUE(st.bXRayOffPending);
  EXPECT_EQ(Translate(tl), QStringList{"XRAYOFF"});
  EXPECT_FALSE(st.bXRayOn);
  EXPECT_FALSE(st.bXRayOffPending);
  EXPECT_EQ(Translate(tl), QStringList{});
}

TEST(TranslationState, OrderOfStateSections) {
  TCommandFixture fx;
  TTranslationState& st = TTranslationState::Current();
  // With all five members true, nitrogen, tube and alpha source are on. The source stays on
  // because the cell is an alpha irradiation, which leaves nitrogen off ahead of X-ray off.
  st = {true, true, true, true, true};
  TStateCell alpha(pxKind::Irrad, offSetAlpha);
  alpha.Nitrogen = {1, 10, false, false};
  EXPECT_EQ(Translate(alpha), (QStringList{"NITROGENOFF", "XRAYOFF"}));
  // The third member is bAlphaOn. This half fixes the other order, alpha off ahead of nitrogen on.
  st = {false, false, true, false, false};
  TStateCell tl(pxKind::TL);
  tl.Nitrogen = {2, 7, false, false};
  EXPECT_EQ(Translate(tl), (QStringList{"ALPHAOFF", "NITROGENON", "p1 7"}));
}

TEST(TranslationState, MissingCommandFileGivesNoLinesButMovesTheState) {
  TTempMachine m;  // empty program folder
  // There is no TCommandFixture here, so the test guards the shared state itself; otherwise the
  // alpha flag set below would leak into later tests.
  TSavedTranslationState saved;
  TTranslationState::Current().Reset();
  TStateCell alpha(pxKind::Irrad, offSetAlpha);
  EXPECT_EQ(Translate(alpha), QStringList{});
  // The flag follows the cell and not the lines found, so the next alpha cell would count the
  // source as on.
  EXPECT_TRUE(TTranslationState::Current().bAlphaOn);
}

// ---------------------------------------------------------------------------------------------
TEST(PlaceholderFormat, FixedAndExpAgainstDecimalReference) {
  // Expected texts from tests/model/cells/placeholder_reference.py (python's decimal module on the
  // exact binary values).
  struct Case {
    double x;
    int p, d;
    const char* text;
  };
  // The value is rounded once, at the coarser of p significant digits and d decimals, halves away
  // from zero: 123.456 at 4 and 2 becomes 123.5, padded to 123.50. 0.285 at 3 and 2 lies just
  // under the half in binary and gives 0.28; rounding to three digits and then to two would give
  // 0.29. A result with more than p integer digits takes the exponent form: 99.6 at 2 and 0 rounds
  // to 100, hence 1E2.
  const Case fixed[] = {
      {0.5, 1, 0, "1"},
      {1.5, 2, 0, "2"},
      {2.5, 3, 0, "3"},
      {-2.5, 3, 0, "-3"},
      {12.5, 2, 0, "13"},
      {0.125, 4, 2, "0.13"},
      {0.0625, 4, 3, "0.063"},
      {2.25, 4, 1, "2.3"},
      {-0.125, 4, 2, "-0.13"},
      {1000.5, 6, 0, "1001"},
      {2.675, 4, 2, "2.67"},
      {1.005, 4, 2, "1.00"},
      {0.285, 3, 2, "0.28"},
      {123.456, 4, 2, "123.50"},
      {0.36, 4, 3, "0.360"},
      {9.96, 2, 1, "10.0"},
      {99.95, 4, 1, "100.0"},
      {0.12345, 3, 4, "0.1230"},
      {100.0, 2, 0, "1E2"},
      {1000.0, 3, 2, "1E03"},
      {99.6, 2, 0, "1E2"},
      {123456.0, 4, 2, "1.235E05"},
      {1250.0, 2, 1, "1.3E3"},
      {-100.0, 2, 0, "-1E2"},
      {10000.0, 4, 0, "1E4"},
      {1e+20, 3, 0, "1E20"},
      {0.0004, 4, 3, "0.000"},
      {0.0005, 4, 3, "0.001"},
      {0.00049, 4, 3, "0.000"},
      {0.0, 4, 2, "0.00"},
      {0.0, 3, 0, "0"},
      {-0.0001, 4, 3, "0.000"},
      {450.0, 3, 0, "450"},
      {5.0, 4, 2, "5.00"},
      {500.0, 4, 1, "500.0"},
      {40.0, 6, 3, "40.000"},
      {90.0, 3, 1, "90.0"},
      {90.0, 2, 0, "90"},
      {30.0, 4, 0, "30"},
      {3600.0, 6, 0, "3600"},
      {10.0, 6, 2, "10.00"},
      {0.4, 4, 3, "0.400"},
      {0.16666666666666666, 4, 3, "0.167"},
      {0.36000001430511475, 4, 3, "0.360"},
      {0.10000000149011612, 4, 2, "0.10"},
      {2.674999952316284, 4, 2, "2.67"},
      {0.4000000059604645, 4, 3, "0.400"},
      {12.345000267028809, 3, 1, "12.3"},
      {0.1599999964237213, 4, 3, "0.160"},
  };
  // Here p counts the digits of the mantissa and d the least digits of the exponent, whose sign is
  // written even when positive: 123456 at 3 and 3 is 1.23E+005.
  const Case exp[] = {
      {0.00025, 5, 2, "2.5000E-04"},
      {0.0002500000118743628, 5, 2, "2.5000E-04"},
      {4.999999873689376e-05, 5, 2, "5.0000E-05"},
      {5.109999983687885e-05, 5, 2, "5.1100E-05"},
      {0.0002499000111129135, 5, 2, "2.4990E-04"},
      {0.0, 5, 2, "0.0000E+00"},
      {123456.0, 3, 3, "1.23E+005"},
      {-0.5, 2, 1, "-5.0E-1"},
      {1.0, 1, 0, "1E+0"},
  };
  const QLocale comma(QLocale::German);
  for (const Case& c : fixed) {
    EXPECT_EQ(PhFixed(c.x, c.p, c.d), QString(c.text)) << c.x << " " << c.p << "." << c.d;
    EXPECT_EQ(FormatFixedPD(c.x, c.p, c.d, comma), QString(c.text).replace('.', ','));
  }
  for (const Case& c : exp)
    EXPECT_EQ(PhExp(c.x, c.p, c.d), QString(c.text)) << c.x << " " << c.p << "." << c.d;
}

TEST(PlaceholderFormat, ControllerLinesUseAPointWhateverTheUserLocale) {
  {
    TScopedUserLocale german(QLocale(QLocale::German));
    EXPECT_EQ(PhFixed(5, 4, 2), "5.00");
    EXPECT_EQ(PhExp(0.00025, 5, 2), "2.5000E-04");
  }
  EXPECT_EQ(PhInt(-42), "-42");
  // PhFixed differs: it turns 2.5 into 3 at zero decimals. The two are not interchangeable for
  // whole numbers.
  EXPECT_EQ(PhRound(2.5), "2");  // halves to even
  EXPECT_EQ(PhRound(3.5), "4");
  EXPECT_EQ(PhRound(-0.4), "0");
  EXPECT_EQ(PhBool(true), "1");
  EXPECT_EQ(PhLetter(11, {{4, "B"}, {11, "E"}}), "E");
  EXPECT_EQ(PhLetter(5, {{4, "B"}}), "");
}

// ---------------------------------------------------------------------------------------------
TEST(DiaClass, ValidByFieldNumber) {
  TpxDiaClass base;
  // Decimal fields follow the user locale, so field 6 takes "1,5" and refuses "1.5". Field 7 wants
  // a whole number and refuses both "abc" and "1,5". Fields 5, 8 and 41 accept text that is no
  // number.
  TScopedUserLocale german(QLocale(QLocale::German));
  struct Case {
    int field;
    const char* text;
    bool ok;
  } cases[] = {
      {6, "1,5", true},  {6, "1.5", false}, {39, "abc", false}, {11, "2", true},
      {7, "12", true},   {7, "abc", false}, {7, "1,5", false},  {53, "3", true},
      {22, "x", false},  {8, "abc", true},  {5, "", true},      {41, "x", true},
  };
  for (const Case& c : cases) EXPECT_EQ(base.Valid(c.field, c.text), c.ok) << c.field << c.text;
  EXPECT_EQ(base.NumProp(), 0);
  EXPECT_TRUE(base.sIniFile.isEmpty());
}

TEST(CellOperation, CreationDefaultsNitrogenKeysAndAssign) {
  TpxCO co;
  EXPECT_EQ(co.offSet, 1);
  EXPECT_TRUE(co.QNLL.isEmpty());
  EXPECT_EQ(co.Nitrogen.snFlow, 0);
  EXPECT_EQ(co.Nitrogen.nSeconds, 10);
  EXPECT_FALSE(co.Nitrogen.bStop);
  EXPECT_EQ(co.RunningTime(), 0);

  TTempMachine m;
  {
    TpxSection store(m.Path("a.seq"));
    co.TFRead(store, "Empty");  // read defaults: flow 1, 10 s, stop
    EXPECT_EQ(co.Nitrogen.snFlow, 1);
    EXPECT_EQ(co.Nitrogen.nSeconds, 10);
    EXPECT_TRUE(co.Nitrogen.bStop);
    // The last member is set to show that it is not stored: the section gets three keys, and none
    // of them is for bFlowFromPrevious.
    co.Nitrogen = {2, 45, false, true};
    co.TFWrite(store, "Cell");
    EXPECT_EQ(store.Idents("Cell"), (QStringList{"N2Flow", "N2Seconds", "N2Stop"}));
    TpxCO back;
    back.TFRead(store, "Cell");
    EXPECT_EQ(back.Nitrogen.snFlow, 2);
    EXPECT_EQ(back.Nitrogen.nSeconds, 45);
    EXPECT_FALSE(back.Nitrogen.bStop);
    EXPECT_FALSE(back.Nitrogen.bFlowFromPrevious);  // cleared by reading
  }
  co.Name = "cell";
  const std::unique_ptr<TpxCO> copy = co.Clone();
  EXPECT_EQ(copy->Name, "cell");
  EXPECT_TRUE(copy->Nitrogen.bFlowFromPrevious);
  TpxCommand cmd;
  // std::bad_cast is what a failed dynamic_cast to a reference throws, so callers must match the
  // kinds before Assign.
  EXPECT_THROW(cmd.Assign(co), std::bad_cast);  // a different kind
}

TEST(Factory, KindCodes) {
  // A refused or unknown code gives a null pointer and no exception, so a caller has to test the
  // result before using it.
  EXPECT_EQ(CreateCO(0), nullptr);
  EXPECT_EQ(CreateCO(pxKind::Initialise), nullptr);  // never cells
  EXPECT_EQ(CreateCO(pxKind::Finalise), nullptr);
  EXPECT_EQ(CreateCO(pxKind::RunOptions), nullptr);
  EXPECT_EQ(CreateCO(99), nullptr);
  // Every cell kind of a sequence file creates its own class with its default name.
  const std::pair<int, const char*> kinds[] = {
      {6, "TL"},      {7, "OSL"},        {8, "TOL"},      {9, "TRPOSL"},  {10, "Irrad"},
      {11, "Illum"},  {12, "Pre-Heat"},  {13, "Set Temp"}, {14, "Pause"},  {17, "Commands:"},
      {18, "LM-OSL"}, {19, "SG OSL"},    {20, "User Def."}, {21, "SG LM-OSL"}, {23, "POSL"},
      {28, "RL"},     {29, "XRF"},       {30, "Photo"},   {31, "POSL"}};
  // Codes 23 and 31 share the name "POSL", so a name does not identify a kind. The ID does, and a
  // clone has to keep it.
  for (const auto& [id, name] : kinds) {
    const std::unique_ptr<TpxCO> co = CreateCO(id);
    ASSERT_NE(co, nullptr) << id;
    EXPECT_EQ(co->ID, id);
    EXPECT_EQ(co->Name, name) << id;
    EXPECT_EQ(co->Clone()->ID, id);
  }
  TpxKindRegistry r;
  r.Add<TpxCommand>(6);
  // This creator returns null, so the non-null result below can come from the first one alone.
  r.Add(6, [] { return std::unique_ptr<TpxCO>(); });  // a second creator is ignored
  ASSERT_NE(r.Create(6), nullptr);
  EXPECT_FALSE(r.Has(7));
}
