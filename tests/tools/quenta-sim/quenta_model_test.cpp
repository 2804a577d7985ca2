// The reader model on its own: lines in, reply lines out, model time given by the test.
#include "quenta-sim/quenta_model.h"
#include "quenta-sim/quenta_sim.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cmath>
#include <random>

using quenta::TOutLine;
using quenta::TQuentaModel;
using quenta::TQuentaSimOptions;

namespace {

// Runs the model without a terminal or a real clock. Tx hands over a line at the present time and
// never moves it on; Run alone lets time pass and collects whatever fell due. A test that starts a
// timed action must therefore call Run before it looks for the result.
class Model : public ::testing::Test {
protected:
  explicit Model(TQuentaSimOptions o = {}) : m(o) {}

  // Sends one line at the current time and returns the reply lines.
  QStringList Tx(const QByteArray& line) {
    std::vector<TOutLine> out;
    m.HandleLine(line, now, out);
    return Texts(out);
  }
  QStringList Run(double seconds) {
    std::vector<TOutLine> out;
    // The time is raised before Advance and stays raised, so successive Runs add up: Run(5) then
    // Run(5.31) puts the model 10.31 s past the start.
    now += seconds;
    m.Advance(now, out);
    return Texts(out);
  }
  static QStringList Texts(const std::vector<TOutLine>& out) {
    QStringList l;
    // Latin-1 turns each byte into one character, so replies that are bare control bytes, such as
    // "\x06", can be compared as strings.
    for (const auto& o : out) l << QString::fromLatin1(o.bytes);
    return l;
  }
  // A missing reply also comes out as 0, because value(0) of an empty list is an empty string.
  // Reading byte 4 clears the error code, so a second Status(4) no longer sees it.
  int Status(int n) { return Tx("RS " + QByteArray::number(n)).value(0).toInt(); }
  std::vector<int> Values(const QByteArray& line) {
    std::vector<int> v;
    for (const QString& s : Tx(line)) v.push_back(s.toInt());
    return v;
  }
  // Parameter 115 is set directly in the model, since "SA" would need the privileged mode that is
  // opened only on the next line. A failed ASSERT here leaves this helper but not the calling
  // test.
  void Automated() {
    m.Params[115] = "1";
    ASSERT_TRUE(Tx("EP KORVEDT").isEmpty());
  }

  TQuentaModel m;
  // Model time in seconds.
  double now = 0;
};

TEST_F(Model, HelloStatusAndErrorCodes) {
  // The hello carries the major and minor revision as two digits each: 4 and 51 give "0451Q", 3
  // and 6 give "0306Q".
  EXPECT_EQ(Tx("!"), QStringList{"0451Q"});
  m.nMajorRev = 3;
  m.nMinorRev = 6;
  EXPECT_EQ(Tx("!"), QStringList{"0306Q"});
  m.sHelloOverride = "123";
  EXPECT_EQ(Tx("!"), QStringList{"123"});

  // Unknown command: error code 100, read once, then cleared.
  EXPECT_TRUE(Tx("ZZ 1 2").isEmpty());
  EXPECT_EQ(Status(4), 100);
  EXPECT_EQ(Status(4), 0);
  // Missing and bad parameters.
  Tx("FS 1");
  EXPECT_EQ(Status(4), 110);
  Tx("FS 1 9");
  EXPECT_EQ(Status(4), 112);
  // A sticky failure code stays.
  m.nFailure = 3;
  m.bFailureSticky = true;
  EXPECT_EQ(Status(5), 3);
  EXPECT_EQ(Status(5), 3);
  // Status byte out of range still gets a reply, so the reader of the reply is not left waiting.
  EXPECT_EQ(Tx("RS 9"), QStringList{"0"});
}

TEST_F(Model, TimedCommandsHoldTheCommandRunningBit) {
  EXPECT_EQ(Status(3) & 64, 0);
  EXPECT_EQ(Status(0) & 0x20, 0x20);  // lift down
  Tx("LU");
  EXPECT_EQ(Status(3) & 64, 64);
  EXPECT_EQ(Status(0) & 0x08, 0x08);  // lift motor running
  Run(1.6);
  EXPECT_EQ(Status(3) & 64, 0);
  // The mask covers both lift bits, so the value 0x10 proves that "up" is set and also that "down"
  // (0x20) has gone.
  EXPECT_EQ(Status(0) & 0x30, 0x10);  // lift up
  // The turntable does not move with the lift up.
  Tx("NP");
  // The read also clears the code, so the refused move cannot show up in a later check.
  EXPECT_EQ(Status(4), 5);
  Tx("LD");
  Run(1.6);
  Tx("NP");
  Run(2.1);
  EXPECT_EQ(m.V("position"), 2);
  EXPECT_EQ(Status(0) & 0x06, 0x02);  // on position, not position 1
  // Interlocks: shutter needs the lamp.
  Tx("SO");
  EXPECT_EQ(Status(4), 6);
  Tx("LO");
  Tx("SO");
  EXPECT_EQ(Status(1) & 0xC0, 0xC0);
  // Cancel ends a count at once.
  Tx("SB 10");
  EXPECT_EQ(Status(3) & 64, 64);
  Tx("CA");
  EXPECT_EQ(Status(3) & 64, 0);
  // Explicit busy.
  m.fBusyUntil = now + 5;
  // fBusyUntil is a point on the model's clock, not a duration, hence the sum with now.
  EXPECT_EQ(Status(3) & 64, 64);
  Run(5.1);
  EXPECT_EQ(Status(3) & 64, 0);
}

TEST_F(Model, PrivilegedModeGuardsParameterWrites) {
  EXPECT_EQ(Tx("RA 1 16").size(), 16);
  EXPECT_EQ(Tx("RA 19"), QStringList{"1234"});
  Tx("SA 1 250");
  EXPECT_EQ(Status(4), 116);
  EXPECT_EQ(Tx("RA 1"), QStringList{"100"});

  Tx("EP wrong");
  EXPECT_FALSE(m.bPrivileged);
  // A wrong password leaves the same code as a write without privilege.
  EXPECT_EQ(Status(4), 116);
  Tx("EP KORVEDT");
  EXPECT_TRUE(m.bPrivileged);
  EXPECT_EQ(Status(4), 0);
  Tx("SA 1 250");
  Tx("SA 56 16.5");
  Tx("SA 51 1.234E+01");
  Tx("SA 2 abc");
  EXPECT_EQ(Status(4), 112);
  // One comma or one point is taken as the decimal separator; two separators make the value bad,
  // just as letters do.
  Tx("SA 2 1,5,0");
  EXPECT_EQ(Status(4), 112);
  Tx("SA 16 -12,5");  // the user's decimal separator
  EXPECT_EQ(Status(4), 0);
  EXPECT_EQ(Tx("RA 16"), QStringList{"-12,5"});
  Tx("WP");
  EXPECT_EQ(m.nWrites, 1);
  // "WP" copies the working parameters to the stored set, so the 250 written by "SA" is found
  // there only after it.
  EXPECT_EQ(m.StoredParams[1], "250");
  EXPECT_EQ(Tx("RA 56 56"), QStringList{"16.5"});
  EXPECT_EQ(Tx("RA 51"), QStringList{"1.234E+01"});
  Tx("EP");
  EXPECT_FALSE(m.bPrivileged);
  Tx("WP");
  EXPECT_EQ(Status(4), 116);

  // A password with blanks is compared as sent.
  m.sPassword = "two words";
  Tx("EP two words");
  EXPECT_TRUE(m.bPrivileged);
}

TEST_F(Model, ParameterSetFollowsTheRevision) {
  m.nMajorRev = 3;
  m.nMinorRev = 6;
  EXPECT_EQ(Tx("RA 51 55").size(), 5);
  EXPECT_EQ(Status(4), 0);
  // A parameter the revision lacks is still answered with a "0" line, and the error code tells it
  // from a real zero, as parameter 115 shows at revision 4.00 below.
  EXPECT_EQ(Tx("RA 56 56"), QStringList{"0"});  // from 3.07 on
  EXPECT_EQ(Status(4), 112);
  EXPECT_EQ(Tx("RA 115"), QStringList{"0"});
  EXPECT_EQ(Status(4), 112);
  m.nMajorRev = 4;
  m.nMinorRev = 0;
  EXPECT_EQ(Tx("RA 115"), QStringList{"0"});
  EXPECT_EQ(Status(4), 0);
  EXPECT_EQ(Tx("RA 113 115"), (QStringList{"65535", "4095", "0"}));
}

TEST_F(Model, DataStreamsAndReRequests) {
  m.DataValues = {10, 20, 30};
  Tx("OS 4 1 5");
  EXPECT_EQ(Status(2) & 15, 1);
  // Five points in one second are due every 0.2 s: none by 0.1 s, the first by 0.25 s, the other
  // four by 1.25 s. The three data values are used in rotation, so points 4 and 5 are 10 and 20
  // again.
  EXPECT_EQ(Run(0.1), QStringList{});
  EXPECT_EQ(Run(0.15), QStringList{"0001 10"});
  EXPECT_EQ(Run(1.0), (QStringList{"0002 20", "0003 30", "0004 10", "0005 20"}));
  EXPECT_EQ(Status(3) & 64, 0);
  EXPECT_EQ(Tx("RD 2 3"), (QStringList{"0002 20", "0003 30"}));
  Tx("RD 4 9");
  EXPECT_EQ(Status(4), 112);

  // Heating stream: duration end / rate, the sample follows the ramp.
  m.DataValues.clear();
  m.fTemp[1] = 0;
  // From 0 to 100 at 10 a second takes 10 s, so the ramp stands at 50 after 5 s. Four points fall
  // 2.5 s apart, which leaves two for the second Run; its extra 0.1 s carries it past the last
  // one.
  Tx("TL 100 10 4");
  Run(5);
  EXPECT_NEAR(m.fTemp[1], 50, 1e-9);
  EXPECT_EQ(Run(5.1).size(), 2);
  EXPECT_NEAR(m.fTemp[1], 100, 1e-9);
  Tx("TL 100 0 4");
  EXPECT_EQ(Status(4), 112);
  Tx("OS 4 1 10000");
  EXPECT_EQ(Status(4), 112);
}

TEST_F(Model, PhotomultiplierCountsWithDeadTime) {
  // With no dark counts the light alone makes the count, so the result can be calculated exactly
  // and is 0 once the diode is off.
  m.fDarkRate = 0;
  m.fLedRate = 1e7;
  m.fDeadTime = 30e-9;
  Tx("IR SET 50");
  Tx("BD ON");
  Tx("SB 2");
  Run(2.01);
  // Half of the full LED rate. Dead time lowers 5e6 counts a second to 5e6 / 1.15, and two seconds
  // of that round to 8695652.
  const double n = 0.5e7;
  EXPECT_EQ(Tx("RB").value(0).toLongLong(), std::llround(n / (1 + n * 30e-9) * 2));
  Tx("BD OFF");
  Tx("SB 1");
  Run(1.01);
  EXPECT_EQ(Tx("RB"), QStringList{"0"});
}

TEST_F(Model, TemperaturesAndHeating) {
  EXPECT_EQ(Tx("RT 1"), QStringList{"22"});
  Tx("ST 125");
  EXPECT_EQ(Status(3) & 64, 64);
  // Heating gains 10 degrees a second: 22 becomes 72 after 5 s, and the 103 degrees to 125 need
  // 10.3 s, just under the 10.31 s run in all.
  Run(5);
  EXPECT_EQ(Tx("RT 1"), QStringList{"72"});
  Run(5.31);
  EXPECT_EQ(Tx("RT 1"), QStringList{"125"});
  EXPECT_EQ(Status(3) & 64, 0);
  Tx("HD");
  Run(10);
  EXPECT_EQ(Tx("RT 1"), QStringList{"75"});
  m.sTempReply[2] = "ERR";
  EXPECT_EQ(Tx("RT 2"), QStringList{"ERR"});
  m.V("thermal") = 1;
  Tx("HA");
  EXPECT_EQ(Status(4), 13);
}

TEST_F(Model, BaudSwitch) {
  Tx("CB 57 N 8 1");
  EXPECT_EQ(m.nListenBaud, 57600);
  Tx("CB 96 N 8 1");
  EXPECT_EQ(m.nListenBaud, 9600);
  // The speed was moved to 9600 first, so a refused switch that still changed it would be noticed.
  Tx("CB 57 E 7 1");
  EXPECT_EQ(m.nListenBaud, 9600);
  EXPECT_EQ(Status(4), 112);
}

TEST_F(Model, DriverBoardIdentityAndWords) {
  // The classic head has no driver board.
  EXPECT_EQ(Values("SP 32"), (std::vector<int>{32, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Status(4), 124);
  Automated();
  m.V("cpld") = 5;
  m.V("serial") = 2580772;
  EXPECT_EQ(Values("SP 32"), (std::vector<int>{32, 5, 1, 2, 3, 4, 1, 1}));
  m.V("serial") = 0;
  EXPECT_EQ(Values("SP 32")[2], 255);

  // Integration words: read, write (privileged), read back.
  EXPECT_EQ(Values("SP 28 1"), (std::vector<int>{28, 1, 44, 0, 20, 39, 16, 0, 1}));
  EXPECT_EQ(Values("SP 27 1 1 144 0 10 0 100"), (std::vector<int>{27, 0, 1}));
  EXPECT_EQ(m.Sources[1].LongInt, 400);
  EXPECT_EQ(Values("SP 22 0 29"), (std::vector<int>{22, 0, 1}));
  EXPECT_EQ(Values("SP 22 0 30"), (std::vector<int>{22, 0, 0}));
  EXPECT_EQ(Values("SP 36 2 1 2 3 4 5"), (std::vector<int>{36, 0, 1}));
  EXPECT_EQ(Values("SP 35 2"), (std::vector<int>{35, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 1}));
  Tx("EP");
  EXPECT_EQ(Values("SP 20 0 0 1 0 2 0 3"), (std::vector<int>{20, 0, 0}));
  EXPECT_EQ(Status(4), 116);
  // An injected failure.
  m.BoardFailures[19] = 1;
  EXPECT_EQ(Values("SP 19 0").back(), 0);
  EXPECT_EQ(Values("SP 19 0").back(), 1);
  // Unknown board command.
  EXPECT_EQ(Values("SP 99"), (std::vector<int>{99, 0, 0}));
  EXPECT_EQ(Status(4), 15);
}

TEST_F(Model, EEPromReadAndWrite) {
  Automated();
  m.EEProm[0x0102] = char(0xAB);
  // The address goes as high and low byte, 1 and 2 for 0x0102. This command only starts the read;
  // "SP 138" must be polled until bit 0x80 is set before its data count.
  EXPECT_EQ(Values("SP 134 1 2"), (std::vector<int>{134, 0, 1}));
  std::vector<int> r = Values("SP 138");
  ASSERT_EQ(r.size(), 11u);
  EXPECT_EQ(r[1] & 0x80, 0);  // not ready at once
  Run(0.01);
  r = Values("SP 138");
  EXPECT_EQ(r[1] & 0x80, 0x80);
  EXPECT_EQ(r[2], 0xAB);

  EXPECT_EQ(Values("SP 135 0 5 77"), (std::vector<int>{135, 0, 1}));
  // A write is polled with "SP 128", where a read uses "SP 138".
  EXPECT_EQ(Values("SP 128")[1] & 0x80, 0);
  Run(0.01);
  EXPECT_EQ(Values("SP 128")[1] & 0x80, 0x80);
  EXPECT_EQ(uchar(m.EEProm[5]), 77);

  m.nEEPromFailRead = 7;
  EXPECT_EQ(Values("SP 134 0 7").back(), 0);
  EXPECT_EQ(Values("SP 138").back(), 0);
  m.nEEPromFailWrite = 8;
  EXPECT_EQ(Values("SP 135 0 8 1").back(), 0);
}

TEST_F(Model, LedCalibrationRunsThroughItsPhases) {
  Automated();
  m.Sources[0].nCalPts = 3;
  EXPECT_EQ(Values("SP 21 0")[1], 3);
  EXPECT_EQ(Values("SP 3 0"), (std::vector<int>{3, 0, 1}));
  EXPECT_EQ(Values("SP 34")[1], 0);
  Run(4.5);
  EXPECT_EQ(Values("SP 34")[1], 2);
  const std::vector<int> fb = Values("SP 13 0");
  ASSERT_EQ(fb.size(), 10u);
  // The word is 4900, sent as 19 and 36.
  EXPECT_EQ(fb[1] * 256 + fb[2], std::lround(50000 / 10.0 * 0.98));
  Run(6);
  EXPECT_EQ(Values("SP 34")[1], 5);  // first measured point
  Run(3);
  EXPECT_EQ(Values("SP 34")[1], 7);  // P + 4: finished, no error bit
  std::vector<int> page = Values("SP 12 0 1");
  ASSERT_EQ(page.size(), 43u);
  EXPECT_EQ(page[1] * 256 + page[2], 20000);
  EXPECT_EQ(page.back(), 1);
  EXPECT_EQ(Values("SP 24 0"), (std::vector<int>{24, 0, 1}));
  EXPECT_EQ(Values("SP 8")[1] & 0x08, 0x08);  // storing
  Run(1.1);
  EXPECT_EQ(Values("SP 8")[1] & 0x08, 0);
  EXPECT_EQ(m.Sources[0].Stored.size(), 3u);

  m.bCalError = true;
  Values("SP 3 0");
  Run(20);
  // The error bit is added to the finished phase, 3 + 4, so a reader must mask it off before
  // comparing phases.
  EXPECT_EQ(Values("SP 34")[1], 7 | 0x20);
}

TEST_F(Model, ClassicPulseBoard) {
  EXPECT_EQ(Values("SP 9"), (std::vector<int>{9, 203, 1}));
  // Without the driver board "SP 3" has no reply at all, unlike the automated head, where it
  // returns three values.
  EXPECT_TRUE(Tx("SP 3").isEmpty());
  EXPECT_TRUE(Tx("SP 2").isEmpty());
  EXPECT_EQ(Values("SP 8")[1] & 0x80, 0x80);
  Run(3.1);
  EXPECT_EQ(Values("SP 8")[1] & 0x80, 0);
  m.V("pulseboard") = 0;
  EXPECT_EQ(Values("SP 10"), (std::vector<int>{10, 0, 0}));
  EXPECT_EQ(Status(4), 121);
}

// Frames as the console builds them: STX, escaped data and sum, ETX or EOT.
QByteArray MakeFrame(const QByteArray& data, bool last, int sumDelta = 0) {
  // The sum is taken over the data before escaping; sumDelta falsifies it to make a bad frame.
  int sum = sumDelta;
  for (char c : data) sum += uchar(c);
  QByteArray raw = data;
  raw.append(char((sum >> 8) & 255));
  raw.append(char(sum & 255));
  QByteArray f(1, '\x02');
  for (char c : raw) {
    const uchar u = uchar(c);
    // These bytes are sent as 0x10 and the byte plus 0x10, so 0x0D becomes 0x10 0x1D. The sum is
    // escaped too: a single data byte 0x4A has the sum 0, 0x4A, and its zero goes out as 0x10
    // 0x10.
    if (u == 0 || u == 2 || u == 3 || u == 4 || u == 0x0A || u == 0x0D || u == 0x10) {
      f.append('\x10');
      f.append(char(u + 0x10));
    } else {
      f.append(c);
    }
  }
  f.append(last ? '\x04' : '\x03');
  return f;
}

TEST_F(Model, UploadRebuildsTheFile) {
  QByteArray file;
  // 243 bytes make two blocks of 121 and a last one of a single byte. As 13 is odd, the formula
  // yields no value twice, so many of the bytes that need escaping occur.
  for (int i = 0; i < 243; ++i) file.append(char((i * 13) & 255));
  file[5] = '\r';
  file[6] = '\n';
  EXPECT_EQ(Tx("UP"), QStringList{"\x15"});  // not privileged
  Tx("EP KORVEDT");
  EXPECT_EQ(Tx("UP"), QStringList{"\x06"});
  m.RefusedBlocks[2] = 1;
  EXPECT_EQ(Tx(MakeFrame(file.mid(0, 121), false)), QStringList{"\x06"});
  EXPECT_EQ(Tx(MakeFrame(file.mid(121, 121), false)), QStringList{"\x15"});  // refused once
  EXPECT_EQ(Tx(MakeFrame(file.mid(121, 121), false)), QStringList{"\x06"});
  EXPECT_EQ(Tx(MakeFrame(file.mid(242), true, 1)), QStringList{"\x15"});  // bad sum
  EXPECT_EQ(Tx(MakeFrame(file.mid(242), true)), QStringList{"\x06"});
  EXPECT_TRUE(m.bUploadDone);
  EXPECT_EQ(m.Uploaded, file);
  // Refused frames count as well: one for the first block and two each for the others.
  EXPECT_EQ(m.nFramesSeen, 5);

  Tx("UW " + QByteArray::number((m.UploadTotal() + 1) % 65536));
  EXPECT_EQ(Status(4), 119);
  EXPECT_FALSE(m.bInstalled);
  Tx("UW " + QByteArray::number(m.UploadTotal()));
  EXPECT_EQ(Status(4), 0);
  EXPECT_TRUE(m.bInstalled);
}

TEST_F(Model, GarbageNeverStopsIt) {
  // The fixed seed gives the same lines in each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int i = 0; i < 2000; ++i) {
    QByteArray line;
    const int n = int(rng() % 40);
    for (int k = 0; k < n; ++k) line.append(char(rng() % 256));
    if (i % 3 == 0) line.prepend("SP ");
    if (i % 5 == 0) line.prepend("RA ");
    if (i % 7 == 0) line.prepend('\x02');
    Tx(line);
    Run(0.01);
  }
  // Known mnemonics with arguments from the edges of every range, on both heads.
  const char* words[] = {"!", "RS", "RA", "SA", "WP", "EP", "RT", "RB", "RP", "ER", "RI", "CB", "CA",
                         "OS", "PO", "TL", "TO", "RD", "DU", "FS", "SF", "SB", "IR", "BD", "LS",
                         "LA", "LV", "PC", "SP", "UP", "UW", "HA", "HD", "ST", "LO", "LC", "SO",
                         "NO", "VO", "CO", "MO", "MC", "LU", "LD", "NP", "HP", "TR", "PS", "DM",
                         "EM", "SR"};
  const char* args[] = {"0", "1", "-1", "2", "3", "4", "8", "12", "13", "23", "29", "32", "34",
                        "134", "135", "138", "141", "255", "256", "9999", "10000", "65535", "65536",
                        "2147483647", "-2147483648", "99999999999", "1e308", "-1e308", "1e-308",
                        "nan", "inf", "0.5", "1,5", "ON", "OFF", "PON", "SET", "B", "N", "?", "57"};
  for (int i = 0; i < 20000; ++i) {
    // The first half runs on the classic head, the second starts with the driver board and the
    // privileged mode, which opens the commands refused before.
    if (i == 10000) {
      m.Params[115] = "1";
      Tx("EP KORVEDT");
    }
    QByteArray line = words[rng() % std::size(words)];
    const int n = int(rng() % 9);
    for (int k = 0; k < n; ++k) line += QByteArray(" ") + args[rng() % std::size(args)];
    Tx(line);
    // Letting 0.5 to 10.4 s pass now and then brings timed actions started by odd arguments to
    // their end.
    if (i % 50 == 0) Run(0.5 + (rng() % 100) / 10.0);
  }
  for (const char* l : {"SP", "SP 12", "SP 12 0 99999", "RA 5 1", "RA 1 1000", "RD", "OS",
                        "TL 1e308 1e-308 5", "IR SET nan", "PS 0", "SB -5", "UW", "\x02\x04"})
    Tx(l);
  m.nError = 0;
  EXPECT_EQ(Tx("!"), QStringList{"0451Q"});
}

}  // namespace
