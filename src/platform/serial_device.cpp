#include "platform/serial_device.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <QElapsedTimer>

namespace {

struct TSpeed {
  int nBaud;
  speed_t Speed;
};

const TSpeed kSpeeds[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

}  // namespace

TSerialDevice::TSerialDevice() = default;

TSerialDevice::~TSerialDevice() { Close(); }

bool TSerialDevice::SpeedFor(int baud, unsigned& speed) {
  for (const TSpeed& s : kSpeeds) {
    if (s.nBaud == baud) {
      speed = unsigned(s.Speed);
      return true;
    }
  }
  return false;
}

QString TSerialDevice::ErrorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

bool TSerialDevice::Open(const QString& path) {
  Close();
  const QByteArray native = path.toLocal8Bit();
  int fd = ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    nLastError = errno;
    return false;
  }
  if (!::isatty(fd)) {
    nLastError = ENOTTY;
    ::close(fd);
    return false;
  }
  // TIOCEXCL keeps other opens out (except privileged ones); the advisory lock also stops a
  // second instance that runs with privileges.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    nLastError = errno == EWOULDBLOCK ? EBUSY : errno;
    ::close(fd);
    return false;
  }
  if (::ioctl(fd, TIOCEXCL) != 0) {
    nLastError = errno;
    ::close(fd);
    return false;
  }
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) {
    nLastError = errno;
    ::close(fd);
    return false;
  }
  ::cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
    nLastError = errno;
    ::close(fd);
    return false;
  }
  nFd = fd;
  sPath = path;
  nLastError = 0;
  return true;
}

bool TSerialDevice::Close() {
  if (nFd < 0) return true;
  ::ioctl(nFd, TIOCNXCL);
  ::flock(nFd, LOCK_UN);
  int rc = ::close(nFd);
  nFd = -1;
  sPath.clear();
  if (rc != 0 && errno != EINTR) {
    nLastError = errno;
    return false;
  }
  nLastError = 0;
  return true;
}

bool TSerialDevice::Apply(const TSerialSettings& s, QStringList* unsupported) {
  if (nFd < 0) {
    nLastError = EBADF;
    return false;
  }
  termios tio{};
  if (::tcgetattr(nFd, &tio) != 0) {
    nLastError = errno;
    return false;
  }
  ::cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;

  unsigned speed = 0;
  if (SpeedFor(s.nBaud, speed)) {
    ::cfsetispeed(&tio, speed_t(speed));
    ::cfsetospeed(&tio, speed_t(speed));
  } else if (unsupported) {
    unsupported->append(QStringLiteral("baud rate %1").arg(s.nBaud));
  }

  tio.c_cflag &= ~tcflag_t(CSIZE);
  switch (s.nDataBits) {
    case 5: tio.c_cflag |= CS5; break;
    case 6: tio.c_cflag |= CS6; break;
    case 7: tio.c_cflag |= CS7; break;
    case 8: tio.c_cflag |= CS8; break;
    default:
      tio.c_cflag |= CS8;
      if (unsupported) unsupported->append(QStringLiteral("%1 data bits").arg(s.nDataBits));
      break;
  }

  tio.c_cflag &= ~tcflag_t(PARENB | PARODD | CMSPAR);
  switch (s.Parity) {
    case TSerialParity::None: break;
    case TSerialParity::Odd: tio.c_cflag |= PARENB | PARODD; break;
    case TSerialParity::Even: tio.c_cflag |= PARENB; break;
    case TSerialParity::Mark: tio.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case TSerialParity::Space: tio.c_cflag |= PARENB | CMSPAR; break;
  }
  if (s.bParityCheck && s.Parity != TSerialParity::None) tio.c_iflag |= INPCK;

  tio.c_cflag &= ~tcflag_t(CSTOPB);
  if (s.nStopHalves == 4) {
    tio.c_cflag |= CSTOPB;
  } else if (s.nStopHalves != 2 && unsupported) {
    unsupported->append(QStringLiteral("1.5 stop bits"));
  }

  tio.c_cflag &= ~tcflag_t(CRTSCTS);
  tio.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
  switch (s.Flow) {
    case TSerialFlow::None: break;
    case TSerialFlow::XonXoff:
      tio.c_iflag |= IXON | IXOFF;
      tio.c_cc[VSTART] = cc_t(s.cXon);
      tio.c_cc[VSTOP] = cc_t(s.cXoff);
      break;
    case TSerialFlow::RtsCts: tio.c_cflag |= CRTSCTS; break;
    case TSerialFlow::DsrDtr:
      if (unsupported) unsupported->append(QStringLiteral("DSR/DTR flow control"));
      break;
  }

  if (::tcsetattr(nFd, TCSANOW, &tio) != 0) {
    nLastError = errno;
    return false;
  }
  nLastError = 0;
  return true;
}

int TSerialDevice::CurrentBaud() const {
  if (nFd < 0) return 0;
  termios tio{};
  if (::tcgetattr(nFd, &tio) != 0) return 0;
  speed_t sp = ::cfgetospeed(&tio);
  for (const TSpeed& s : kSpeeds) {
    if (s.Speed == sp) return s.nBaud;
  }
  return 0;
}

int TSerialDevice::BytesWaiting() {
  if (nFd < 0) {
    nLastError = EBADF;
    return -1;
  }
  int n = 0;
  if (::ioctl(nFd, FIONREAD, &n) != 0) {
    nLastError = errno;
    return -1;
  }
  return n;
}

qint64 TSerialDevice::Read(char* buffer, qint64 max) {
  if (nFd < 0) {
    nLastError = EBADF;
    return -1;
  }
  for (;;) {
    ssize_t n = ::read(nFd, buffer, size_t(max));
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    nLastError = errno;
    return -1;
  }
}

qint64 TSerialDevice::Write(const char* data, qint64 size, int timeoutMs) {
  if (nFd < 0) {
    nLastError = EBADF;
    return -1;
  }
  QElapsedTimer timer;
  timer.start();
  qint64 done = 0;
  while (done < size) {
    ssize_t n = ::write(nFd, data + done, size_t(size - done));
    if (n > 0) {
      done += n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      nLastError = errno;
      return -1;
    }
    qint64 left = timeoutMs - timer.elapsed();
    if (left <= 0) {
      nLastError = ETIMEDOUT;
      return done;
    }
    pollfd p{nFd, POLLOUT, 0};
    int rc = ::poll(&p, 1, int(left));
    if (rc < 0 && errno != EINTR) {
      nLastError = errno;
      return -1;
    }
    if (rc > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
      nLastError = EIO;
      return -1;
    }
  }
  nLastError = 0;
  return done;
}

TSerialWait TSerialDevice::WaitForInput(int timeoutMs, int wakeFd) {
  pollfd p[2] = {{nFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
  int count = wakeFd >= 0 ? 2 : 1;
  int rc = ::poll(p, nfds_t(count), timeoutMs);
  if (rc < 0) {
    if (errno == EINTR) return TSerialWait::swTimeout;
    nLastError = errno;
    return TSerialWait::swError;
  }
  if (rc == 0) return TSerialWait::swTimeout;
  if (count == 2 && (p[1].revents & POLLIN)) return TSerialWait::swWoken;
  if (p[0].revents & POLLIN) return TSerialWait::swData;
  if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return TSerialWait::swHangUp;
  return TSerialWait::swTimeout;
}

bool TSerialDevice::HungUp() {
  if (nFd < 0) return false;
  pollfd p{nFd, POLLIN, 0};
  int rc = ::poll(&p, 1, 0);
  if (rc < 0) return errno != EINTR;
  return rc > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool TSerialDevice::DrainOutput(int timeoutMs) {
  if (nFd < 0) return false;
  QElapsedTimer timer;
  timer.start();
  for (;;) {
    int queued = 0;
    if (::ioctl(nFd, TIOCOUTQ, &queued) != 0) {
      nLastError = errno;
      return false;
    }
    if (queued <= 0) return true;
    if (timer.elapsed() >= timeoutMs) return false;
    ::usleep(500);
  }
}

bool TSerialDevice::FlushInput() {
  if (nFd < 0) return false;
  if (::tcflush(nFd, TCIFLUSH) != 0) {
    nLastError = errno;
    return false;
  }
  return true;
}

bool TSerialDevice::FlushOutput() {
  if (nFd < 0) return false;
  if (::tcflush(nFd, TCOFLUSH) != 0) {
    nLastError = errno;
    return false;
  }
  return true;
}
