#pragma once
// One running instance per user. The instance that runs holds a lock file and listens on a local
// socket, both named after the application title and the user's id ("TL_OSL_Helmdeck-1000.lock",
// "TL_OSL_Helmdeck-1000") in the user's runtime folder ($XDG_RUNTIME_DIR, when it is a folder of
// this user's) or else in a folder of the user's own that no other user can make first or write
// into: "helmdeck-<host>" in the user's cache folder (~/.cache), or, where the user has no home,
// "helmdeck-<uid>" in the temporary folder; each is made with mode 700 and used only when it is
// this user's folder and open to nobody else. A second start by the same user finds the lock held,
// asks the running instance over the socket to raise and activate its main window, and ends
// without opening a port or a window; other users' consoles are not in the way.
// A lock that names no live console is taken over: one whose process has ended (a console that
// crashed), and one that names nothing (a console ended between making the lock and writing it).
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLockFile;

class TSingleInstance : public QObject {
  Q_OBJECT
public:
  enum TClaim {
    scFirst,           // no other instance runs; this one now listens for later starts
    scActivatedOther,  // another instance runs and has activated its window: end this one
    scOtherNoAnswer,   // another instance holds the lock but did not answer: end this one
    scUnavailable,     // the lock could not be taken or checked (temporary folder unusable)
  };

  explicit TSingleInstance(const QString& title, QObject* parent = nullptr);
  ~TSingleInstance() override;

  // Looks for a running instance and, when there is none, becomes it. `answerMs` bounds the
  // wait for the running instance's answer.
  TClaim Claim(int answerMs = 5000);

  // The socket's name for a title: letters, digits, "." and "-" kept, anything else "_".
  static QString ServerName(const QString& title);
  // Where the lock and the socket lie (see above); empty when there is no such folder (`why`, when
  // given, then says which folder was refused and why).
  static QString Folder(QString* why = nullptr);
  // The title's server name and the user's id: "TL_OSL_Helmdeck-1000".
  QString InstanceName() const;
  QString LockPath() const;
  QString SocketPath() const;

  // Why the last claim gave scUnavailable or scOtherNoAnswer, naming the lock file (or the folder)
  // that stands in the way.
  QString Reason() const { return sReason; }

signals:
  // A later start asked this instance to raise and activate its main window.
  void ActivateRequested();

private:
  void OnConnection();
  QString sTitle;
  QString sReason;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer* server_ = nullptr;
};
