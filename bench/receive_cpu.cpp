// Processor time of the serial port's receive thread while a data stream runs, against a bare
// blocking reader of the same line in the same run.
//
// The simulated controller (build/quenta-sim beside this program, a process of its own) sends a
// data command's channels at 57,600 baud. First the controller link logs in and runs the command
// until its last channel is stored; the receive thread's processor time over the stream is read
// from the kernel (/proc/self/task/<id>/schedstat of the thread named "hd-receive"). Then the link
// disconnects and a plain thread opens the same port, sends the same command and reads the reply
// with blocking reads until as many lines have come; its processor time is its own thread clock.
// The figure is the ratio (target: at most 1.5); the exit status is 1 when it is missed.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <fcntl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "bench_support.h"

#include "link/config_record.h"
#include "link/in_ctr.h"
#include "platform/clock.h"

namespace {
const char* const kHelp =
    "bench_receive_cpu [--channels N]\n"
    "Starts build/quenta-sim (beside this program) at 57,600 baud and runs a data command of N\n"
    "channels (default 9,999) through the controller link, reading the receive thread's processor\n"
    "time over the stream; then a bare thread reads the same command's reply from the same port\n"
    "with blocking reads. Prints both and their ratio (target at most 1.5; exit status 1 when\n"
    "missed). Makes no files.\n";

// The receive thread's run time so far (nanoseconds), -1 when it is not found.
qint64 ReceiveThreadNs() {
  const QDir tasks(QStringLiteral("/proc/self/task"));
  for (const QString& id : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(tasks.filePath(id + QStringLiteral("/comm")));
    if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "hd-receive") continue;
    QFile stat(tasks.filePath(id + QStringLiteral("/schedstat")));
    if (stat.open(QIODevice::ReadOnly)) return stat.readAll().split(' ').value(0).toLongLong();
  }
  return -1;
}

qint64 ThreadNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// A plain program's reader: the port opened raw at 57,600 baud, blocking reads, lines counted.
// Gives its thread's processor time from the command's sending to the `lines`-th line end, -1 on
// a failure.
qint64 BareReader(const QByteArray& path, const QByteArray& command, int lines, QString& error) {
  const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY);
  if (fd < 0) {
    error = QStringLiteral("cannot open %1").arg(QString::fromLocal8Bit(path));
    return -1;
  }
  termios t{};
  ::tcgetattr(fd, &t);
  ::cfmakeraw(&t);
  ::cfsetispeed(&t, B57600);
  ::cfsetospeed(&t, B57600);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  ::tcsetattr(fd, TCSANOW, &t);
  ::tcflush(fd, TCIOFLUSH);
  const qint64 from = ThreadNs();
  if (::write(fd, command.constData(), size_t(command.size())) != command.size()) {
    error = QStringLiteral("cannot send the command");
    ::close(fd);
    return -1;
  }
  char buf[4096];
  int seen = 0;
  while (seen < lines) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) {
      error = QStringLiteral("the line ended after %1 lines").arg(seen);
      ::close(fd);
      return -1;
    }
    for (ssize_t i = 0; i < n; ++i)
      if (buf[i] == '\n') ++seen;
  }
  const qint64 used = ThreadNs() - from;
  ::close(fd);
  return used;
}
}  // namespace

int main(int argc, char** argv) {
  if (const int rc = bench::CheckArguments(argc, argv, kHelp, {{"--channels", bench::TValue::Count}}); rc >= 0)
    return rc;
  int n = 9999;
  for (int i = 1; i + 1 < argc; ++i)
    if (!std::strcmp(argv[i], "--channels")) n = std::min(9999, std::atoi(argv[i + 1]));
  QCoreApplication app(argc, argv);
  QProcess sim;
  sim.setStandardErrorFile(QProcess::nullDevice());
  sim.start(QCoreApplication::applicationDirPath() + QStringLiteral("/quenta-sim"),
            {QStringLiteral("--baud"), QStringLiteral("57600")});
  if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(5000)) {
    std::fprintf(stderr, "bench_receive_cpu: cannot start quenta-sim beside this program\n");
    return 1;
  }
  const QByteArray port = sim.readLine().trimmed();
  qputenv("HELMDECK_COM3", port);
  Config = TConfigRecord{};
  Config.nComPort = 3;
  const QByteArray command = QStringLiteral("OS 4 0.0001 %1").arg(n).toLatin1();
  qint64 link = -1;
  int lines = 0;
  {
    TIn_Ctr ctr;
    if (!ctr.Connect()) {
      std::fprintf(stderr, "bench_receive_cpu: login failed\n");
      return 1;
    }
    ctr.nData = 1;
    const qint64 before = ReceiveThreadNs();
    if (before < 0) {
      std::fprintf(stderr, "bench_receive_cpu: no thread named hd-receive\n");
      return 1;
    }
    QElapsedTimer t;
    t.start();
    ctr.Send(QString::fromLatin1(command));
    while (ctr.nData <= n && t.elapsed() < 120000) Clock().Tick(5);
    link = ReceiveThreadNs() - before;
    lines = ctr.nData - 1;
    ctr.Disconnect();
  }
  if (lines < n) {
    std::fprintf(stderr, "bench_receive_cpu: the link stored %d of %d channels\n", lines, n);
    return 1;
  }
  QString error;
  qint64 bare = -1;
  std::thread reader([&] { bare = BareReader(port, command + "\r\n", lines, error); });
  reader.join();
  sim.terminate();
  if (!sim.waitForFinished(3000)) sim.kill();
  if (bare <= 0) {
    std::fprintf(stderr, "bench_receive_cpu: bare reader: %s\n", qPrintable(error));
    return 1;
  }
  const double ratio = double(link) / double(bare);
  std::printf("data stream of %d lines at 57600 baud: receive thread %.1f ms, bare blocking reader %.1f ms: "
              "%.2f x (target at most 1.5 x)\n",
              lines, link / 1e6, bare / 1e6, ratio);
  return ratio <= 1.5 ? 0 : 1;
}
