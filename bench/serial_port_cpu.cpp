// What a serial port object costs while nothing arrives, and how long its destruction takes, each
// as a ratio to a reference measured in the same run:
// - processor time of a port whose port is closed, and of one whose device vanished (the receive
//   thread must sleep, not spin), over the same wall time as a reference thread that wakes every
//   millisecond (the receive thread's polling cycle while a port is open);
// - wall time to destroy a port object with an open port, against starting and joining one
//   thread.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "link/serial_port.h"

#include "bench_support.h"

namespace {

double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// Processor time of the whole process over `ms` of wall time while the main thread sleeps.
double CpuOver(int ms) {
  const double a = ProcessCpuMs();
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return ProcessCpuMs() - a;
}

// A thread that wakes every millisecond for `ms`: the reference cost of a 1 ms polling cycle.
double ReferencePollCpu(int ms) {
  std::atomic<bool> stop{false};
  std::thread t([&] {
    while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  const double cpu = CpuOver(ms);
  stop = true;
  t.join();
  return cpu;
}

// A pseudo-terminal master; the port opens its slave through HELMDECK_COM3.
struct TMaster {
  TMaster() {
    fd = posix_openpt(O_RDWR | O_NOCTTY);
    if (fd >= 0 && grantpt(fd) == 0 && unlockpt(fd) == 0) {
      termios t{};
      tcgetattr(fd, &t);
      cfmakeraw(&t);
      tcsetattr(fd, TCSANOW, &t);
      qputenv("HELMDECK_COM3", ptsname(fd));
    }
  }
  ~TMaster() { Close(); }
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int fd = -1;
};

double Ratio(double a, double b) { return b > 0 ? a / b : 0; }

}  // namespace

const char* const kHelp =
    "bench_serial_port_cpu [MILLISECONDS]\n"
    "Measures the processor time of a serial port object whose port is closed, and of one whose\n"
    "device vanished, over MILLISECONDS (default 2000) of wall time, each against a thread that\n"
    "wakes every millisecond for as long; and the wall time to destroy a port object with an open\n"
    "port against starting and joining one thread. Uses a pseudo-terminal; makes no files.\n";

int main(int argc, char** argv) {
  if (const int rc = bench::CheckArguments(argc, argv, kHelp, {}, 1); rc >= 0) return rc;
  QCoreApplication app(argc, argv);
  const int ms = argc > 1 ? QByteArray(argv[1]).toInt() : 2000;

  const double reference = ReferencePollCpu(ms);
  double closed = 0, lost = 0;
  {
    TSerialPort port;
    closed = CpuOver(ms);
    TMaster master;
    if (!port.OpenPort(cpCOM3)) {
      std::fprintf(stderr, "cannot open the pseudo-terminal\n");
      return 1;
    }
    master.Close();
    // The receive thread finds the device gone and closes the port (reported through an event).
    QElapsedTimer t;
    t.start();
    while (port.PortIsOpen() && t.elapsed() < 20000) {
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (port.PortIsOpen()) {
      std::fprintf(stderr, "the port did not see its device vanish\n");
      return 1;
    }
    lost = CpuOver(ms);
  }
  std::printf("closed port: %.2f ms processor time in %d ms = %.3f x a 1 ms polling thread (%.2f ms)\n",
              closed, ms, Ratio(closed, reference), reference);
  std::printf("vanished device: %.2f ms processor time in %d ms = %.3f x a 1 ms polling thread\n", lost,
              ms, Ratio(lost, reference));

  // Destruction with an open port, against one thread's start and join (several rounds each).
  const int rounds = 20;
  QElapsedTimer t;
  t.start();
  for (int i = 0; i < rounds; ++i) std::thread([] {}).join();
  const double threadMs = t.nsecsElapsed() / 1e6 / rounds;
  double destroyMs = 0;
  for (int i = 0; i < rounds; ++i) {
    TMaster master;
    auto port = std::make_unique<TSerialPort>();
    if (!port->OpenPort(cpCOM3)) {
      std::fprintf(stderr, "cannot open the pseudo-terminal\n");
      return 1;
    }
    t.restart();
    port.reset();
    destroyMs += t.nsecsElapsed() / 1e6;
  }
  destroyMs /= rounds;
  std::printf("destroying an open port: %.3f ms = %.1f x starting and joining a thread (%.3f ms)\n",
              destroyMs, Ratio(destroyMs, threadMs), threadMs);
  return 0;
}
