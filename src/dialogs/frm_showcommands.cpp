/*
 * Builds a modal window that previews the controller lines of one command object, and closes with
 * the same result whichever way the user leaves it. A caller passes the object to GetCommand,
 * which translates it and fills the read-only box; lblSummary is only created here, and its text
 * is set from outside. The OK button, Escape and reject() all end in accept(), so there is no
 * cancelled outcome to handle.
 */
#include "dialogs/frm_showcommands.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/dialog_support.h"
#include "model/cells/dia_class.h"
#include "widgets/header_bar.h"

TfrmShowCommands* frmShowCommands = nullptr;

TfrmShowCommands::TfrmShowCommands(QWidget* parent) : QDialog(parent) {
  // The comparison matters when a second dialog has already taken over the global: destroying the
  // older one must then leave the pointer alone.
  connect(this, &QObject::destroyed, [this] {
    if (frmShowCommands == this) frmShowCommands = nullptr;
  });
  setObjectName("frmShowCommands");
  setWindowTitle("Show low level commands");
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setModal(true);
  auto* lay = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel("Command:", this));
  lblSummary = new QLabel(this);
  lblSummary->setObjectName("lblSummary");
  row->addWidget(lblSummary, 1);
  lay->addLayout(row);
  memCommands = new QPlainTextEdit(this);
  memCommands->setObjectName("memCommands");
  memCommands->setReadOnly(true);
  memCommands->setLineWrapMode(QPlainTextEdit::NoWrap);
  // The box can hold the keyboard focus, so its key presses are watched as well; eventFilter picks
  // out Escape there.
  memCommands->installEventFilter(this);
  lay->addWidget(memCommands, 1);
  auto* text = new QLabel(
      "This box shows the commands that will be sent to the instrument controller. The example "
      "shown is for sample position 1. The list of commands are stored in TLQNLL.CMD and "
      "USERQNLL.CMD.",
      this);
  text->setWordWrap(true);
  lay->addWidget(text);
  cmdOK = new QPushButton("OK", this);
  cmdOK->setObjectName("cmdOK");
  cmdOK->setDefault(true);
  cmdOK->setToolTip("Close this window");
  memCommands->setToolTip("The controller lines of the command for sample position 1");
  connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
  lay->addWidget(cmdOK, 0, Qt::AlignRight);
  hdrStatus = AddStatusLine(this, lay);
  resize(480, 360);
}

void TfrmShowCommands::GetCommand(TpxCO* CrtCo) {
  // Clearing comes before the null check, so a null CrtCo leaves an empty box and not the previous
  // command's lines.
  memCommands->clear();
  if (!CrtCo) return;
  TSavedTranslationState saved;
  TTranslationState::Current().ResetNitrogen();
  // ToLowLevel puts its result in CrtCo's own QNLL, so the old list is kept and put back once the
  // text has been copied out.
  const QStringList before = CrtCo->QNLL;
  CrtCo->ToLowLevel(1);
  memCommands->setPlainText(CrtCo->QNLL.join(u'\n'));
  CrtCo->QNLL = before;
}

void TfrmShowCommands::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  cmdOK->setFocus();
}

void TfrmShowCommands::keyPressEvent(QKeyEvent* event) {
  // OK is the window's cancel button too: Escape closes it with OK.
  if (event->key() == Qt::Key_Escape) {
    cmdOK->click();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TfrmShowCommands::reject() {
  // Every way of closing the window (it has no border icons) is OK.
  accept();
}

bool TfrmShowCommands::eventFilter(QObject* watched, QEvent* event) {
  if (watched == memCommands && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    cmdOK->click();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}
