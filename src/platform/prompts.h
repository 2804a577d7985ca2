#pragma once
// Every message box and file dialog of the program goes through the one process-wide prompter.
// The console installs the widget prompter at start-up (src/widgets/widget_prompter.h); tests
// install a scripted one (tests/support/test_support.h) that records what was shown and answers
// from a queue. Without any prompter installed, a message is written to standard error and the
// default button is the answer, so core code never blocks on a missing window.
#include <QString>
#include <QStringList>

#include <functional>

enum class TMsgDlgType { mtInformation, mtWarning, mtError, mtConfirmation, mtCustom };

// Buttons and results (results are the button pressed; mrNone when the box was closed otherwise).
enum TMsgDlgBtn : unsigned {
  mbNone = 0,
  mbYes = 1u << 0,
  mbNo = 1u << 1,
  mbOK = 1u << 2,
  mbCancel = 1u << 3,
  mbAbort = 1u << 4,
  mbRetry = 1u << 5,
  mbIgnore = 1u << 6,
  mbAll = 1u << 7,
};
using TMsgDlgButtons = unsigned;
using TModalResult = unsigned;  // one TMsgDlgBtn, or mrNone
constexpr TModalResult mrNone = 0;
constexpr TMsgDlgButtons mbOKCancel = mbOK | mbCancel;
constexpr TMsgDlgButtons mbYesNo = mbYes | mbNo;
constexpr TMsgDlgButtons mbYesNoCancel = mbYes | mbNo | mbCancel;

struct TFileDialogRequest {
  bool bSave = false;
  QString sTitle;
  QString sInitialDir;
  QString sFileName;      // proposed name
  QString sFilter;        // "Data files (*.binx);;All files (*)"
  QString sDefaultExt;    // without the point
};

class TPrompter {
public:
  virtual ~TPrompter() = default;
  // A message box. `defaultBtn` is the button that Enter presses (mbNone: the first of `buttons`).
  virtual TModalResult Message(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons,
                               TMsgDlgBtn defaultBtn, const QString& caption) = 0;
  // A file dialog; the chosen path, or an empty string when the user cancelled.
  virtual QString FileDialog(const TFileDialogRequest& request) = 0;
  // A line of text asked of the user (input query); false when cancelled.
  virtual bool InputQuery(const QString& caption, const QString& prompt, QString& value) = 0;
  // The system's default sound.
  virtual void Beep() {}
};

TPrompter* Prompter();
// Installs `prompter` (not owned) as the process-wide prompter; nullptr removes it.
void SetPrompter(TPrompter* prompter);

// The helpers that code calls.
TModalResult MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons,
                        TMsgDlgBtn defaultBtn = mbNone, const QString& caption = QString());
// An information box with one OK button ("ShowMessage").
void ShowMessage(const QString& text);
// An error box with one OK button.
void ShowError(const QString& text);
QString PromptOpenFile(const QString& title, const QString& initialDir, const QString& filter,
                       const QString& fileName = QString());
QString PromptSaveFile(const QString& title, const QString& initialDir, const QString& filter,
                       const QString& fileName = QString(), const QString& defaultExt = QString());
bool InputQuery(const QString& caption, const QString& prompt, QString& value);

// Asks the user for a password before a privileged operation: through the installed password
// asker (the program installs its password dialog), otherwise through the input query
// "Password Dialog" / "Enter password:" (tests answer it; without any prompter the answer is
// Cancel). True with the typed text (possibly empty) when the user pressed OK.
bool AskPassword(QString& password);
using TPasswordAsker = std::function<bool(QString& password)>;
// Installs the password asker (an empty function restores the input query).
void SetPasswordAsker(TPasswordAsker asker);

// The message beep (system default sound). Counted, so tests can tell that a beep happened.
void MessageBeep();
int BeepCount();
