/*
 * Implements the prompts as modal Qt message boxes titled with the application display name.
 * ExecAccount runs the dialog's own event loop and reports OK as true.
 */
#include "servicemanager/ManagerPrompts.h"

#include <QApplication>
#include <QMessageBox>

#include "servicemanager/AccountDialog.h"

void TQtPrompts::Warning(QWidget* parent, const QString& text) {
  QMessageBox::warning(parent, QApplication::applicationDisplayName(), text, QMessageBox::Ok);
}

bool TQtPrompts::Confirm(QWidget* parent, const QString& text) {
  return QMessageBox::question(parent, QApplication::applicationDisplayName(), text,
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool TQtPrompts::ExecAccount(TfrmAccount& dialog) { return dialog.exec() == QDialog::Accepted; }
