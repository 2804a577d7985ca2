// The single instance: the socket named after the title, the first instance answering
// activation requests, a lock and socket of the user's own that another user cannot take first,
// and a stale lock taken over.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QDateTime>
#include <QDir>
#include <QLockFile>
#include <QSysInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/single_instance.h"
#include "support/other_user.h"

TEST(SingleInstance, NamesTheSocketAfterTheTitle) {
  EXPECT_EQ(TSingleInstance::ServerName("TL/OSL Helmdeck"), "TL_OSL_Helmdeck");
}

// The first claim listens; a client that sends the request gets the answer after the signal.
TEST(SingleInstance, FirstInstanceAnswersActivationRequests) {
  QTemporaryDir tmp;
  const bool hadTmp = qEnvironmentVariableIsSet("TMPDIR");
  const QByteArray oldTmp = qgetenv("TMPDIR");
  qputenv("TMPDIR", tmp.path().toLocal8Bit());
  const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
  qunsetenv("XDG_RUNTIME_DIR");
  const QString title = QString("Helmdeck test %1").arg(QCoreApplication::applicationPid());
  TSingleInstance first(title);
  int activations = 0;
  QObject::connect(&first, &TSingleInstance::ActivateRequested, [&] { ++activations; });
  ASSERT_EQ(first.Claim(), TSingleInstance::scFirst);
  EXPECT_TRUE(QFileInfo::exists(first.LockPath()));
  // No runtime folder: a folder of the user's own in the home, not the temporary folder.
  EXPECT_TRUE(first.LockPath().startsWith(qEnvironmentVariable("HOME") + "/.cache/helmdeck-")) << first.LockPath().toStdString();

  auto ask = [&](const QByteArray& request) {
    QLocalSocket s;
    s.connectToServer(first.SocketPath());
    QByteArray answer;
    QElapsedTimer t;
    t.start();
    bool sent = false;
    while (t.elapsed() < 5000 && !answer.contains('\n')) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      if (s.state() == QLocalSocket::ConnectedState && !sent) {
        s.write(request);
        sent = true;
      }
      s.waitForReadyRead(5);
      answer += s.readAll();
      if (sent && s.state() == QLocalSocket::UnconnectedState) break;
    }
    return answer;
  };
  EXPECT_EQ(ask("activate\n"), "activated\n");
  EXPECT_EQ(activations, 1);
  EXPECT_EQ(ask("something else\n"), "");  // refused without effect
  EXPECT_EQ(activations, 1);
  if (hadTmp) qputenv("TMPDIR", oldTmp);
  else qunsetenv("TMPDIR");
  qputenv("XDG_RUNTIME_DIR", oldRuntime);
}

namespace {

// Sets environment variables for the life of the object (nullptr: unset) and restores them.
class TInstanceEnv {
public:
  void Set(const char* name, const char* value) {
    Saved.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
    if (value) qputenv(name, value);
    else qunsetenv(name);
  }
  ~TInstanceEnv() {
    for (auto it = Saved.rbegin(); it != Saved.rend(); ++it) {
      if (it->had) qputenv(it->name.constData(), it->value);
      else qunsetenv(it->name.constData());
    }
  }

private:
  struct TSaved {
    QByteArray name, value;
    bool had;
  };
  std::vector<TSaved> Saved;
};

QString InstanceHostFolder(const QString& home) {
  return home + "/.cache/helmdeck-" + TSingleInstance::ServerName(QSysInfo::machineHostName());
}

mode_t InstanceFolderMode(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

}  // namespace

// The lock and the socket are the user's own: named with the user's id, in the user's runtime
// folder when there is one of this user's, else in a folder of the user's own made for them in the
// user's cache folder (mode 700), never straight in the temporary folder that every user writes.
TEST(SingleInstance, TheLockAndTheSocketAreTheUsersOwn) {
  QTemporaryDir runtime, tmp, home;
  const QString file = tmp.filePath("not-a-folder");
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  TInstanceEnv env;
  env.Set("TMPDIR", tmp.path().toLocal8Bit().constData());
  env.Set("HOME", home.path().toLocal8Bit().constData());
  env.Set("XDG_CACHE_HOME", nullptr);
  const QString name = QStringLiteral("TL_OSL_Helmdeck-%1").arg(::geteuid());
  struct TCase {
    const char* runtime;  // nullptr: unset
    QString folder;
  };
  const QByteArray own = runtime.path().toLocal8Bit(), notFolder = file.toLocal8Bit();
  const QString fallback = InstanceHostFolder(home.path());
  const TCase cases[] = {
      {own.constData(), runtime.path()},
      {nullptr, fallback},
      {"", fallback},
      {"relative/folder", fallback},
      {notFolder.constData(), fallback},
  };
  for (const TCase& c : cases) {
    env.Set("XDG_RUNTIME_DIR", c.runtime);
    const TSingleInstance i("TL/OSL Helmdeck");
    EXPECT_EQ(TSingleInstance::Folder(), c.folder) << (c.runtime ? c.runtime : "(unset)");
    EXPECT_EQ(i.LockPath(), c.folder + "/" + name + ".lock") << (c.runtime ? c.runtime : "(unset)");
    EXPECT_EQ(i.SocketPath(), c.folder + "/" + name) << (c.runtime ? c.runtime : "(unset)");
  }
  EXPECT_EQ(InstanceFolderMode(fallback), 0700u);
  EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot) == QStringList{"not-a-folder"});
}

// Without a runtime folder, another user of the machine who makes the lock's old name in the
// temporary folder first (an empty file, or a folder) keeps nobody from starting: the lock lies in
// a folder of the user's own. Where that folder, too, is another user's (a home every user may
// write into), the temporary folder's "helmdeck-<uid>" is used when it is the user's, and a start
// that finds no folder of the user's starts without the lock and says which folders stand in the
// way.
TEST(SingleInstance, AnotherUserCannotTakeTheLockFirst) {
  TOtherUser other;
  if (!other.Ready()) GTEST_SKIP() << other.Why();
  QTemporaryDir tmp, home;
  for (const QString& d : {tmp.path(), home.path()}) ASSERT_EQ(::chmod(QFile::encodeName(d).constData(), 01777), 0);
  TInstanceEnv env;
  env.Set("TMPDIR", tmp.path().toLocal8Bit().constData());
  env.Set("HOME", home.path().toLocal8Bit().constData());
  env.Set("XDG_CACHE_HOME", nullptr);
  env.Set("XDG_RUNTIME_DIR", nullptr);
  const QString title = QString("Helmdeck test %1").arg(QCoreApplication::applicationPid());
  const QString instance = TSingleInstance::ServerName(title) + QStringLiteral("-%1").arg(::geteuid());
  // The names a console once used in the temporary folder, made first by the other user.
  ASSERT_TRUE(other.Run({"touch", tmp.filePath(instance + ".lock")}));
  ASSERT_TRUE(other.Run({"mkdir", tmp.filePath(instance)}));
  {
    TSingleInstance first(title);
    ASSERT_EQ(first.Claim(300), TSingleInstance::scFirst) << first.Reason().toStdString();
    EXPECT_EQ(first.LockPath(), InstanceHostFolder(home.path()) + "/" + instance + ".lock");
    EXPECT_TRUE(QFileInfo::exists(first.LockPath()));
    EXPECT_EQ(InstanceFolderMode(InstanceHostFolder(home.path())), 0700u);
  }
  // The other user makes the folder in the home first.
  ASSERT_TRUE(QDir(InstanceHostFolder(home.path())).removeRecursively());
  ASSERT_EQ(::chmod(QFile::encodeName(home.path() + "/.cache").constData(), 01777), 0);
  ASSERT_TRUE(other.Run({"mkdir", "-m", "0777", InstanceHostFolder(home.path())}));
  const QString temp = tmp.filePath(QStringLiteral("helmdeck-%1").arg(::geteuid()));
  {
    TSingleInstance first(title);
    ASSERT_EQ(first.Claim(300), TSingleInstance::scFirst) << first.Reason().toStdString();
    EXPECT_EQ(first.LockPath(), temp + "/" + instance + ".lock");
    EXPECT_EQ(InstanceFolderMode(temp), 0700u);
  }
  // ... and the temporary folder's one too.
  ASSERT_TRUE(QDir(temp).removeRecursively());
  ASSERT_TRUE(other.Run({"mkdir", "-m", "0700", temp}));
  TSingleInstance first(title);
  EXPECT_EQ(first.Claim(300), TSingleInstance::scUnavailable);
  EXPECT_TRUE(first.Reason().contains(InstanceHostFolder(home.path()) + " belongs to another user (uid 65534)"))
      << first.Reason().toStdString();
  EXPECT_TRUE(first.Reason().contains(temp + " belongs to another user (uid 65534)")) << first.Reason().toStdString();
}

// A runtime folder that another user made (a runtime variable left over from another login, or
// set by someone else) is not the user's: the lock and the socket go to the user's own folder in
// the cache instead, and the other user's folder is left as it was.
TEST(SingleInstance, ARuntimeFolderOfAnotherUserIsNotUsed) {
  TOtherUser other;
  if (!other.Ready()) GTEST_SKIP() << other.Why();
  QTemporaryDir tmp, home;
  ASSERT_EQ(::chmod(QFile::encodeName(tmp.path()).constData(), 01777), 0);
  const QString theirs = tmp.filePath("runtime");
  ASSERT_TRUE(other.Run({"mkdir", "-m", "0700", theirs}));
  TInstanceEnv env;
  env.Set("TMPDIR", tmp.path().toLocal8Bit().constData());
  env.Set("HOME", home.path().toLocal8Bit().constData());
  env.Set("XDG_CACHE_HOME", nullptr);
  env.Set("XDG_RUNTIME_DIR", theirs.toLocal8Bit().constData());
  const QString title = QString("Helmdeck test %1").arg(QCoreApplication::applicationPid());
  const QString instance = TSingleInstance::ServerName(title) + QStringLiteral("-%1").arg(::geteuid());
  const QString own = InstanceHostFolder(home.path());
  EXPECT_EQ(TSingleInstance::Folder().toStdString(), own.toStdString());
  {
    TSingleInstance first(title);
    ASSERT_EQ(first.Claim(300), TSingleInstance::scFirst) << first.Reason().toStdString();
    EXPECT_EQ(first.LockPath().toStdString(), (own + "/" + instance + ".lock").toStdString());
    EXPECT_EQ(first.SocketPath().toStdString(), (own + "/" + instance).toStdString());
    EXPECT_TRUE(QFileInfo::exists(first.LockPath()));
  }
  EXPECT_EQ(QDir(theirs).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(' ').toStdString(), "");
}

// The socket that takes the activation requests answers this user only: its file is open to
// nobody else whatever the user's file-creation mask lets through.
TEST(SingleInstance, TheSocketIsTheUsersAlone) {
  QTemporaryDir runtime;
  TInstanceEnv env;
  env.Set("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit().constData());
  const QString title = QString("Helmdeck test %1").arg(QCoreApplication::applicationPid());
  const mode_t mask = ::umask(0);
  TSingleInstance first(title);
  const TSingleInstance::TClaim claim = first.Claim(300);
  ::umask(mask);
  ASSERT_EQ(claim, TSingleInstance::scFirst) << first.Reason().toStdString();
  struct stat st {};
  ASSERT_EQ(::lstat(QFile::encodeName(first.SocketPath()).constData(), &st), 0) << first.SocketPath().toStdString();
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(st.st_mode & 077, 0u) << "mode " << std::oct << (st.st_mode & 0777);
}

// A lock that names no live console is taken over: an empty one (a console ended between making
// and writing it), one of other bytes, one whose process ended. A lock that names a live process
// that does not answer refuses the start and its reason names the lock file.
TEST(SingleInstance, ALockThatNamesNoLiveConsoleIsTakenOver) {
  QTemporaryDir runtime;
  TInstanceEnv env;
  env.Set("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit().constData());
  const QString title = QString("Helmdeck test %1").arg(QCoreApplication::applicationPid());
  const QString lock = runtime.path() + "/" + TSingleInstance::ServerName(title) + QStringLiteral("-%1.lock").arg(::geteuid());
  struct TCase {
    const char* name;
    QByteArray bytes;
    qint64 ageMs;  // how long ago the lock was written
    TSingleInstance::TClaim claim;
  };
  const QByteArray self = QByteArray::number(QCoreApplication::applicationPid()) + "\n" +
                          QCoreApplication::applicationName().toUtf8() + "\n" + QSysInfo::machineHostName().toUtf8() + "\n";
  const TCase cases[] = {
      {"empty, an hour old", "", 3600 * 1000, TSingleInstance::scFirst},
      {"empty, just made", "", 0, TSingleInstance::scFirst},
      {"other bytes", "\x01\x02 not a lock", 5000, TSingleInstance::scFirst},
      {"a process that ended", "999999999\nhelmdeck\n" + QSysInfo::machineHostName().toUtf8() + "\n", 5000,
       TSingleInstance::scFirst},
      {"a live process that does not answer", self, 5000, TSingleInstance::scOtherNoAnswer},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    {
      QFile f(lock);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write(c.bytes);
      f.close();
      ASSERT_TRUE(f.open(QIODevice::ReadWrite));
      ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addMSecs(-c.ageMs), QFileDevice::FileModificationTime));
    }
    TSingleInstance i(title);
    EXPECT_EQ(i.Claim(1500), c.claim) << i.Reason().toStdString();
    if (c.claim == TSingleInstance::scFirst) {
      QLockFile held(lock);
      qint64 pid = 0;
      QString host, app;
      ASSERT_TRUE(held.getLockInfo(&pid, &host, &app));
      EXPECT_EQ(pid, QCoreApplication::applicationPid());
    } else {
      EXPECT_TRUE(i.Reason().contains(lock)) << i.Reason().toStdString();
      QFile::remove(lock);
    }
  }
}
