#pragma once
// One running instance per user. The instance that runs holds a lock file and listens on a local
// socket, both named after the application title and the user's id ("TL_OSL_Helmdeck-1000.lock",
// "TL_OSL_Helmdeck-1000") in the user's runtime folder ($XDG_RUNTIME_DIR, when it is a folder of
// this user's) or else the temporary folder ($TMPDIR, or /tmp). A second start by the same user
// finds the lock held, asks the running instance over the socket to raise and activate its main
// window, and ends without opening a port or a window; other users' consoles are not in the way.
// A lock whose process has ended (a console that crashed) is taken over.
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
  // Where the lock and the socket lie (see above).
  static QString Folder();
  // The title's server name and the user's id: "TL_OSL_Helmdeck-1000".
  QString InstanceName() const;
  QString LockPath() const;
  QString SocketPath() const;

signals:
  // A later start asked this instance to raise and activate its main window.
  void ActivateRequested();

private:
  void OnConnection();
  QString sTitle;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer* server_ = nullptr;
};
