#pragma once
// The keys every dialog of the program answers alike: Enter in a field presses the dialog's
// confirming button (none when it has none), never one that discards, loads or opens another
// window; a button that has the focus still takes Enter itself. Esc and the frame's close button
// press the Cancel button, so they do exactly what Cancel does (nothing while it is disabled).
class QAbstractButton;
class QDialog;
class QPushButton;

// Call once the dialog's buttons exist. `confirm` may be null (Enter in a field presses nothing);
// `cancel` may be null (Esc and close then reject the dialog as usual).
void SetDialogKeys(QDialog& dialog, QPushButton* confirm, QAbstractButton* cancel);
