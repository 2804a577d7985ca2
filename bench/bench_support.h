#pragma once
// What every benchmark program shares: `--help` prints what the program measures (and starts
// nothing), and the temporary folders it makes are removed when it ends, also when SIGINT or
// SIGTERM stops it half-way.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <memory>
#include <string>
#include <vector>

namespace bench {

// True (after printing `text`) when the arguments ask for help: the caller returns 0.
inline bool HelpAsked(int argc, char** argv, const char* text) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(text, stdout);
      return true;
    }
  return false;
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

}  // namespace bench
