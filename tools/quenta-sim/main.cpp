// quenta-sim: the simulated Quenta controller on a pseudo-terminal.
//
// Prints the path of the port side on its first output line (and writes it to the file given with
// --path-file), then serves until it is interrupted. See tools/quenta-sim/README.md.
#include "quenta-sim/quenta_sim.h"

#include "platform/safe_file.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QString>

#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// The usage: on standard output when asked for, on standard error after a mistake.
void Usage(std::FILE* to) {
  std::fputs(
      "usage: quenta-sim [options]\n"
      "  --path-file FILE    also write the port path to FILE\n"
      "  --link PATH         keep a symbolic link PATH to the port side (an earlier link\n"
      "                      there is replaced; any other file there is refused)\n"
      "  --password TEXT     privileged-mode password (default KORVEDT)\n"
      "  --revision M.mm     controller software revision (default 4.51)\n"
      "  --system-id N       instrument number 0 to 32767 (default 1234)\n"
      "  --baud 9600|57600   baud rate after power-up (default 9600)\n"
      "  --head classic|automated   detection head (system parameter 115)\n"
      "  --no-baud-check     answer at any baud rate\n"
      "  --no-pacing         do not pace the output at the line rate\n"
      "  --time-scale X      real time of timed commands = model time * X, 0.000001 to 1000\n"
      "                      (default 1)\n"
      "  --carousel-step S   seconds of one turntable step \"NP\" (default 2)\n"
      "  --pump-down S       seconds from \"VO\" until the chamber is ready (default 5)\n"
      "  --times-file FILE   at the end write the reader's own time to FILE\n"
      "  --cool-to C         the sample temperature the host waits for after heating (the\n"
      "                      sequence's lift temperature): the reader's cooling time ends there\n"
      "  --samples FILE      the aliquots on the turntable: lines \"position natural-dose-in-Gy\n"
      "                      [sensitivity]\" or \"position empty\" (\"#\" starts a comment); positions\n"
      "                      not listed hold 5 Gy * (1 + (position - 1) mod 8)\n"
      "  --dose-rate GY_PER_S  the beta source's dose rate (default: the demo machine's source,\n"
      "                      0.1 Gy/s on 2026-01-05, decayed to today)\n"
      "  --seed N            seed of the counting noise (default 49)\n"
      "  --fixed-curve       every data stream the same curve, not the aliquot: 50,000 counts\n"
      "                      a second decaying in 2 s (TL: a glow at 325 degrees), no noise\n"
      "  --restart-on LINE N the controller restarts (a brown-out) as the N-th command LINE\n"
      "                      arrives, instead of acting on it, and comes back at the rate it\n"
      "                      listened at, its start-up text where the reply would be\n"
      "  --verbose           print every line received\n",
      to);
}

}  // namespace

// The exit status tells the outcomes apart: 2 for a mistake on the command line, 1 when the start,
// the path file or the times file fails, 0 after --help or an end by signal. Options are gathered
// first and applied to the simulator later, so a mistake in a late option ends the program before
// a port or link has been made.
int main(int argc, char** argv) {
  quenta::TQuentaSimOptions opt;
  QString pathFile;
  bool verbose = false;
  // -1 means the option was not given and leaves system parameter 115 alone; 0 and 1 are the
  // values written to it; -2 marks an unknown word during parsing.
  int head = -1;
  // Negative means not given. The parser refuses negative input for these three, so 0 stays a real
  // setting, such as a turntable that steps in no time.
  double stepSeconds = -1, pumpDown = -1, coolTo = -1;
  bool fixedCurve = false;
  QString restartOn;  // --restart-on: the line and its count
  int restartCount = 0;
  QString timesFile;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument and moves the loop's own index past it, so a value is not read again
    // as an option. It is taken whatever it looks like: "--link --verbose" makes a link named
    // "--verbose".
    const auto next = [&]() -> QString {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "quenta-sim: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return QString::fromLocal8Bit(argv[++i]);
    };
    if (a == "--path-file") pathFile = next();
    else if (a == "--link") opt.sLinkPath = next();
    else if (a == "--password") opt.sPassword = next();
    else if (a == "--revision") {
      const QStringList p = next().split(QLatin1Char('.'));
      // ok2 starts as the check for exactly two parts, so "4" and "4.51.2" are refused. The parts
      // are whole numbers, not a decimal fraction: "4.5" gives minor revision 5, shown later as
      // 4.05, not 4.50.
      bool ok1 = false, ok2 = p.size() == 2;
      opt.nMajorRev = p.value(0).toInt(&ok1);
      if (ok2) opt.nMinorRev = p.value(1).toInt(&ok2);
      if (!ok1 || !ok2) {
        std::fputs("quenta-sim: --revision wants M.mm, for example 4.51\n", stderr);
        return 2;
      }
    } else if (a == "--system-id") {
      bool ok = false;
      opt.nSystemId = next().toInt(&ok);
      if (!ok || opt.nSystemId < 0 || opt.nSystemId > 32767) {
        std::fputs("quenta-sim: --system-id wants a whole number 0 to 32767\n", stderr);
        return 2;
      }
    }
    else if (a == "--baud") opt.nListenBaud = next().toInt();
    else if (a == "--head") {
      const QString h = next();
      head = h == QLatin1String("automated") ? 1 : h == QLatin1String("classic") ? 0 : -2;
      if (head == -2) {
        std::fputs("quenta-sim: --head wants classic or automated\n", stderr);
        return 2;
      }
    } else if (a == "--no-baud-check") opt.bCheckBaud = false;
    else if (a == "--no-pacing") opt.bPaceOutput = false;
    else if (a == "--time-scale") {
      bool ok = false;
      opt.fTimeScale = next().toDouble(&ok);
      if (!ok || !(opt.fTimeScale >= 1e-6) || opt.fTimeScale > 1000) {
        std::fputs("quenta-sim: --time-scale wants a number 0.000001 to 1000\n", stderr);
        return 2;
      }
    }
    else if (a == "--carousel-step" || a == "--pump-down") {
      bool ok = false;
      const double v = next().toDouble(&ok);
      if (!ok || !(v >= 0) || v > 3600) {
        std::fprintf(stderr, "quenta-sim: %s wants seconds (0 to 3600)\n", a.c_str());
        return 2;
      }
      (a == "--carousel-step" ? stepSeconds : pumpDown) = v;
    } else if (a == "--cool-to") {
      bool ok = false;
      coolTo = next().toDouble(&ok);
      if (!ok || !(coolTo >= 0) || coolTo > 1000) {
        std::fputs("quenta-sim: --cool-to wants a temperature (0 to 1000)\n", stderr);
        return 2;
      }
    } else if (a == "--samples") {
      const QString file = next();
      QString why;
      if (!quenta::ReadSamplesFile(file, opt.Samples, &why)) {
        std::fprintf(stderr, "quenta-sim: --samples %s\n", why.toLocal8Bit().constData());
        return 2;
      }
    } else if (a == "--dose-rate") {
      bool ok = false;
      opt.fDoseRate = next().toDouble(&ok);
      if (!ok || !(opt.fDoseRate >= 0) || opt.fDoseRate > 1000) {
        std::fputs("quenta-sim: --dose-rate wants Gy/s (0 to 1000)\n", stderr);
        return 2;
      }
    } else if (a == "--seed") {
      bool ok = false;
      opt.nSeed = next().toULongLong(&ok);
      if (!ok) {
        std::fputs("quenta-sim: --seed wants a whole number from 0\n", stderr);
        return 2;
      }
    } else if (a == "--fixed-curve") {
      fixedCurve = true;
    } else if (a == "--restart-on") {
      // This option takes two arguments, so a command with blanks has to be quoted: --restart-on
      // "RA 10" 2. Trimming comes before the empty test, which makes a line of blanks count as
      // missing.
      restartOn = next().trimmed();
      bool ok = false;
      restartCount = next().toInt(&ok);
      if (restartOn.isEmpty() || !ok || restartCount < 1) {
        std::fputs("quenta-sim: --restart-on wants a command line and a count from 1\n", stderr);
        return 2;
      }
    } else if (a == "--times-file") timesFile = next();
    else if (a == "--verbose") verbose = true;
    else if (a == "--help" || a == "-h") {
      Usage(stdout);
      return 0;
    } else {
      std::fprintf(stderr, "quenta-sim: unknown option %s\n", a.c_str());
      Usage(stderr);
      return 2;
    }
  }
  // Checked after the loop because --baud is converted without a test of its own: a word such as
  // "fast" becomes 0 and is caught here.
  if (opt.nListenBaud != 9600 && opt.nListenBaud != 57600) {
    std::fputs("quenta-sim: --baud wants 9600 or 57600\n", stderr);
    return 2;
  }
  // The link goes where nothing but an earlier link lies: a file or folder there is not ours.
  if (!opt.sLinkPath.isEmpty()) {
    struct stat st{};
    // lstat looks at the link itself, where stat would follow it to its target. An earlier link
    // therefore passes even when its target is gone, and a path with nothing there makes lstat
    // fail and passes as well.
    if (::lstat(opt.sLinkPath.toLocal8Bit().constData(), &st) == 0 && !S_ISLNK(st.st_mode)) {
      std::fprintf(stderr, "quenta-sim: --link %s: %s is there and is not a symbolic link; it is not replaced\n",
                   opt.sLinkPath.toLocal8Bit().constData(), S_ISDIR(st.st_mode) ? "a folder" : "a file");
      return 2;
    }
  }

  // The signals end the program through sigtimedwait below; block them before any thread starts.
  sigset_t sigs;
  sigemptyset(&sigs);
  sigaddset(&sigs, SIGINT);
  sigaddset(&sigs, SIGTERM);
  sigaddset(&sigs, SIGHUP);
  // Threads inherit the mask of the thread that creates them. Were a signal left unblocked in one
  // of them, its default action would end the process without Stop, the time summary or the times
  // file.
  pthread_sigmask(SIG_BLOCK, &sigs, nullptr);

  // Only --verbose reads the received lines, a few at a time (each look takes the new ones).
  opt.nKeepLines = verbose ? 4096 : 0;
  // The setters below run between construction and Start, so the first command from a host already
  // meets the chosen head, times and curve.
  quenta::TQuentaSim sim(opt);
  if (head >= 0) sim.SetParam(115, QString::number(head));
  if (stepSeconds >= 0) sim.SetCarouselStepSeconds(stepSeconds);
  if (pumpDown >= 0) sim.SetPumpDownSeconds(pumpDown);
  if (coolTo >= 0) sim.SetCoolToLimit(coolTo);
  if (fixedCurve) sim.SetCurve(5e4, 2.0);
  if (!restartOn.isEmpty()) sim.RebootOn(restartOn, restartCount, -1);
  QString error;
  if (!sim.Start(&error)) {
    std::fprintf(stderr, "quenta-sim: %s\n", error.toLocal8Bit().constData());
    return 1;
  }
  // The path file is complete before the first output line appears.
  const QByteArray path = sim.SlavePath().toLocal8Bit();
  if (!pathFile.isEmpty()) {
    // QSaveFile writes to a temporary file and puts it in place at commit, so a script that polls
    // for the path file finds either nothing new or the whole path. A failure ends the program
    // before the path is printed.
    QSaveFile f(pathFile);
    if (!f.open(QIODevice::WriteOnly) || f.write(path + '\n') < 0 || !f.commit()) {
      std::fprintf(stderr, "quenta-sim: cannot write %s\n", pathFile.toLocal8Bit().constData());
      return 1;
    }
  }
  std::printf("%s\n", path.constData());
  // Standard output to a pipe is buffered in blocks. Without the flush a program that waits for
  // the path would get nothing until the simulator ends. Messages and the verbose log go to
  // standard error, which leaves the path alone on this stream.
  std::fflush(stdout);
  std::fprintf(stderr, "quenta-sim: revision %d.%02d, listening at %d baud%s\n", sim.MajorRev(),
               sim.MinorRev(), sim.ListenBaud(),
               opt.sLinkPath.isEmpty() ? "" : (", link " + opt.sLinkPath.toStdString()).c_str());

  // Received() hands back the kept lines again at each look; this number separates the new ones
  // from those already printed.
  qint64 shown = 0;  // number of the last line printed
  QString lastState;
  for (;;) {
    // The wait ends after 0.2 s without a signal and sigtimedwait then returns -1. This sets how
    // often --verbose looks for new lines; an end by signal does not have to wait for it.
    timespec wait{0, 200 * 1000 * 1000};
    const int sig = sigtimedwait(&sigs, nullptr, &wait);
    if (sig > 0) break;
    if (!verbose) continue;
    const auto lines = sim.Received();
    for (const auto& l : lines) {
      if (l.nNumber <= shown) continue;
      // A jump in the numbers means that lines were dropped from the kept list between two looks.
      // With 10 shown last and 15 next, four lines (11 to 14) are reported as not shown.
      if (l.nNumber > shown + 1)
        std::fprintf(stderr, "          (%lld lines not shown)\n", (long long)(l.nNumber - shown - 1));
      shown = l.nNumber;
      std::fprintf(stderr, "%8lld ms  %6d baud %s %s\n", (long long)l.nAtMs, l.nBaud,
                   l.bHeard ? "  " : "x ",
                   quenta::ShownReceivedLine(l.sLine).toLocal8Bit().constData());
    }
    const QString state = sim.StateSummary();
    if (state != lastState) {
      std::fprintf(stderr, "          %s\n", state.toLocal8Bit().constData());
      lastState = state;
    }
  }
  // The reader's own time: what a host's run over these lines could not have been shorter than.
  const quenta::TReaderTimes times = sim.ReaderTimes();
  // The totals are read before the simulator stops, and the times file is written after it. A file
  // that cannot be written therefore changes the exit status to 1, but the summary has already
  // been printed.
  sim.Stop();
  const QString text = quenta::TQuentaSim::ReaderTimesText(times);
  std::fprintf(stderr, "quenta-sim: reader time %.1f s, host pacing outside it %.1f s, %d lines\n",
               times.fReader, times.fPacing, times.nLines);
  if (!timesFile.isEmpty()) {
    QString error;
    if (!WriteFileSafely(timesFile, text.toLatin1(), &error)) {
      std::fprintf(stderr, "quenta-sim: cannot write %s: %s\n", timesFile.toLocal8Bit().constData(),
                   error.toLocal8Bit().constData());
      return 1;
    }
  }
  return 0;
}
