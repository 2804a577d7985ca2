#pragma once
// A machine for build/run-sequence: the demo reader's configuration record (classic head, filter
// and detector changers, a beta source, the carousel timing limit 2.5 s), the
// shipped command files in the program folder, and the simulated controller as its own program.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/safe_file.h"
#include "write-config/config_writer.h"

class TRunMachine {
public:
  TRunMachine() {
    QDir(Dir.path()).mkpath("appdata/Velmar");
    QDir(Dir.path()).mkpath("program");
    QDir(Dir.path()).mkpath("data");
    QDir(Dir.path()).mkpath("tmp");
    for (const char* name : {"TLQNLL.CMD", "USERQNLL.CMD"})
      bOk = bOk && QFile::copy(QCoreApplication::applicationDirPath() + "/" + name, Path("program/") + name);
    const QByteArray record = configwriter::DemoRecord();
    bOk = bOk && !record.isEmpty() && WriteFileSafely(Path("appdata/Velmar/Tovix.cfg"), record);
  }
  ~TRunMachine() { StopSim(); }

  QString Path(const QString& rel) const { return Dir.filePath(rel); }
  static QString SampleSequence() {
    return QStringLiteral(HELMDECK_TEST_SOURCE_ROOT "/data/sample-sar.SEQ");
  }

  // Starts build/quenta-sim with `args`; false when it gives no port. The reader listens at the
  // record's 57,600 baud from the start: on a pseudo-terminal the simulator learns the rate of a
  // line only when it reads it, and the tool, which sets its own rate one tick (50 ms of real
  // time) after "CB", would on a busy machine often have switched before the simulator read the
  // "CB" (the login's switch of rate is the link tests' concern, on the test clock).
  bool StartSim(const QStringList& args) {
    Sim.setProcessChannelMode(QProcess::SeparateChannels);
    Sim.start(QStringLiteral(HELMDECK_QUENTA_SIM_PROGRAM), QStringList{"--baud", "57600"} + args);
    if (!Sim.waitForStarted(5000) || !Sim.waitForReadyRead(5000)) return false;
    Port = QString::fromLocal8Bit(Sim.readLine()).trimmed();
    return Port.startsWith("/dev/");
  }
  // Ends the simulator (its reader-time file is written then).
  void StopSim() {
    if (Sim.state() == QProcess::NotRunning) return;
    Sim.terminate();
    Sim.waitForFinished(10000);
  }

  // The environment of the tool: this machine's folders.
  QProcessEnvironment Environment() const {
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("HELMDECK_COMMON_APPDATA", Path("appdata"));
    e.insert("HELMDECK_PROGRAM_DIR", Path("program"));
    e.insert("HELMDECK_PROGRAM_FILES", Path("programs"));
    e.insert("QT_QPA_PLATFORM", "offscreen");
    // The user's temporary folder (where records are rescued when their own folder is full).
    e.insert("TMPDIR", Path("tmp"));
    for (const QString& kv : ExtraEnv) e.insert(kv.section('=', 0, 0), kv.section('=', 1));
    return e;
  }

  // Runs build/run-sequence to its end; its standard output in `out`, the exit code returned
  // (-1 when it did not end within `timeoutMs`).
  int RunTool(const QStringList& args, QString& out, int timeoutMs = 240000, QProcess* running = nullptr) {
    QProcess own;
    QProcess& p = running ? *running : own;
    p.setProcessEnvironment(Environment());
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(HELMDECK_TOOL_PROGRAM), args);
    if (!p.waitForStarted(5000)) return -1;
    p.closeWriteChannel();
    const bool ended = p.waitForFinished(timeoutMs);
    out = QString::fromLocal8Bit(p.readAll());
    if (!ended) {
      p.kill();
      p.waitForFinished(5000);
      return -1;
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  }

  QTemporaryDir Dir;
  QStringList ExtraEnv;  // "NAME=VALUE" put in the tool's environment last
  bool bOk = true;
  QProcess Sim;
  QString Port;
};
