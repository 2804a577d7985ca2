#include "support/sim_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cstdio>

#include "link/config_record.h"
#include "support/test_config.h"

// ---- TLineTraffic ----------------------------------------------------------------------------

TLineTraffic::TLineTraffic(quenta::TQuentaSim& sim, std::function<TSerialPort*()> port)
    : Sim(sim), Port(std::move(port)) {}

bool TLineTraffic::Counts(TSerialPort::TTraffic& p, quenta::TQuentaSim::TTraffic& s, qint64& toSim,
                          qint64& fromSim) {
  TSerialPort* port = Port ? Port() : nullptr;
  if (!port) return false;
  p = port->Traffic();
  s = Sim.Traffic();
  // What the port writes reaches the controller unless the port closes or the controller's line
  // goes away (a flush of the port's output only comes when nothing has been written for a
  // while); what the controller writes is lost at every flush, close or reopen of the port and at
  // a hang-up.
  const bool newPort = port != pLast;
  if (newPort || s.nLines != nSimLines || p.nOpens != nPortOpens) {
    nPortWritten0 = p.nWritten;
    nSimRead0 = s.nRead;
  }
  if (newPort || s.nResets != nSimResets || p.nResets != nPortResets) {
    nPortRead0 = p.nRead;
    nSimWritten0 = s.nWritten;
  }
  pLast = port;
  nPortResets = p.nResets;
  nPortOpens = p.nOpens;
  nSimResets = s.nResets;
  nSimLines = s.nLines;
  toSim = (p.nWritten - nPortWritten0) - (s.nRead - nSimRead0);
  fromSim = (s.nWritten - nSimWritten0) - (p.nRead - nPortRead0);
  // Bytes sent before a new start of the counts that arrive after it: nothing more on its way.
  if (toSim < 0) {
    nSimRead0 += -toSim;
    toSim = 0;
  }
  if (fromSim < 0) {
    nPortRead0 += -fromSim;
    fromSim = 0;
  }
  return true;
}

bool TLineTraffic::InFlight() {
  TSerialPort::TTraffic p;
  quenta::TQuentaSim::TTraffic s;
  qint64 toSim = 0, fromSim = 0;
  if (!Counts(p, s, toSim, fromSim)) return false;
  // A closed port receives nothing: only what it wrote before is still on its way.
  return toSim > 0 || (p.bOpen && (fromSim > 0 || s.bWorking || p.bUndelivered));
}

bool TLineTraffic::Unheard() {
  TSerialPort::TTraffic p;
  quenta::TQuentaSim::TTraffic s;
  qint64 toSim = 0, fromSim = 0;
  // The port is gone (its link closed it): what it wrote last (the goodbye of a disconnect) is
  // still on the line until the controller's thread has read it and seen the line close.
  if (!Counts(p, s, toSim, fromSim)) {
    const quenta::TQuentaSim::TTraffic now = Sim.Traffic();
    return now.nUnread > 0 || (pLast && !now.bHungUp);
  }
  return toSim > 0;
}

// ---- TNoisyLineTraffic -----------------------------------------------------------------------

TNoisyLineTraffic::TNoisyLineTraffic(quenta::TQuentaSim& sim, noisyline::TNoisyLine& line,
                                     std::function<TSerialPort*()> port)
    : Sim(sim), Line(line), Port(std::move(port)) {}

void TNoisyLineTraffic::Counts(qint64& portToLine, qint64& lineToSim, qint64& simToLine,
                               qint64& lineToPort) {
  using noisyline::TDir;
  portToLine = lineToSim = simToLine = lineToPort = 0;
  TSerialPort* port = Port ? Port() : nullptr;
  TSerialPort::TTraffic p;
  if (port) p = port->Traffic();
  const quenta::TQuentaSim::TTraffic s = Sim.Traffic();
  const qint64 lineFromSim = Line.Bytes(TDir::FromController), lineToSimW = Line.Written(TDir::ToController);
  const qint64 lineFromPort = Line.Bytes(TDir::ToController), lineToPortW = Line.Written(TDir::FromController);
  if (s.nResets != nSimResets || s.nLines != nSimLines) {
    nSimWritten0 = s.nWritten;
    nLineFromSim0 = lineFromSim;
    nSimRead0 = s.nRead;
    nLineToSim0 = lineToSimW;
    nSimResets = s.nResets;
    nSimLines = s.nLines;
  }
  simToLine = std::max<qint64>(0, (s.nWritten - nSimWritten0) - (lineFromSim - nLineFromSim0));
  lineToSim = (lineToSimW - nLineToSim0) - (s.nRead - nSimRead0);
  if (lineToSim < 0) {
    nSimRead0 += lineToSim;
    lineToSim = 0;
  }
  bPort = port && !Line.HungUp();
  if (!bPort) return;
  if (port != pLast || p.nOpens != nOpens || p.nResets != nResets) {
    nPortWritten0 = p.nWritten;
    nLineFromPort0 = lineFromPort;
    nPortRead0 = p.nRead;
    nLineToPort0 = lineToPortW;
    pLast = port;
    nOpens = p.nOpens;
    nResets = p.nResets;
  }
  portToLine = (p.nWritten - nPortWritten0) - (lineFromPort - nLineFromPort0);
  lineToPort = (lineToPortW - nLineToPort0) - (p.nRead - nPortRead0);
  if (portToLine < 0) {
    nLineFromPort0 -= portToLine;
    portToLine = 0;
  }
  if (lineToPort < 0) {
    nLineToPort0 += lineToPort;
    lineToPort = 0;
  }
  if (!p.bOpen) lineToPort = 0;
  else if (p.bUndelivered) lineToPort = std::max<qint64>(lineToPort, 1);
}

bool TNoisyLineTraffic::InFlight() {
  const quenta::TQuentaSim::TTraffic s = Sim.Traffic();
  if (s.nUnread > 0 || s.bWorking) return true;
  qint64 portToLine, lineToSim, simToLine, lineToPort;
  Counts(portToLine, lineToSim, simToLine, lineToPort);
  if (lineToSim > 0 || simToLine > 0) return true;
  if (Line.HungUp()) return false;
  return Line.Busy() || portToLine > 0 || lineToPort > 0;
}

bool TNoisyLineTraffic::Unheard() {
  if (Sim.Traffic().nUnread > 0) return true;
  qint64 portToLine, lineToSim, simToLine, lineToPort;
  Counts(portToLine, lineToSim, simToLine, lineToPort);
  if (lineToSim > 0) return true;
  if (Line.HungUp()) return false;
  return portToLine > 0 || Line.Busy();
}

// ---- TSimTest --------------------------------------------------------------------------------

TSimTest::TSimTest() {
  SimOptions.fTimeScale = 0.01;
  SimOptions.bPaceOutput = false;
  SimOptions.nListenBaud = 57600;
  // COM3 is a name of the test's own for the port: a test whose port vanishes never opens the
  // freed pseudo-terminal number, which a test beside it may have been given meanwhile.
  SimOptions.sLinkPath = portDir.filePath("com3");
}

void TSimTest::SetUp() {
  ResetTestConfig();
  sim = std::make_unique<quenta::TQuentaSim>(SimOptions);
  QString error;
  ASSERT_TRUE(sim->Start(&error)) << error.toStdString();
  if (bNoisyLine) {
    line = std::make_unique<noisyline::TNoisyLine>(sim->SlavePath(), noisyline::TOptions{});
    ASSERT_TRUE(line->Start(&error)) << error.toStdString();
    ports.Map(3, line->PortPath());
  } else {
    ports.Map(3, sim->PortPath());
  }
  // The controller's time is the test clock's: timed work (moves, heating, data streams, the
  // board's calibration) takes the same ticks however fast the machine is.
  sim->SetModelClock([this] { return clock.NowMs(); });
  clock.SetOnMoved([this] {
    sim->TimeMoved();
    if (line) line->TimeMoved();
  });
  // The line's delays are the program's time too.
  if (line) line->SetClock([this] { return clock.NowMs(); });
  clock.SetInFlight([this] {
    return traffic ? traffic->InFlight() : noisyTraffic && noisyTraffic->InFlight();
  });
}

bool TSimTest::InFlight() {
  return traffic ? traffic->InFlight() : noisyTraffic && noisyTraffic->InFlight();
}

void TSimTest::TearDown() {
  // A tick that went on with bytes still on their way: the counts lost track of the line (or the
  // machine stood still for seconds). Said, not failed: the test's own checks tell.
  if (clock.StallCount() > 0)
    std::fprintf(stderr, "note: %lld ticks went on after %d ms with the line still busy\n",
                 (long long)clock.StallCount(), TTestClock::kMaxStallMs);
  clock.SetInFlight(nullptr);
  clock.SetOnMoved(nullptr);
  traffic.reset();
  noisyTraffic.reset();
  if (line) line->Stop();
  if (sim) sim->Stop();
}

void TSimTest::WatchPort(std::function<TSerialPort*()> port) {
  if (line) noisyTraffic = std::make_unique<TNoisyLineTraffic>(*sim, *line, std::move(port));
  else traffic = std::make_unique<TLineTraffic>(*sim, std::move(port));
}

bool TSimTest::Settle(int realMs) {
  if (!traffic && !noisyTraffic) return true;
  QElapsedTimer t;
  t.start();
  while (traffic ? traffic->Unheard() : noisyTraffic->Unheard()) {
    if (t.elapsed() > realMs) return false;
    QThread::usleep(200);
  }
  return true;
}

QStringList TSimTest::Heard() {
  EXPECT_TRUE(Settle()) << "the controller did not read what was sent";
  return sim->HeardLines();
}

QStringList TSimTest::Heard(const QString& last) {
  const QStringList heard = Heard();
  EXPECT_TRUE(heard.contains(last)) << last.toStdString() << " not among "
                                    << heard.join(" | ").toStdString();
  return heard;
}

bool TSimTest::RunUntil(const std::function<bool()>& done, int ticks) {
  for (int i = 0; i < ticks && !done(); ++i) Clock().Tick(50);
  return done();
}
