#pragma once
// Makes the password dialog `PasswordDlg` the program's password asker (`AskPassword`): while the
// dialog exists it asks, otherwise the prompter's input query does.
void InstallPasswordDialog();
