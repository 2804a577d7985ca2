/*
 * Carries a caught signal from the handler to the event loop through one pipe of the whole
 * process: the handler writes a byte, the notifier wakes on the read end, and `Read` emits
 * `Arrived` once per byte. The constructor records the dispositions it replaces for the destructor
 * to restore. The pipe stays open for a later object.
 */
#include "platform/stop_signals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

int gStopSignalPipe[2] = {-1, -1};

void OnStopSignal(int sig) {
  const int saved = errno;
  const unsigned char c = static_cast<unsigned char>(sig);
  [[maybe_unused]] const ssize_t r = ::write(gStopSignalPipe[1], &c, 1);
  errno = saved;
}

}  // namespace

TStopSignals::TStopSignals(std::initializer_list<int> caught, QObject* parent) : QObject(parent) {
  // Non-blocking, so that a full pipe cannot hang the handler and the read loops end once the pipe
  // is empty.
  if (gStopSignalPipe[0] < 0 && ::pipe2(gStopSignalPipe, O_NONBLOCK | O_CLOEXEC) != 0) return;
  pNotifier = std::make_unique<QSocketNotifier>(gStopSignalPipe[0], QSocketNotifier::Read);
  connect(pNotifier.get(), &QSocketNotifier::activated, this, &TStopSignals::Read);
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (const int sig : caught) {
    struct sigaction was {};
    if (sigaction(sig, nullptr, &was) != 0 || was.sa_handler == SIG_IGN) continue;
    if (sigaction(sig, &sa, nullptr) != 0) continue;
    vBefore.emplace_back(sig, was);
    vnCaught.push_back(sig);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction was {};
  if (sigaction(SIGPIPE, &ignore, &was) == 0) vBefore.emplace_back(SIGPIPE, was);
}

TStopSignals::~TStopSignals() {
  // Dispositions go back first, so that the handler adds no byte while the pipe is emptied below.
  for (auto it = vBefore.rbegin(); it != vBefore.rend(); ++it) sigaction(it->first, &it->second, nullptr);
  pNotifier.reset();
  // A signal that came meanwhile is not carried to the next object.
  unsigned char buf[64];
  while (gStopSignalPipe[0] >= 0 && ::read(gStopSignalPipe[0], buf, sizeof buf) > 0) {
  }
}

void TStopSignals::Read() {
  unsigned char buf[64];
  for (;;) {
    const ssize_t n = ::read(gStopSignalPipe[0], buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) emit Arrived(int(buf[i]));
  }
}
