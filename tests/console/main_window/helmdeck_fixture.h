#pragma once
// Shared pieces of the main window's tests: the COM ports pointed at paths of the test's
// choosing, a bare pseudo-terminal (a port that opens but has no controller behind it), and a
// configuration record set up for the window.
#include <QByteArray>
#include <QString>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <ostream>

#include <QStringList>

#include "link/config_record.h"

// Readable test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) {
  *os << "{";
  for (qsizetype i = 0; i < l.size(); ++i) *os << (i ? ", \"" : "\"") << l[i].toStdString() << '"';
  *os << "}";
}

// Points HELMDECK_COM1..8 at paths that do not exist (so no real serial line of the machine is
// probed); `Map` points one of them at a device. Restores the variables when it goes.
class TComPorts {
public:
  TComPorts() {
    for (int n = 1; n <= 8; ++n) {
      const QByteArray name = Name(n);
      had[size_t(n)] = qEnvironmentVariableIsSet(name.constData());
      old[size_t(n)] = qgetenv(name.constData());
      qputenv(name.constData(), QByteArray("/nonexistent/helmdeck-test-com") + QByteArray::number(n));
    }
  }
  ~TComPorts() {
    for (int n = 1; n <= 8; ++n) {
      if (had[size_t(n)])
        qputenv(Name(n).constData(), old[size_t(n)]);
      else
        qunsetenv(Name(n).constData());
    }
  }
  void Map(int n, const QString& path) { qputenv(Name(n).constData(), path.toLocal8Bit()); }

private:
  static QByteArray Name(int n) { return "HELMDECK_COM" + QByteArray::number(n); }
  std::array<bool, 9> had{};
  std::array<QByteArray, 9> old{};
};

// A pseudo-terminal with nobody on the controller side.
class TBarePty {
public:
  TBarePty() {
    fd = posix_openpt(O_RDWR | O_NOCTTY);
    if (fd >= 0 && grantpt(fd) == 0 && unlockpt(fd) == 0) {
      const char* p = ptsname(fd);
      if (p) path = QString::fromLocal8Bit(p);
    }
  }
  ~TBarePty() {
    if (fd >= 0) ::close(fd);
  }
  QString Path() const { return path; }
  // Everything written to the line so far.
  QByteArray ReadAll() {
    QByteArray out;
    if (fd < 0) return out;
    const int fl = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, fl | O_NONBLOCK);
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, n);
    }
    return out;
  }

private:
  int fd = -1;
  QString path;
};

// The record as the tests start from it: COM3, a 57,600-baud controller, classic head.
inline void ResetTestConfig() {
  Config = TConfigRecord();
  Config.nComPort = 3;
  Config.nMaxTemp = 700;
  Config.nBaudRate = 57600;
  Config.nSystemType = 0;
  Config.nHeadType = 0;
  Config.nSafeFlt1Pos = 2;
  Config.nSafeFlt2Pos = 3;
}
