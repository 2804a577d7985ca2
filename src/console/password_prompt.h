#pragma once
// Asks the user for a password before a privileged operation: through the password dialog
// `PasswordDlg` when it exists (the program), otherwise through the prompter's input query
// (tests answer it; without any prompter nothing is typed and the answer is Cancel).
// True with the typed text (possibly empty) when the user pressed OK.
#include <QString>

bool AskPassword(QString& password);
