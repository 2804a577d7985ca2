/*
 * Lays out three labelled line edits in a form above a right-aligned button, all children of the
 * dialog, so Qt deletes them with it.
 */
#include "attachments/xrf/frm_xrfsetup.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmXRFsetup* frmXRFsetup = nullptr;

TfrmXRFsetup::TfrmXRFsetup(QWidget* parent) : QDialog(parent) {
  setObjectName("frmXRFsetup");
  setWindowTitle("XRF setup");
  auto* form = new QFormLayout;
  // The object name repeats the member's name, so findChild can reach each edit by the same word.
  const auto edit = [this](const char* name) {
    auto* e = new QLineEdit("0", this);
    e->setObjectName(QLatin1String(name));
    return e;
  };
  edtParameter1 = edit("edtParameter1");
  edtParameter2 = edit("edtParameter2");
  edtParameter3 = edit("edtParameter3");
  form->addRow("Parameter 1:", edtParameter1);
  form->addRow("Parameter 2:", edtParameter2);
  form->addRow("Parameter 3:", edtParameter3);
  btnOK = new QPushButton("OK", this);
  btnOK->setObjectName("btnOK");
  auto* box = new QVBoxLayout(this);
  box->addLayout(form);
  box->addWidget(btnOK, 0, Qt::AlignRight);
}
