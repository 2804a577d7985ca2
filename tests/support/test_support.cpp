#include "support/test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include "platform/numfmt.h"

#include <gtest/gtest.h>

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  // ASSERT_TRUE returns from this function only; the calling test is marked failed but runs on
  // unless it checks for that.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  f.write(bytes);
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    // Asks once more, because the condition may have come true since the last check.
    if (t.elapsed() > timeoutMs) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool WaitForEvents(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > timeoutMs) return done();
    // Runs in the calling thread, so a queued call that makes `done` true is seen at the next
    // check.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

void PrintTo(const QStringList& l, std::ostream* os) {
  *os << "{";
  for (qsizetype i = 0; i < l.size(); ++i) *os << (i ? ", \"" : "\"") << l[i].toStdString() << '"';
  *os << "}";
}

// Old is initialised before the body runs, so it holds the locale that was in force until now.
TScopedUserLocale::TScopedUserLocale(const QLocale& locale) : Old(UserLocale()) {
  SetUserLocale(locale);
}
TScopedUserLocale::~TScopedUserLocale() { SetUserLocale(Old); }

namespace {
QByteArray ComName(int n) { return "HELMDECK_COM" + QByteArray::number(n); }
}  // namespace

TComPorts::TComPorts() {
  for (int n = 1; n <= 8; ++n) {
    const QByteArray name = ComName(n);
    // qgetenv gives an empty array for an unset variable and an empty one alike; this flag lets
    // the destructor tell them apart.
    had[size_t(n)] = qEnvironmentVariableIsSet(name.constData());
    old[size_t(n)] = qgetenv(name.constData());
    qputenv(name.constData(), QByteArray("/nonexistent/helmdeck-test-com") + QByteArray::number(n));
  }
}

TComPorts::~TComPorts() {
  for (int n = 1; n <= 8; ++n) {
    if (had[size_t(n)])
      qputenv(ComName(n).constData(), old[size_t(n)]);
    else
      qunsetenv(ComName(n).constData());
  }
}

void TComPorts::Map(int n, const QString& path) { qputenv(ComName(n).constData(), path.toLocal8Bit()); }

TPtyLine::~TPtyLine() { Close(); }

void TPtyLine::Close() {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void TPtyLine::MakeRaw(int baud) {
  if (fd < 0) return;
  termios t{};
  if (tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    // 0 keeps the current speed; a value other than 57600 or 38400 gives 9600.
    if (baud) cfsetspeed(&t, baud == 57600 ? B57600 : baud == 38400 ? B38400 : B9600);
    tcsetattr(fd, TCSANOW, &t);
  }
  // Fill reads until nothing is left, and on a blocking descriptor that last read would hang.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

bool TPtyLine::Fill(int timeoutMs) {
  if (fd < 0) return false;
  bool got = false;
  pollfd p{fd, POLLIN, 0};
  // Only the first byte is waited for; a time-out and a poll error both count as nothing received.
  if (::poll(&p, 1, timeoutMs) <= 0) return false;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    pending.append(buf, n);
    nRead += n;
    got = true;
  }
  return got;
}

QByteArray TPtyLine::ReadAll() {
  Fill(0);
  QByteArray out;
  out.swap(pending);
  return out;
}

QByteArray TPtyLine::Read(qsizetype n, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (pending.size() < n) {
    // The time-out covers the whole call: if the first bytes take 300 ms of 1000, the next Fill
    // may wait only 700.
    const qint64 left = timeoutMs - t.elapsed();
    if (left <= 0 || !Fill(int(left))) break;
  }
  const QByteArray out = pending.left(n);
  pending.remove(0, out.size());
  return out;
}

QByteArray TPtyLine::ReadLine(int timeoutMs) {
  QElapsedTimer t;
  t.start();
  for (;;) {
    // The search covers the whole buffer each time, so a CR and LF that arrive in separate reads
    // are still found. With "abc\r\nd" pending, `at` is 3, five bytes are returned and "d" stays.
    const qsizetype at = pending.indexOf("\r\n");
    if (at >= 0) {
      const QByteArray line = pending.left(at + 2);
      pending.remove(0, at + 2);
      return line;
    }
    const qint64 left = timeoutMs - t.elapsed();
    if (left <= 0 || !Fill(int(left))) return QByteArray();
  }
}

void TPtyLine::Write(const QByteArray& bytes) {
  qsizetype done = 0;
  while (fd >= 0 && done < bytes.size()) {
    // The descriptor does not block, so a write may take only part of the bytes; `done` marks
    // where the next one resumes.
    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    if (n > 0) {
      done += n;
      nWritten += n;
    } else {
      // The line's buffer is full: wait until the other end has read some of it.
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 100);
    }
  }
}

TBarePty::TBarePty() {
  fd = posix_openpt(O_RDWR | O_NOCTTY);
  // The device end can be opened only after grantpt and unlockpt; if a step fails, the path stays
  // empty.
  if (fd >= 0 && grantpt(fd) == 0 && unlockpt(fd) == 0) {
    const char* p = ptsname(fd);
    if (p) path = QString::fromLocal8Bit(p);
    MakeRaw();
  }
}

TPtyPort::TPtyPort(const QString& path, int baud) {
  fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd >= 0) {
    MakeRaw(baud);
    tcflush(fd, TCIOFLUSH);
  }
}

void TPtyPort::SetBaud(int baud) { MakeRaw(baud); }

QByteArray TestBytes(qsizetype n, quint32 seed) {
  QByteArray b(n, '\0');
  // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same bytes on every machine. Seed 0
  // starts from 12345, and its first byte is 0xD3.
  quint32 x = seed * 2654435761u + 12345u;
  for (char& c : b) {
    x = x * 1103515245u + 12345u;
    // The top byte is taken because the low bits of such a generator repeat after short periods.
    c = char(x >> 24);
  }
  return b;
}

TScriptedPrompter::TScriptedPrompter() { SetPrompter(this); }
TScriptedPrompter::~TScriptedPrompter() {
  // A prompter installed later stays in place; otherwise none is left installed, not the one from
  // before.
  if (Prompter() == this) SetPrompter(nullptr);
}

TModalResult TScriptedPrompter::Message(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons,
                                        TMsgDlgBtn defaultBtn, const QString& caption) {
  TShownMessage m{text, type, buttons, defaultBtn, caption};
  // Recorded before OnMessage runs, so the callback already finds this message last in Shown.
  Shown.append(m);
  if (OnMessage) {
    TModalResult r = OnMessage(m);
    // mrNone from the callback passes the message on to the queued answers.
    if (r != mrNone) return r;
  }
  if (!Answers.empty()) {
    TModalResult r = Answers.front();
    Answers.pop_front();
    return r;
  }
  if (defaultBtn != mbNone) return defaultBtn;
  // Without a default, the lowest button bit set wins: bits 2 and 8 give 2.
  for (unsigned b = 1; b <= mbAll; b <<= 1)
    if (buttons & b) return b;
  return mbOK;
}

QString TScriptedPrompter::FileDialog(const TFileDialogRequest& request) {
  FileRequests.append(request);
  // An empty queue acts as a cancelled dialog, so an unexpected request does not stall the test.
  if (FileAnswers.empty()) return QString();
  QString r = FileAnswers.front();
  FileAnswers.pop_front();
  return r;
}

bool TScriptedPrompter::InputQuery(const QString&, const QString&, QString& value) {
  if (InputAnswers.empty()) return false;
  auto a = InputAnswers.front();
  InputAnswers.pop_front();
  // On a cancel the caller's value stays as it was, whatever text was queued with it.
  if (a.first) value = a.second;
  return a.first;
}

QStringList TScriptedPrompter::Texts() const {
  QStringList l;
  for (const auto& m : Shown) l << m.sText;
  return l;
}

TTempMachine::TTempMachine() {
  if (!dir.isValid()) throw std::runtime_error("no temporary folder");
  // The old values must be read before the qputenv calls below replace them.
  hadAppData = qEnvironmentVariableIsSet("HELMDECK_COMMON_APPDATA");
  hadProgFiles = qEnvironmentVariableIsSet("HELMDECK_PROGRAM_FILES");
  hadProgDir = qEnvironmentVariableIsSet("HELMDECK_PROGRAM_DIR");
  oldAppData = qgetenv("HELMDECK_COMMON_APPDATA");
  oldProgFiles = qgetenv("HELMDECK_PROGRAM_FILES");
  oldProgDir = qgetenv("HELMDECK_PROGRAM_DIR");
  QDir().mkpath(Maker());
  QDir().mkpath(ProgramDir());
  QDir().mkpath(ProgramFiles());
  qputenv("HELMDECK_COMMON_APPDATA", AppData().toLocal8Bit());
  qputenv("HELMDECK_PROGRAM_FILES", ProgramFiles().toLocal8Bit());
  qputenv("HELMDECK_PROGRAM_DIR", ProgramDir().toLocal8Bit());
}

TTempMachine::~TTempMachine() {
  auto restore = [](const char* n, bool had, const QByteArray& v) {
    if (had) qputenv(n, v); else qunsetenv(n);
  };
  restore("HELMDECK_COMMON_APPDATA", hadAppData, oldAppData);
  restore("HELMDECK_PROGRAM_FILES", hadProgFiles, oldProgFiles);
  restore("HELMDECK_PROGRAM_DIR", hadProgDir, oldProgDir);
}

QString TTempMachine::AppData() const { return dir.path() + "/appdata"; }
QString TTempMachine::Maker() const { return AppData() + "/Velmar"; }
QString TTempMachine::ProgramDir() const { return dir.path() + "/program"; }
QString TTempMachine::ProgramFiles() const { return dir.path() + "/programs"; }
QString TTempMachine::Path(const QString& rel) const { return dir.path() + "/" + rel; }

void TTempMachine::WriteFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("cannot write test file");
  f.write(bytes);
}

QByteArray TTempMachine::ReadFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return QByteArray();
  return f.readAll();
}
