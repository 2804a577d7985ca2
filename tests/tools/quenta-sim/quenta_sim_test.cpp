// The simulated controller over its pseudo-terminal, talked to through a plain file descriptor.
#include "quenta-sim/quenta_sim.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "support/test_support.h"

using quenta::TQuentaSim;
using quenta::TQuentaSimOptions;

namespace {

qint64 NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The console's end of the line, as a bare terminal. With the simulator at hand, `Settle` knows
// from its counts when everything on the line has arrived, so that "no reply" needs no time
// window.
class TPort : public TPtyPort {
public:
  explicit TPort(const QString& path, int baud = 9600, const TQuentaSim* peer = nullptr)
      : TPtyPort(path, baud), sim(peer) {
    if (sim) {
      const auto t = sim->Traffic();
      nSimRead0 = t.nRead;
      nSimWritten0 = t.nWritten;
    }
  }
  using TPtyLine::pending;
  // Waits until the simulator has read everything written here (and acted on it), has no output
  // left to give, and all it wrote has arrived here (in `pending`).
  bool Settle(int maxMs = 20000) {
    const qint64 end = NowMs() + maxMs;
    while (NowMs() < end) {
      const auto t = sim->Traffic();
      ReadAvailable();
      if (t.nRead - nSimRead0 >= nWritten && !t.bWorking && nRead >= t.nWritten - nSimWritten0)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  // Waits until the simulator has read everything written here.
  bool Heard(int maxMs = 20000) {
    const qint64 end = NowMs() + maxMs;
    while (sim->Traffic().nRead - nSimRead0 < nWritten) {
      if (NowMs() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // Nothing more has come or will come (and what came is dropped).
  bool Quiet() {
    const bool settled = Settle();
    const bool none = pending.isEmpty();
    pending.clear();
    return settled && none;
  }
  void ReadAvailable() { Fill(0); }
  void Send(const QByteArray& line) { Write(line + "\r\n"); }
  // Everything that arrives until the line has been quiet for `quietMs` (or `maxMs` passed).
  QByteArray ReadQuiet(int quietMs = 150, int maxMs = 3000) {
    QByteArray got = pending;
    pending.clear();
    const qint64 end = NowMs() + maxMs;
    while (NowMs() < end) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, quietMs) <= 0) break;
      if (p.revents & (POLLHUP | POLLERR)) {
        bHungUp = true;
        break;
      }
      char buf[4096];
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) {
        bHungUp = true;
        break;
      }
      got.append(buf, int(n));
      nRead += n;
    }
    return got;
  }
  // Reads until `count` lines (CR LF) have arrived or `maxMs` passed.
  QStringList Lines(int count, int maxMs = 20000) {
    const qint64 end = NowMs() + maxMs;
    while (NowMs() < end && pending.count("\r\n") < count) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) {
        pending.append(buf, int(n));
        nRead += n;
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) break;
    }
    QStringList lines;
    while (lines.size() < count) {
      const int at = pending.indexOf("\r\n");
      if (at < 0) break;
      lines << QString::fromLatin1(pending.left(at));
      pending.remove(0, at + 2);
    }
    return lines;
  }
  QStringList Ask(const QByteArray& line, int count = 1) {
    Send(line);
    return Lines(count);
  }
  // Sends a line that must stay unanswered (without the simulator: no reply within `ms`).
  bool Unanswered(const QByteArray& line, int ms = 200) {
    if (!sim) {
      Send(line);
      return ReadQuiet(ms, ms).isEmpty();
    }
    const bool before = Quiet();
    Send(line);
    return before && Quiet();
  }

  bool bHungUp = false;

private:
  const TQuentaSim* sim = nullptr;
  qint64 nSimRead0 = 0, nSimWritten0 = 0;
};

TQuentaSimOptions Fast() {
  TQuentaSimOptions o;
  o.bPaceOutput = false;
  o.fTimeScale = 0.01;
  return o;
}

TEST(QuentaSim, LoginHandshakeFollowsTheBaudRate) {
  TQuentaSim sim;
  ASSERT_TRUE(sim.Start());
  ASSERT_TRUE(sim.SlavePath().startsWith("/dev/pts/"));
  TPort port(sim.SlavePath(), 57600, &sim);
  ASSERT_TRUE(port.IsOpen());
  EXPECT_EQ(sim.PortBaud(), 57600);

  // Powered up at 9,600: hellos at 57,600 go unheard.
  EXPECT_TRUE(port.Unanswered("!"));
  port.SetBaud(9600);
  EXPECT_EQ(port.Ask("!"), QStringList{"0451Q"});
  port.Send("CB 57 N 8 1");
  ASSERT_TRUE(port.Heard());
  EXPECT_EQ(sim.ListenBaud(), 57600);
  EXPECT_TRUE(port.Unanswered("!"));  // still at 9,600 on this side
  port.SetBaud(57600);
  EXPECT_EQ(port.Ask("!"), QStringList{"0451Q"});

  const auto rec = sim.Received();
  ASSERT_EQ(rec.size(), 5u);
  EXPECT_FALSE(rec[0].bHeard);
  EXPECT_EQ(rec[0].nBaud, 57600);
  EXPECT_TRUE(rec[1].bHeard);
  EXPECT_EQ(rec[1].nBaud, 9600);
  EXPECT_FALSE(rec[3].bHeard);
  EXPECT_EQ(sim.HeardLines(), (QStringList{"!", "CB 57 N 8 1", "!"}));
  EXPECT_EQ(sim.ReceivedLines().size(), 5);

  // The rate survives a new connection; only a power cycle resets it.
  port.Close();
  TPort again(sim.SlavePath(), 57600, &sim);
  EXPECT_EQ(again.Ask("!"), QStringList{"0451Q"});
  sim.Stop();
  EXPECT_TRUE(sim.SlavePath().isEmpty());
}

// The console closes the line and opens it again at once, many times over, while the
// simulator's thread is slow to act on a hang-up it saw (as on a busy machine): what the new
// connection says is heard and answered every time.
TEST(QuentaSim, ALineOpenedAgainAtOnceIsHeard) {
  TQuentaSimOptions o;
  o.nHangUpLatencyUs = 3000;
  TQuentaSim sim(o);
  ASSERT_TRUE(sim.Start());
  int unanswered = 0;
  for (int i = 0; i < 150; ++i) {
    TPort port(sim.SlavePath(), 9600, &sim);
    ASSERT_TRUE(port.IsOpen());
    port.Send("!");
    if (port.Lines(1, 3000) != QStringList{"0451Q"}) ++unanswered;
    port.Close();
    // Every other time the simulator has a moment to see the hang-up before the line opens again.
    if (i % 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(unanswered, 0) << "of 150 connections";
}

TEST(QuentaSim, PacesOutputAtTheLineRate) {
  TQuentaSimOptions o;
  o.fTimeScale = 0.001;
  TQuentaSim sim(o);
  sim.SetDataValues({12345});
  ASSERT_TRUE(sim.Start());
  TPort port(sim.SlavePath(), 9600, &sim);
  // 60 lines "00nn 12345" CR LF: 12 bytes each, 720 bytes, 0.75 s at 10 bits a byte.
  const qint64 t0 = NowMs();
  port.Send("OS 4 1 60");
  const QStringList lines = port.Lines(60, 5000);
  const qint64 ms = NowMs() - t0;
  ASSERT_EQ(lines.size(), 60);
  EXPECT_EQ(lines.first(), "0001 12345");
  EXPECT_EQ(lines.last(), "0060 12345");
  // Never faster than the line (a loaded machine may make it slower).
  EXPECT_GE(ms, 650);
  EXPECT_EQ(sim.BytesSent(), 720);
  // The reader's own time for this: the host's tick before "OS", the 0.75 s its reply takes on
  // the line (the stream is measured in 1 ms, so its lines queue behind each other) and the
  // host's receive polling cycle after the last byte.
  const quenta::TReaderTimes t = sim.ReaderTimes();
  EXPECT_NEAR(t.fReader + t.fPacing, 0.05 + 0.75 + 0.001, 0.002);

  sim.SetPaceOutput(false);
  EXPECT_EQ(port.Ask("RD 1 60", 60).size(), 60);
  EXPECT_EQ(sim.BytesSent(), 1440);
}

// The host's ticks before a line count from the reply before it, as the reader's own schedule
// has them: a host that polls later than its ticks allow gains nothing in the reference.
TEST(QuentaSim, HostTicksCountFromTheReplyBeforeTheLine) {
  TQuentaSim sim;
  ASSERT_TRUE(sim.Start());
  TPort port(sim.SlavePath(), 9600, &sim);
  const qint64 t0 = NowMs();
  port.Send("WT 2");  // busy for 2 s; the tick before it is the first pacing (0.05 s)
  ASSERT_EQ(port.Ask("RS 3"), QStringList{"64"}) << "the first poll came after the wait had ended";
  // The next poll is late: 1.2 s after the wait ended, where four ticks after the reply before
  // it would have fallen inside the wait.
  while (NowMs() - t0 < 3200) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(port.Ask("RS 3"), QStringList{"0"});
  // The tick before "WT", its 2 s, the last reply's 3 bytes (3.1 ms at 9,600 baud) and the
  // receive polling cycle after it (1 ms); counted before the late poll's arrival, its four
  // ticks would have added 0.2 s.
  const quenta::TReaderTimes t = sim.ReaderTimes();
  EXPECT_NEAR(t.fReader + t.fPacing, 0.05 + 2.0 + 0.0031 + 0.001, 0.01);
}

// The record of received lines holds the newest `nKeepLines`, numbered from the start; clearing
// it empties it, and a wait for a line sees the lines after it.
TEST(QuentaSim, ReceivedLinesAreBounded) {
  TQuentaSimOptions o = Fast();
  o.nKeepLines = 40;
  TQuentaSim sim(o);
  ASSERT_TRUE(sim.Start());
  TPort port(sim.SlavePath(), 9600, &sim);
  const int kLines = 250;
  size_t most = 0;
  for (int i = 1; i <= kLines; ++i) {
    port.Send("RA " + QByteArray::number(100 + i));
    if (i % 25 == 0) {
      ASSERT_TRUE(port.Settle());
      most = std::max(most, sim.Received().size());
    }
  }
  ASSERT_TRUE(port.Settle());
  EXPECT_LE(most, 40u);
  const auto rec = sim.Received();
  ASSERT_EQ(rec.size(), 40u);
  for (size_t k = 0; k < rec.size(); ++k) {
    const int i = kLines - 40 + 1 + int(k);
    EXPECT_EQ(rec[k].sLine, QStringLiteral("RA %1").arg(100 + i));
    EXPECT_EQ(rec[k].nNumber, i);
  }
  EXPECT_EQ(sim.HeardLines().last(), QStringLiteral("RA %1").arg(100 + kLines));

  sim.ClearReceived();
  EXPECT_TRUE(sim.Received().empty());
  EXPECT_FALSE(sim.WaitForLine("RA 350", 0));
  port.Send("RA 7");
  ASSERT_TRUE(sim.WaitForLine("RA 7", 10000));
  ASSERT_EQ(sim.Received().size(), 1u);
  EXPECT_EQ(sim.Received()[0].nNumber, kLines + 1);
}

TEST(QuentaSim, InjectedFaults) {
  TQuentaSim sim(Fast());
  ASSERT_TRUE(sim.Start());
  TPort port(sim.SlavePath(), 9600, &sim);

  sim.SetSilent(true);
  EXPECT_TRUE(port.Unanswered("RS 0"));
  ASSERT_TRUE(sim.WaitForLine("RS 0", 0));
  sim.SetSilent(false);

  // A lost command: no reply and no effect.
  sim.SetNoReply(1);
  port.Send("ZZ");
  EXPECT_EQ(port.Ask("RS 4"), QStringList{"0"});

  sim.DropLines(1);
  EXPECT_EQ(port.Ask("RA 1 3", 2), (QStringList{"30", "20"}));
  EXPECT_TRUE(port.Quiet());

  sim.GarbleLines(1);
  EXPECT_EQ(port.Ask("RA 19"), QStringList{"HIJK"});

  // Only the replies to one command.
  quenta::TFaults f;
  f.nDropLines = 1;
  f.sOnlyFor = "RT";
  sim.SetFaults(f);
  EXPECT_EQ(port.Ask("RS 4"), QStringList{"0"});
  EXPECT_TRUE(port.Unanswered("RT 1"));
  EXPECT_EQ(port.Ask("RT 1"), QStringList{"22"});
  sim.SetFaults({});

  // A split line arrives in two bursts: the first half alone, while the second is still held
  // back (for a second, so that only a machine that stands still that long could miss it).
  sim.SplitLines(1, 1000);
  port.Send("RA 19");
  const QByteArray first = port.ReadQuiet(300);
  EXPECT_TRUE(sim.Traffic().bWorking);
  EXPECT_EQ(first, "123");
  EXPECT_EQ(port.Lines(1), QStringList{"4"});

  // A held-back reply: the line was acted on, the reply waits.
  sim.SetReplyDelayMs(1000);
  port.Send("RS 4");
  ASSERT_TRUE(port.Heard());
  EXPECT_TRUE(sim.Traffic().bWorking);
  EXPECT_EQ(port.Lines(1), QStringList{"0"});
  sim.SetReplyDelayMs(0);

  // Noise straight onto the line.
  sim.InjectBytes(QByteArray("\x00\xff\x13\x10garbage", 11));
  ASSERT_TRUE(port.Settle());
  EXPECT_EQ(port.pending, QByteArray("\x00\xff\x13\x10garbage", 11));
}

TEST(QuentaSim, GarbageAndOverlongInputLeaveItAnswering) {
  TQuentaSim sim(Fast());
  ASSERT_TRUE(sim.Start());
  TPort port(sim.SlavePath(), 9600, &sim);
  QByteArray junk;
  for (int i = 0; i < 20000; ++i) junk.append(char(((i * 131 + 7) & 255) | 0x80));
  port.Write(junk);
  port.Write(QByteArray("\r\n\x02\x10\x10\x03\r\nSP 12 0 2147483647\r\n\x00\x01\r\n", 32));
  // The pass-through line is refused (no driver board on the classic head) with a full reply.
  EXPECT_EQ(port.Lines(43).size(), 43);
  EXPECT_EQ(port.Ask("!"), QStringList{"0451Q"});
  // The over-long line is recorded as not heard, shortened.
  const auto rec = sim.Received();
  ASSERT_FALSE(rec.empty());
  EXPECT_FALSE(rec.front().bHeard);
  EXPECT_LE(rec.front().sLine.size(), 80);
}

TEST(QuentaSim, ReconnectAndVanish) {
  QTemporaryDir dir;
  TQuentaSimOptions o = Fast();
  o.sLinkPath = dir.filePath("com3");
  TQuentaSim sim(o);
  ASSERT_TRUE(sim.Start());
  EXPECT_EQ(QFileInfo(o.sLinkPath).symLinkTarget(), sim.SlavePath());
  EXPECT_EQ(sim.PortPath(), o.sLinkPath);
  int resets = 0;
  {
    TPort port(sim.PortPath(), 9600, &sim);
    EXPECT_EQ(port.Ask("!"), QStringList{"0451Q"});
    // Closing in the middle of a reply: the next connection starts clean.
    port.Send("RA 1 16");
    ASSERT_TRUE(port.Heard());
    resets = sim.Traffic().nResets;
  }
  // The simulator has seen the line hang up (and dropped the reply) before the next open.
  EXPECT_TRUE(WaitFor([&] { return sim.Traffic().nResets > resets; }));
  {
    TPort port(sim.PortPath(), 9600, &sim);
    EXPECT_EQ(port.Ask("!"), QStringList{"0451Q"});
  }

  TPort port(sim.PortPath(), 9600, &sim);
  EXPECT_EQ(port.Ask("!"), QStringList{"0451Q"});
  const QString old = sim.SlavePath();
  sim.Vanish();
  EXPECT_TRUE(sim.IsVanished());
  // The name goes with the port: an open by it fails instead of reaching whatever took the number.
  EXPECT_FALSE(QFileInfo(o.sLinkPath).isSymLink());
  EXPECT_TRUE(WaitFor([&] {
    port.ReadQuiet(10, 10);
    return port.bHungUp;
  }));
  ASSERT_TRUE(sim.Reappear());
  EXPECT_FALSE(sim.IsVanished());
  EXPECT_EQ(QFileInfo(o.sLinkPath).symLinkTarget(), sim.SlavePath());
  TPort fresh(sim.PortPath(), 9600, &sim);
  EXPECT_EQ(fresh.Ask("!"), QStringList{"0451Q"});
  (void)old;
  sim.Stop();
  EXPECT_FALSE(QFileInfo(o.sLinkPath).isSymLink());
}

TEST(QuentaSim, StateSeenAndChangedFromTheTest) {
  TQuentaSim sim(Fast());
  ASSERT_TRUE(sim.Start());
  TPort port(sim.SlavePath(), 9600, &sim);
  sim.SetBusy(-1);
  EXPECT_EQ(port.Ask("RS 3"), QStringList{"64"});
  sim.SetBusy(0);
  EXPECT_EQ(port.Ask("RS 3"), QStringList{"0"});
  sim.SetErrorCode(116, true);
  sim.SetFailureCode(5);
  EXPECT_EQ(port.Ask("RS 4"), QStringList{"116"});
  EXPECT_EQ(port.Ask("RS 4"), QStringList{"116"});
  EXPECT_EQ(port.Ask("RS 5"), QStringList{"5"});
  EXPECT_EQ(port.Ask("RS 5"), QStringList{"0"});
  sim.SetStatusByte(1, 0x41);
  EXPECT_EQ(port.Ask("RS 1"), QStringList{"65"});
  sim.SetStatusByte(1, -1);
  EXPECT_EQ(port.Ask("RS 1"), QStringList{"0"});

  sim.SetRevision(3, 18);
  sim.SetSystemId(777);
  EXPECT_EQ(port.Ask("!"), QStringList{"0318Q"});
  EXPECT_EQ(port.Ask("RA 19"), QStringList{"777"});

  // A timed command at a hundredth of real time: the lift is up once its move has ended.
  port.Send("LU");
  ASSERT_TRUE(port.Heard());
  EXPECT_TRUE(WaitFor([&] { return sim.Value("lift") == 1; }));
  EXPECT_EQ(sim.StatusByte(0) & 0x10, 0x10);

  port.Send("EP KORVEDT");
  port.Send("SA 1 321");
  port.Send("WP");
  ASSERT_TRUE(port.Heard());
  EXPECT_TRUE(sim.Privileged());
  EXPECT_EQ(sim.StoredParam(1), "321");
  EXPECT_EQ(sim.WriteCount(), 1);
}

// A frame as the console sends it: STX, escaped data and sum, ETX or EOT.
QByteArray Frame(const QByteArray& data, bool last) {
  int sum = 0;
  for (char c : data) sum += uchar(c);
  QByteArray raw = data + char(sum >> 8) + char(sum & 255);
  QByteArray f(1, '\x02');
  for (char c : raw) {
    const uchar u = uchar(c);
    if (u == 0 || u == 2 || u == 3 || u == 4 || u == 0x0A || u == 0x0D || u == 0x10)
      f += '\x10' + QByteArray(1, char(u + 0x10));
    else
      f += c;
  }
  return f + (last ? '\x04' : '\x03');
}

TEST(QuentaSim, BinaryUploadFramesCrossTheLine) {
  TQuentaSim sim(Fast());
  ASSERT_TRUE(sim.Start());
  TPort port(sim.SlavePath(), 9600, &sim);
  QByteArray file;
  for (int i = 0; i < 130; ++i) file += char((i * 97 + 3) & 255);  // every kind of byte
  port.Send("EP KORVEDT");
  EXPECT_EQ(port.Ask("UP"), QStringList{"\x06"});
  sim.RefuseBlock(1, 1);
  EXPECT_EQ(port.Ask(Frame(file.left(121), false)), QStringList{"\x15"});
  EXPECT_EQ(port.Ask(Frame(file.left(121), false)), QStringList{"\x06"});
  EXPECT_EQ(port.Ask(Frame(file.mid(121), true)), QStringList{"\x06"});
  EXPECT_TRUE(sim.UploadComplete());
  EXPECT_EQ(sim.UploadedFile(), file);
  EXPECT_EQ(sim.FramesReceived(), 3);
  port.Send("UW " + QByteArray::number(sim.UploadTotal()));
  EXPECT_EQ(port.Ask("RS 4"), QStringList{"0"});
  EXPECT_TRUE(sim.Installed());
}

// The program on its own: the path on the first line and in the path file, serving until SIGTERM.
TEST(QuentaSimProgram, PrintsThePortAndServesUntilStopped) {
  const QString exe = QString::fromLocal8Bit(HELMDECK_TOOL_PROGRAM);
  ASSERT_TRUE(QFileInfo(exe).isExecutable()) << exe.toStdString();
  QTemporaryDir dir;
  const QString pathFile = dir.filePath("port.txt");
  QProcess p;
  p.start(exe, {"--path-file", pathFile, "--revision", "3.18", "--baud", "57600", "--password",
                "Sesam"});
  ASSERT_TRUE(p.waitForStarted(5000));
  ASSERT_TRUE(p.waitForReadyRead(5000));
  const QString path = QString::fromLocal8Bit(p.readLine()).trimmed();
  EXPECT_TRUE(path.startsWith("/dev/pts/")) << path.toStdString();
  QFile f(pathFile);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromLocal8Bit(f.readAll()).trimmed(), path);
  {
    TPort port(path, 57600);
    EXPECT_EQ(port.Ask("!"), QStringList{"0318Q"});
    port.Send("EP Sesam");
    port.Send("SA 1 200");
    EXPECT_EQ(port.Ask("RA 1"), QStringList{"200"});
  }
  p.terminate();
  ASSERT_TRUE(p.waitForFinished(5000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0);

  QProcess bad;
  bad.start(exe, {"--baud", "1234"});
  ASSERT_TRUE(bad.waitForFinished(5000));
  EXPECT_EQ(bad.exitCode(), 2);
}

// --verbose prints every line received: no password the controller takes after "EP" and a blank
// shows, whatever the blank; other lines show as they came, control characters as <hex>.
TEST(QuentaSim, TheVerboseLinesMaskThePasswordAfterAnyBlank) {
  const struct {
    const char* sName;
    QString sLine, sShown;
  } cases[] = {
      {"space", "EP KORVEDT", "EP ********"},
      {"tab", "EP\tKORVEDT", "EP ********"},
      {"space and tab", "EP \tKORVEDT", "EP ********"},
      {"vertical tab", "EP\vKORVEDT", "EP ********"},
      {"form feed", "EP\fKORVEDT", "EP ********"},
      {"lower case, blanks before", "  ep\tKORVEDT", "EP ********"},
      {"the closing line", "EP", "EP"},
      {"another command", "EPX 1", "EPX 1"},
      {"a tab elsewhere", "SA\t15 0", "SA<09>15 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sName);
    EXPECT_EQ(quenta::ShownReceivedLine(c.sLine), c.sShown);
  }
}

}  // namespace
