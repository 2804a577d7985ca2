#pragma once
// The simulated controller behind COM3, for the tests that drive the controller link, or the
// console over it, through a pseudo-terminal.
//
// `TSimTest` starts the simulator, points COM3 at it (every other COM port at nothing), resets
// the configuration record and installs the fast test clock with an in-flight check on the line:
// the clock stands still while a command is on its way to the controller, the controller has
// output to give, or a reply has not reached the link's parser yet. Time-outs therefore count only
// time in which the controller really was silent, however slowly a loaded machine moves the bytes.
// The controller's own time (busy readers, moves, heating, data streams) follows the same clock,
// so what a test sees of it does not depend on the machine's speed either. A derived fixture
// names the port to watch (`WatchPort`) once its link exists.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include "link/serial_port.h"
#include "platform/clock.h"
#include "quenta-sim/quenta_sim.h"
#include "support/noisy_line.h"
#include "support/test_config.h"
#include "support/test_support.h"

// Whether bytes are on their way between a port and the simulated controller: the port's counts
// against the controller's (bytes written by one side and not yet read by the other), the
// controller's pending output, and bytes the port has read but not handed over. After a step
// that may throw bytes away (an open, a close, a flush, a hang-up) the counts start again from
// there.
// A clock that puts `reply` on the line once `ready()` holds on a tick, for instance once the
// link waits for the reply to a command whose own answer the controller lost (`SetNoReply`): the
// test chooses what the reply holds. `reply` is empty again once it went out.
struct TInjectReply : TClock {
  TInjectReply(TClock& inner, quenta::TQuentaSim& sim, std::function<bool()> ready)
      : Inner(inner), Sim(sim), Ready(std::move(ready)) {}
  qint64 NowMs() override { return Inner.NowMs(); }
  QDateTime Now() override { return Inner.Now(); }
  void Tick(int ms) override {
    Inner.Tick(ms);
    if (!reply.isEmpty() && Ready()) {
      Sim.InjectBytes(reply);
      reply.clear();
    }
  }
  QByteArray reply;

private:
  TClock& Inner;
  quenta::TQuentaSim& Sim;
  std::function<bool()> Ready;
};

class TLineTraffic {
public:
  TLineTraffic(quenta::TQuentaSim& sim, std::function<TSerialPort*()> port);
  // Called on the thread that owns the port.
  bool InFlight();
  // Bytes the port wrote that the controller has not read yet.
  bool Unheard();

private:
  // Takes both sides' counts (the port's first: what the controller has read or written since
  // can only add to the counts, so nothing on its way is missed) and returns the bytes on their
  // way to the controller and back.
  bool Counts(TSerialPort::TTraffic& p, quenta::TQuentaSim::TTraffic& s, qint64& toSim,
              qint64& fromSim);

  quenta::TQuentaSim& Sim;
  std::function<TSerialPort*()> Port;
  TSerialPort* pLast = nullptr;
  int nPortResets = -1, nPortOpens = -1, nSimResets = -1, nSimLines = -1;
  qint64 nPortWritten0 = 0, nPortRead0 = 0, nSimRead0 = 0, nSimWritten0 = 0;
};

// The same with a noisy line (support/noisy_line.h) between the port and the controller: the
// port's counts against the line's, the line's against the controller's, and what the line
// itself still holds. Once the line has hung up on the port (an aimed `HangUp`), only the
// controller's side counts.
class TNoisyLineTraffic {
public:
  TNoisyLineTraffic(quenta::TQuentaSim& sim, noisyline::TNoisyLine& line,
                    std::function<TSerialPort*()> port);
  bool InFlight();
  bool Unheard();

private:
  // Bytes on their way from the port to the line and from the line to the controller, and back.
  void Counts(qint64& portToLine, qint64& lineToSim, qint64& simToLine, qint64& lineToPort);

  quenta::TQuentaSim& Sim;
  noisyline::TNoisyLine& Line;
  std::function<TSerialPort*()> Port;
  TSerialPort* pLast = nullptr;
  bool bPort = false;
  int nOpens = -1, nResets = -1, nSimResets = -1, nSimLines = -1;
  qint64 nPortWritten0 = 0, nLineFromPort0 = 0, nPortRead0 = 0, nLineToPort0 = 0;
  qint64 nSimWritten0 = 0, nLineFromSim0 = 0, nSimRead0 = 0, nLineToSim0 = 0;
};

class TSimTest : public ::testing::Test {
protected:
  TSimTest();
  void SetUp() override;
  void TearDown() override;

  // The port whose line the clock waits for (the link's `Ser`); nullptr while there is none.
  void WatchPort(std::function<TSerialPort*()> port);
  // Waits until the controller has read everything the port wrote (at most `realMs`); processes
  // no events, so nothing new is sent meanwhile. Once the port is gone, until the controller has
  // read what is still on the line (the link's last lines before it closed the port).
  bool Settle(int realMs = 30000);
  // The lines the controller acted on since the last `ClearReceived`, once it has read everything
  // sent; with `last`, a failure unless that line is among them.
  QStringList Heard();
  QStringList Heard(const QString& last);
  // Ticks the current clock (50 ms a tick) until `done` or `ticks` ticks.
  bool RunUntil(const std::function<bool()>& done, int ticks = 400);
  // Whether bytes are on their way between the watched port and the controller (the clock's own
  // in-flight check).
  bool InFlight();

  // A noisy line between COM3 and the controller (set before `SetUp`): it makes no fault of its
  // own; a test aims faults at the lines it means (`line->Aim`) and reads afterwards what the
  // controller holds (`sim`).
  bool bNoisyLine = false;
  std::unique_ptr<noisyline::TNoisyLine> line;

  // The simulator's options, read by `SetUp`: by default model time at 1/100, output at once,
  // listening at 57,600 baud (no baud switch at login).
  quenta::TQuentaSimOptions SimOptions;
  // Where the port's name lies (apart from the machine's folder, whose files tests list).
  QTemporaryDir portDir;

  TTempMachine machine;
  TComPorts ports;
  TScriptedPrompter prompter;
  TTestClock clock{1};
  TScopedClock scoped{&clock};
  std::unique_ptr<quenta::TQuentaSim> sim;

private:
  std::unique_ptr<TLineTraffic> traffic;
  std::unique_ptr<TNoisyLineTraffic> noisyTraffic;
};
