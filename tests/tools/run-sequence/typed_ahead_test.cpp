// Lines typed ahead into the terminal (the rest of a block pasted into a shell without bracketed
// paste) are the shell's: neither a question nor the countdown of build/run-sequence reads them as
// an answer, and they are still waiting when the tool ends.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include "run-sequence/terminal_prompter.h"
#include "run_machine.h"
#include "support/test_support.h"

namespace {

// The terminal's side of a pseudo-terminal, kept open by the test so that what waits in its
// input stays there whoever else closes it.
class TTypedTerminal {
public:
  TTypedTerminal() {
    fd = ::open(pty.Path().toLocal8Bit().constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    // Lines, as a shell leaves its terminal between commands (the bare line is raw).
    termios t{};
    if (fd >= 0 && tcgetattr(fd, &t) == 0) {
      t.c_lflag |= ICANON | ECHO | ISIG;
      t.c_iflag |= ICRNL;
      tcsetattr(fd, TCSANOW, &t);
    }
  }
  ~TTypedTerminal() {
    if (fd >= 0) ::close(fd);
  }
  bool Ok() const { return fd >= 0; }
  int Fd() const { return fd; }
  QString Path() const { return pty.Path(); }
  void Type(const QByteArray& line) { pty.Write(line); }
  // The line waiting in the terminal's input (empty when it was read by someone).
  QByteArray Waiting() {
    char buf[256];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    return n > 0 ? QByteArray(buf, int(n)) : QByteArray();
  }

private:
  TBarePty pty;
  int fd = -1;
};

TEST(TypedAhead, AQuestionLeavesALineTypedAheadToTheShell) {
  TTypedTerminal term;
  ASSERT_TRUE(term.Ok());
  // The line, then the end of the input (Ctrl+D), so that a question that read the line would
  // not wait for more.
  term.Type("kill $sim\n\x04");
  runseq::TTerminalPrompter p({}, true);
  QString shown;
  p.Out = [&](const QString& t) { shown += t; };
  p.nInputFd = term.Fd();
  EXPECT_EQ(p.Message("Do you want to alter the Quenta setting?", TMsgDlgType::mtConfirmation, mbYesNoCancel,
                      mbYes, QString()),
            TModalResult(mbCancel));
  EXPECT_TRUE(shown.contains("[Cancel] (input typed ahead is left unread: the safe answer)")) << shown.toStdString();
  EXPECT_EQ(term.Waiting(), QByteArray("kill $sim\n"));
}

// The countdown on a terminal that already holds a line: it does not offer Enter, it does not
// start on that line, and Ctrl+C still cancels the start.
TEST(TypedAhead, TheCountdownLeavesALineTypedAheadToTheShell) {
  TRunMachine m;
  ASSERT_TRUE(m.bOk);
  ASSERT_TRUE(m.StartSim({"--time-scale", "0.01", "--carousel-step", "1"}));
  TTypedTerminal term;
  ASSERT_TRUE(term.Ok());
  term.Type("kill $sim\n");
  QProcess p;
  p.setProcessEnvironment(m.Environment());
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.setStandardInputFile(term.Path());
  p.start(QStringLiteral(HELMDECK_TOOL_PROGRAM), {"--port", m.Port, TRunMachine::SampleSequence(), m.Path("data/r.binx")});
  ASSERT_TRUE(p.waitForStarted(10000));
  QString out;
  // Until the countdown shows its first second (a limit against a hang only).
  QElapsedTimer limit;
  limit.start();
  while (!out.contains("Sequence will start automatically in") && p.state() == QProcess::Running &&
         limit.elapsed() < 240000) {
    p.waitForReadyRead(1000);
    out += QString::fromLocal8Bit(p.readAll());
  }
  ASSERT_TRUE(out.contains("Sequence will start automatically in")) << out.toStdString();
  ASSERT_EQ(p.state(), QProcess::Running) << out.toStdString();
  ASSERT_GT(p.processId(), 0);
  ::kill(pid_t(p.processId()), SIGINT);
  ASSERT_TRUE(p.waitForFinished(240000));
  out += QString::fromLocal8Bit(p.readAll());
  EXPECT_EQ(p.exitCode(), 1) << out.toStdString();
  EXPECT_TRUE(out.contains("Ctrl+C cancels the start.")) << out.toStdString();
  EXPECT_FALSE(out.contains("Press Enter")) << out.toStdString();
  EXPECT_TRUE(out.contains("Start cancelled.")) << out.toStdString();
  EXPECT_FALSE(QFileInfo::exists(m.Path("data/r.binx")));
  EXPECT_EQ(term.Waiting(), QByteArray("kill $sim\n"));
}

}  // namespace
