#pragma once
// A sandbox for running the project's scripts and programs without side effects: a temporary
// folder with a copy of scripts/ and the command-definition files of data/ (the scripts work from
// their own folder's parent), an empty working folder, and stand-ins, first on PATH, for every
// program that would build, install or start something (cmake, ctest, ninja, apt-get, sudo,
// dpkg-query, clang++, xvfb-run). A stand-in writes its name and arguments to a log and succeeds;
// dpkg-query says every package is installed. `Snapshot` lists every file under the sandbox, so a
// test sees what a run created, changed or removed.
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

struct TSandboxRun {
  bool bFinished = false;  // ended by itself within the time limit
  int nExit = -1;          // exit code (-1: killed by a signal or not ended)
  QString sOut, sErr;
};

class TScriptSandbox {
public:
  TScriptSandbox() {
    bOk = dir.isValid();
    for (const char* d : {"repo/scripts", "repo/data", "work", "stubs", "home", "tmp"})
      bOk = bOk && QDir().mkpath(Path(d));
    const QDir scripts(QStringLiteral(HELMDECK_TEST_SOURCE_ROOT "/scripts"));
    for (const QString& f : scripts.entryList(QDir::Files)) {
      const QString to = Path("repo/scripts/" + f);
      bOk = bOk && QFile::copy(scripts.filePath(f), to) &&
            QFile::setPermissions(to, QFile::permissions(scripts.filePath(f)));
    }
    const QDir data(QStringLiteral(HELMDECK_TEST_SOURCE_ROOT "/data"));
    for (const QString& f : data.entryList({QStringLiteral("*.CMD")}, QDir::Files))
      bOk = bOk && QFile::copy(data.filePath(f), Path("repo/data/" + f));
    for (const char* s : {"cmake", "ctest", "ninja", "apt-get", "sudo", "clang++", "xvfb-run"})
      AddProgram(QStringLiteral("stubs/") + s, QString());
    AddProgram(QStringLiteral("stubs/dpkg-query"), QStringLiteral("printf 'install ok installed'\n"));
  }

  bool bOk = false;
  QString Root() const { return dir.path(); }
  QString Path(const QString& rel) const { return QDir(dir.path()).filePath(rel); }
  QString Script(const QString& name) const { return Path("repo/scripts/" + name); }
  QString StubLog() const { return Path("stub-calls.log"); }

  // A shell script at `rel` that logs its call like the stand-ins and then runs `body`.
  void AddProgram(const QString& rel, const QString& body) {
    const QString path = Path(rel);
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    bOk = bOk && f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(QStringLiteral("#!/bin/sh\necho \"$(basename \"$0\") $*\" >>\"%1\"\n%2").arg(StubLog(), body).toLocal8Bit());
    f.close();
    bOk = bOk && f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }

  // The calls the stand-ins (and programs added with AddProgram) saw.
  QStringList Calls() const {
    QFile f(StubLog());
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromLocal8Bit(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

  // Every file and folder under the sandbox but the call log: path, size and change time.
  QStringList Snapshot() const {
    QStringList l;
    QDirIterator it(dir.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString p = it.next();
      if (p == StubLog()) continue;
      const QFileInfo fi(p);
      l << QStringLiteral("%1 %2 %3")
               .arg(QDir(dir.path()).relativeFilePath(p))
               .arg(fi.isDir() ? -1 : fi.size())
               .arg(fi.isDir() ? 0 : fi.lastModified().toMSecsSinceEpoch());
    }
    l.sort();
    return l;
  }

  // The environment of a run: the stand-ins first on PATH, the sandbox's home and temporary
  // folder, no display, none of the project's variables of the caller, then `extra` ("NAME=VALUE").
  QProcessEnvironment Environment(const QStringList& extra = {}) const {
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const QString& k : e.keys())
      if (k.startsWith(QLatin1String("HELMDECK_"))) e.remove(k);
    e.remove(QStringLiteral("DISPLAY"));
    e.remove(QStringLiteral("WAYLAND_DISPLAY"));
    e.insert(QStringLiteral("PATH"), Path("stubs") + QLatin1Char(':') + e.value(QStringLiteral("PATH")));
    e.insert(QStringLiteral("HOME"), Path("home"));
    e.insert(QStringLiteral("TMPDIR"), Path("tmp"));
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    e.insert(QStringLiteral("HELMDECK_COMMON_APPDATA"), Path("appdata"));
    for (const QString& kv : extra) e.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
    return e;
  }

  // Runs a program in the working folder; one that has not ended after `limitMs` is killed (a
  // limit against a hang, not a measure of time).
  TSandboxRun Run(const QString& program, const QStringList& args, const QStringList& extra = {},
                  int limitMs = 120000) const {
    QProcess p;
    p.setProcessEnvironment(Environment(extra));
    p.setWorkingDirectory(Path("work"));
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, args);
    TSandboxRun r;
    r.bFinished = p.waitForFinished(limitMs);
    if (!r.bFinished) {
      p.kill();
      p.waitForFinished(10000);
    }
    if (r.bFinished && p.exitStatus() == QProcess::NormalExit) r.nExit = p.exitCode();
    r.sOut = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.sErr = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
  }

private:
  QTemporaryDir dir;
};
