#pragma once
// What every benchmark program shares: `--help` prints what the program measures (and starts
// nothing), and the temporary folders it makes are removed when it ends, also when SIGINT or
// SIGTERM stops it half-way.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace bench {

// A demo machine of its own for one console started by a benchmark, in the folder `dir` (made):
// the configuration record written by `bin`/write-config, the command-definition files from
// `bin`, a temporary folder and a runtime folder of its own (the user's alone, as a session's
// is: the console's lock lies there, so two consoles do not find each other). `env` gets the
// variables that point the console there, COM1 at `com1` and COM2..COM8 nowhere. False when the
// record could not be written.
inline bool DemoMachine(const QString& bin, const QString& dir, const QString& com1, QProcessEnvironment& env) {
  const QDir m(dir);
  for (const char* sub : {"appdata/Velmar", "programs", "program", "tmp", "runtime"}) m.mkpath(QString::fromLatin1(sub));
  QFile::setPermissions(m.filePath(QStringLiteral("runtime")),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  for (const QString& f : {QStringLiteral("TLQNLL.CMD"), QStringLiteral("USERQNLL.CMD")})
    QFile::copy(bin + QLatin1Char('/') + f, m.filePath(QStringLiteral("program/") + f));
  if (QProcess::execute(bin + QStringLiteral("/write-config"),
                        {m.filePath(QStringLiteral("appdata/Velmar/Tovix.cfg")), QStringLiteral("--demo")}) != 0)
    return false;
  env = QProcessEnvironment::systemEnvironment();
  if (!env.contains(QStringLiteral("QT_QPA_PLATFORM"))) env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("HELMDECK_COMMON_APPDATA"), m.filePath(QStringLiteral("appdata")));
  env.insert(QStringLiteral("HELMDECK_PROGRAM_FILES"), m.filePath(QStringLiteral("programs")));
  env.insert(QStringLiteral("HELMDECK_PROGRAM_DIR"), m.filePath(QStringLiteral("program")));
  env.insert(QStringLiteral("TMPDIR"), m.filePath(QStringLiteral("tmp")));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m.filePath(QStringLiteral("runtime")));
  env.insert(QStringLiteral("HELMDECK_NO_BEEP"), QStringLiteral("1"));
  env.insert(QStringLiteral("HELMDECK_COM1"), com1);
  for (int n = 2; n <= 8; ++n)
    env.insert(QStringLiteral("HELMDECK_COM%1").arg(n), m.filePath(QStringLiteral("no-port-%1").arg(n)));
  return true;
}

// True (after printing `text`) when the arguments ask for help: the caller returns 0.
inline bool HelpAsked(int argc, char** argv, const char* text) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(text, stdout);
      return true;
    }
  return false;
}

// What an option's value must be.
enum class TValue { Count, Number, Text };  // a whole number >= 1, a number > 0, any text but empty

struct TOption {
  const char* name;  // "--records"
  TValue value;
};

namespace detail {
inline bool ValueValid(const char* text, TValue kind) {
  if (!text || !*text) return false;
  char* end = nullptr;
  switch (kind) {
    case TValue::Count: {
      const long v = std::strtol(text, &end, 10);
      return *end == 0 && v >= 1 && v <= 1000000000L;
    }
    case TValue::Number: {
      const double v = std::strtod(text, &end);
      return *end == 0 && v > 0 && v < 1e9;
    }
    case TValue::Text: return true;
  }
  return false;
}
}  // namespace detail

// The arguments of a benchmark, read before anything starts (no application, no display, no
// file): "--help" or "-h" prints `help` and gives 0; an unknown option, an option without its
// value, a value of the wrong kind or more than `positionals` plain arguments (each a whole
// number >= 1) is refused with the reason and gives 2; -1 when the arguments are good and the
// benchmark may run.
inline int CheckArguments(int argc, char** argv, const char* help, std::initializer_list<TOption> options,
                          int positionals = 0) {
  if (HelpAsked(argc, argv, help)) return 0;
  const char* program = argc > 0 ? std::strrchr(argv[0], '/') : nullptr;
  program = program ? program + 1 : argc > 0 ? argv[0] : "bench";
  int plain = 0;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const TOption* found = nullptr;
    for (const TOption& o : options)
      if (std::strcmp(a, o.name) == 0) found = &o;
    if (found) {
      if (i + 1 >= argc || !detail::ValueValid(argv[i + 1], found->value)) {
        std::fprintf(stderr, "%s: %s needs %s, not %s (see --help)\n", program, a,
                     found->value == TValue::Count    ? "a whole number of at least 1"
                     : found->value == TValue::Number ? "a number above 0"
                                                      : "a value",
                     i + 1 < argc ? argv[i + 1] : "nothing");
        return 2;
      }
      ++i;
      continue;
    }
    if (a[0] != '-' && plain < positionals && detail::ValueValid(a, TValue::Count)) {
      ++plain;
      continue;
    }
    std::fprintf(stderr, "%s: unknown argument %s (see --help)\n", program, a);
    return 2;
  }
  return -1;
}

namespace detail {

// Folders to remove when a signal ends the program; paths are kept as plain C strings so that
// the handler touches no Qt object.
inline std::vector<std::string>& Folders() {
  static std::vector<std::string> f;
  return f;
}

inline int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  ::remove(path);
  return 0;
}

inline void OnStop(int sig) {
  for (const std::string& f : Folders()) ::nftw(f.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

inline void InstallHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction sa {};
  sa.sa_handler = OnStop;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
}

}  // namespace detail

// A temporary folder (under `parent`, or the system's temporary folder) removed at the end of the
// program and on SIGINT / SIGTERM. nullptr when it cannot be made.
inline std::unique_ptr<QTemporaryDir> TempDir(const QString& name, const QString& parent = QString()) {
  const QString base = parent.isEmpty() ? QDir::tempPath() : parent;
  auto dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/") + name + QStringLiteral("-XXXXXX"));
  if (!dir->isValid()) return nullptr;
  detail::InstallHandlers();
  detail::Folders().push_back(QFile::encodeName(dir->path()).toStdString());
  return dir;
}

// The median of the times of a figure (the mean of the middle two of an even count); 0 for none.
inline double Median(std::vector<double> t) {
  std::sort(t.begin(), t.end());
  const size_t n = t.size();
  return n == 0 ? 0 : n % 2 ? t[n / 2] : (t[n / 2 - 1] + t[n / 2]) / 2;
}

}  // namespace bench
