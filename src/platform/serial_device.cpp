/*
 * Drives a serial line through termios on a non-blocking descriptor, and words the reasons why one
 * did not open. A successful `Open` leaves a locked, raw line in `nFd`; `Apply` then sets speed
 * and framing on it, and reading, writing and waiting work on the same descriptor until `Close`.
 * `Open` leaves an errno value in `nLastError`; a caller hands it with the path to
 * `SerialOpenFailureReason` and `SerialAccessRemedy`, which look at the device node again to
 * explain it. Waiting is done with `poll`, or by repeated queries in `DrainOutput`, so the reads
 * and writes themselves do not block.
 */
#include "platform/serial_device.h"

#include "platform/serial_open.h"
#include "platform/system_error.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <QElapsedTimer>

#include <vector>

namespace {

struct TSpeed {
  int nBaud;
  speed_t Speed;
};

// Searched in both directions: `SpeedFor` turns a rate into its termios constant and `CurrentBaud`
// turns the constant back. A rate missing here is reported by `Apply` as unsupported and read back
// as 0.
const TSpeed kSpeeds[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

// An empty function stands for the system's `open`. The local static is built at the first call,
// so the order in which globals are initialised does not matter.
TSerialOpenCall& OpenCall() {
  static TSerialOpenCall call;
  return call;
}

QString UserName(uid_t uid) {
  passwd pw{};
  passwd* found = nullptr;
  char buf[4096];
  // A uid without an entry, or a failed lookup, is shown as its number, so the message still names
  // an owner.
  if (::getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found) return QString::fromLocal8Bit(pw.pw_name);
  return QString::number(uid);
}

QString GroupName(gid_t gid) {
  group gr{};
  group* found = nullptr;
  char buf[16384];
  if (::getgrgid_r(gid, &gr, buf, sizeof buf, &found) == 0 && found) return QString::fromLocal8Bit(gr.gr_name);
  return QString::number(gid);
}

// "crw-rw----" as ls shows it.
QString ModeText(mode_t mode) {
  QString t;
  t += S_ISCHR(mode) ? 'c' : S_ISBLK(mode) ? 'b' : S_ISDIR(mode) ? 'd' : S_ISFIFO(mode) ? 'p'
       : S_ISSOCK(mode) ? 's' : S_ISLNK(mode) ? 'l' : '-';
  const mode_t bits[9] = {S_IRUSR, S_IWUSR, S_IXUSR, S_IRGRP, S_IWGRP, S_IXGRP, S_IROTH, S_IWOTH, S_IXOTH};
  const char letters[] = "rwxrwxrwx";
  for (int i = 0; i < 9; ++i) t += (mode & bits[i]) ? QChar(letters[i]) : QChar('-');
  return t;
}

// The process has the group now (its own or a supplementary one).
bool SessionHasGroup(gid_t gid) {
  // `getgroups` need not list the effective group, so that one is compared separately.
  if (::getegid() == gid) return true;
  const int n = ::getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(n));
  // When the group list grew since the count was taken, this gives -1; the loop then does not run
  // and the answer is false.
  const int got = ::getgroups(n, groups.data());
  for (int i = 0; i < got; ++i)
    if (groups[size_t(i)] == gid) return true;
  return false;
}

// The user belongs to the group in the user database (perhaps since after this session began).
bool UserInGroup(uid_t uid, gid_t gid) {
  passwd pw{};
  passwd* found = nullptr;
  char buf[4096];
  if (::getpwuid_r(uid, &pw, buf, sizeof buf, &found) != 0 || !found) return false;
  int n = 64;
  std::vector<gid_t> groups(static_cast<size_t>(n));
  // With too little room the call fails and puts the needed count in `n`, so the second try has a
  // list of the right size.
  if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &n) < 0) {
    groups.resize(size_t(n));
    if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &n) < 0) return false;
  }
  for (int i = 0; i < n; ++i)
    if (groups[size_t(i)] == gid) return true;
  return false;
}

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

void SetSerialOpenCall(TSerialOpenCall call) { OpenCall() = std::move(call); }

QString TSerialDevice::ErrorText(int error) { return SystemErrorText(error); }

QString SerialOpenFailureReason(const QString& path, int error) {
  const QByteArray native = path.toLocal8Bit();
  struct stat st {};
  // `stat` follows links, so a link to a device shows the owner and mode of the device itself. It
  // needs no rights on the device, so it can work where opening was refused.
  const bool known = ::stat(native.constData(), &st) == 0;
  if (error == ENOTTY) {
    if (known && S_ISREG(st.st_mode)) return QStringLiteral("it is a plain file, not a serial line");
    return QStringLiteral("it is not a serial line");
  }
  QString reason = SystemErrorText(error);
  if ((error == EACCES || error == EPERM) && known)
    reason += QStringLiteral(" (owner %1, group %2, mode %3)")
                  .arg(UserName(st.st_uid), GroupName(st.st_gid), ModeText(st.st_mode));
  if (error == EBUSY) reason += QStringLiteral(" (another program has it open)");
  return reason;
}

QString SerialAccessRemedy(const QString& path, int error) {
  if (error != EACCES && error != EPERM) return QString();
  const QByteArray native = path.toLocal8Bit();
  struct stat st {};
  if (::stat(native.constData(), &st) != 0) return QString();
  const QString group = GroupName(st.st_gid);
  const QString user = UserName(::geteuid());
  // Both bits are needed: mode 660 leads to the advice about the group, while 640 goes on to the
  // last text, since joining the group would not allow writing.
  if ((st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP)) {
    if (SessionHasGroup(st.st_gid)) return QString();  // the group is not what keeps it closed
    if (UserInGroup(::geteuid(), st.st_gid))
      return QStringLiteral("You are a member of group \"%1\", which may read and write it, but this session "
                            "began before you joined: log out and log in again.")
          .arg(group);
    return QStringLiteral("Members of group \"%1\" may read and write it: join that group (as root: usermod "
                          "-aG %1 %2), then log out and log in again.")
        .arg(group, user);
  }
  return QStringLiteral("Only %1 may read and write it: ask the administrator for access (such as group "
                        "\"dialout\" with mode 660, then join that group and log in again), or use "
                        "another device.")
      .arg(st.st_uid == 0 ? QStringLiteral("root") : QStringLiteral("its owner ") + UserName(st.st_uid));
}

bool TSerialDevice::Open(const QString& path) {
  // Comes first because the lock belongs to the open descriptor: opening the same path again would
  // otherwise collide with this object's own lock.
  Close();
  const QByteArray native = path.toLocal8Bit();
  // `O_NONBLOCK` also keeps the open itself from waiting for a carrier signal. `O_CLOEXEC` keeps
  // the descriptor, and the lock with it, out of programs started by this process.
  const int flags = O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
  // A replacement call must behave like `open`: a descriptor, or a negative value with `errno`
  // set, since `errno` is read next.
  int fd = OpenCall() ? OpenCall()(native.constData(), flags) : ::open(native.constData(), flags);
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
    // A lock held elsewhere becomes `EBUSY`, the value for which `SerialOpenFailureReason` adds
    // that another program has the line open. The value is stored before `close`, which may change
    // `errno`.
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
  // `CLOCAL` ignores the modem control lines, so a cable without carrier detect works; `CREAD`
  // switches the receiver on.
  tio.c_cflag |= CLOCAL | CREAD;
  // With both values 0 a read returns at once with what is queued, even when that is nothing.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
    nLastError = errno;
    ::close(fd);
    return false;
  }
  // The members are set after the last step that can fail, so a failed open leaves the object
  // closed.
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
  // Forgotten even when `close` failed: the number may already belong to another file, which a
  // second `close` would hit.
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
  // Starts from the device's present settings, so whatever is not changed below stays as it is.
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
  // For a rate without a constant the line keeps the speed it had, and the call can still return
  // true; the caller learns of it from `unsupported`.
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
      // Any other size, such as 4, falls back to 8 bits and is reported.
      tio.c_cflag |= CS8;
      if (unsupported) unsupported->append(QStringLiteral("%1 data bits").arg(s.nDataBits));
      break;
  }

  // `CMSPAR` makes the parity bit constant, and `PARODD` then picks its value: set for mark, clear
  // for space.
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
  // A value of 3 leaves `CSTOPB` clear, so the line runs with one stop bit and the setting is
  // reported.
  if (s.nStopHalves == 4) {
    tio.c_cflag |= CSTOPB;
  } else if (s.nStopHalves != 2 && unsupported) {
    unsupported->append(QStringLiteral("1.5 stop bits"));
  }

  tio.c_cflag &= ~tcflag_t(CRTSCTS);
  // `cfmakeraw` clears `IXON` but not the other two, which would otherwise remain from an earlier
  // `Apply`.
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

  // `TCSANOW` does not wait for queued output; bytes that must leave with the old settings have to
  // be drained first.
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
    // An empty queue is no error. A line that hung up can also read as 0, so `HungUp` is needed to
    // tell them apart.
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
  // The driver may take a part only: of 100 bytes it accepts 60, the loop waits for room and
  // offers the remaining 40.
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
    // The limit covers the whole call: with 500 ms allowed and 120 gone, the next `poll` gets 380.
    // Since this follows the write, a limit of 0 still makes one attempt.
    qint64 left = timeoutMs - timer.elapsed();
    if (left <= 0) {
      // A time-out gives the short count, so callers must compare it with `size`; an error gives
      // -1 even if some bytes already went out.
      nLastError = ETIMEDOUT;
      return done;
    }
    pollfd p{nFd, POLLOUT, 0};
    int rc = ::poll(&p, 1, int(left));
    if (rc < 0 && errno != EINTR) {
      nLastError = errno;
      return -1;
    }
    // `poll` reports these without being asked. Without this test a dead line could make the loop
    // spin until the time-out.
    if (rc > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
      nLastError = EIO;
      return -1;
    }
  }
  nLastError = 0;
  return done;
}

TSerialWait TSerialDevice::WaitForInput(int timeoutMs, int wakeFd) {
  // `poll` skips a negative descriptor, so on a closed device this waits for the wake-up or the
  // time-out.
  pollfd p[2] = {{nFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
  int count = wakeFd >= 0 ? 2 : 1;
  int rc = ::poll(p, nfds_t(count), timeoutMs);
  if (rc < 0) {
    // A signal can thus end the wait early; callers cannot take `swTimeout` as proof that the full
    // time passed.
    if (errno == EINTR) return TSerialWait::swTimeout;
    nLastError = errno;
    return TSerialWait::swError;
  }
  if (rc == 0) return TSerialWait::swTimeout;
  // The wake-up goes before data, and data before a hang-up, so bytes that arrived before the line
  // dropped can still be read. The wake byte is not consumed here: until the caller reads it, the
  // next wait returns at once.
  if (count == 2 && (p[1].revents & POLLIN)) return TSerialWait::swWoken;
  if (p[0].revents & POLLIN) return TSerialWait::swData;
  if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return TSerialWait::swHangUp;
  return TSerialWait::swTimeout;
}

bool TSerialDevice::HungUp() {
  if (nFd < 0) return false;
  pollfd p{nFd, POLLIN, 0};
  int rc = ::poll(&p, 1, 0);
  // A failed `poll` counts as hung up, unless a signal merely interrupted it.
  if (rc < 0) return errno != EINTR;
  // Unlike `WaitForInput`, this reports the hang-up even while input is still queued.
  return rc > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool TSerialDevice::DrainOutput(int timeoutMs) {
  if (nFd < 0) return false;
  QElapsedTimer timer;
  timer.start();
  // Asks for the queue length repeatedly because `tcdrain` has no time limit and could block for
  // good on a line stopped by flow control.
  for (;;) {
    int queued = 0;
    if (::ioctl(nFd, TIOCOUTQ, &queued) != 0) {
      nLastError = errno;
      return false;
    }
    if (queued <= 0) return true;
    // Running out of time returns false without touching `nLastError`, unlike a failed query.
    if (timer.elapsed() >= timeoutMs) return false;
    ::usleep(500);
  }
}

bool TSerialDevice::FlushInput() {
  if (nFd < 0) return false;
  // Drops bytes received but not yet read; those already returned by `Read` are unaffected.
  if (::tcflush(nFd, TCIFLUSH) != 0) {
    nLastError = errno;
    return false;
  }
  return true;
}

bool TSerialDevice::FlushOutput() {
  if (nFd < 0) return false;
  // Drops bytes that `Write` has counted as written but that have not been sent, so its count does
  // not prove they went out.
  if (::tcflush(nFd, TCOFLUSH) != 0) {
    nLastError = errno;
    return false;
  }
  return true;
}
