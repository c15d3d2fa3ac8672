/*
 * Builds the dialog that chooses the account the service runs as. Two radio buttons each carry a
 * note, and the user choice also has a name row. The constructor fixes the user name once.
 * UpdateGroups keeps each group's enabled state in step with the checked button. GetAccount
 * answers from the radio state and that stored name, never from the edit field's current text.
 */
#include "servicemanager/AccountDialog.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <QVBoxLayout>

#include "libs/res/Res.h"
#include "platform/Process.h"

namespace {

// Looks up a resource string by key and converts it to a QString.
QString Res(const char* key) { return QString::fromStdString(ResString(key)); }

// Makes a wrapping dark-red note label whose disabled style is paler, so the note of the unchosen
// option fades.
QLabel* Note(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  label->setStyleSheet("QLabel { color: #800000; } QLabel:disabled { color: #b08080; }");
  return label;
}

}  // namespace

TfrmAccount::TfrmAccount(QWidget* parent, std::string username)
    : QDialog(parent), FUsername(username.empty() ? platform::LoggedOnUserName() : std::move(username)) {
  // The stored name is cut to 260 characters, and both the name field and GetAccount use the cut
  // value.
  if (FUsername.size() > 260) FUsername.resize(260);
  setObjectName("frmAccount");
  setWindowTitle(Res("TfrmAccount_c"));
  setFixedSize(377, 229);

  auto* heading = new QLabel(Res("TfrmAccount_c_lblHeading"), this);
  rdoLocalSystem = new QRadioButton(Res("TfrmAccount_c_rdoLocalSystem"), this);
  rdoLocalSystem->setObjectName("rdoLocalSystem");
  lblLocalSystemNote = Note(Res("TfrmAccount_c_lblLocalSystemNote"), this);
  rdoUserAccount = new QRadioButton(Res("TfrmAccount_c_rdoUserAccount"), this);
  rdoUserAccount->setObjectName("rdoUserAccount");
  lblName = new QLabel(Res("TfrmAccount_c_lblName"), this);
  edtAccount = new QLineEdit(QString::fromStdString(FUsername), this);
  edtAccount->setObjectName("edtAccount");
  lblName->setBuddy(edtAccount);
  lblUserNote = Note(Res("TfrmAccount_c_lblUserNote"), this);
  // The resource text is HTML-escaped before it is placed inside the anchor, so markup characters
  // in it cannot break the link.
  lblHelp = new QLabel("<a href=\"help\" style=\"color:#0000ff\">" + Res("TfrmAccount_c_lblHelp").toHtmlEscaped() + "</a>", this);
  lblHelp->setCursor(Qt::PointingHandCursor);
  // Any activated link opens the help file at a path relative to the current folder, whatever the
  // href says.
  connect(lblHelp, &QLabel::linkActivated, this,
          [] { QDesktopServices::openUrl(QUrl::fromLocalFile("QuillmereHelp.chm")); });
  btnOK = new QPushButton(Res("TfrmAccount_c_btnOK"), this);
  btnOK->setObjectName("btnOK");
  btnOK->setDefault(true);
  btnCancel = new QPushButton(Res("TfrmAccount_c_btnCancel"), this);
  btnCancel->setObjectName("btnCancel");
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(heading);
  layout->addWidget(rdoLocalSystem);
  layout->addWidget(lblLocalSystemNote);
  layout->addWidget(rdoUserAccount);
  auto* nameRow = new QHBoxLayout;
  nameRow->addSpacing(16);
  nameRow->addWidget(lblName);
  nameRow->addWidget(edtAccount, 1);
  layout->addLayout(nameRow);
  layout->addWidget(lblUserNote);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(lblHelp);
  buttons->addStretch(1);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  layout->addStretch(1);
  layout->addLayout(buttons);

  // LocalSystem is checked before the toggled connections exist, so UpdateGroups is called once by
  // hand at the end to set the initial state.
  rdoLocalSystem->setChecked(true);
  // Both buttons are connected because toggled fires on each of them when the exclusive choice
  // moves.
  connect(rdoLocalSystem, &QRadioButton::toggled, this, [this] { UpdateGroups(); });
  connect(rdoUserAccount, &QRadioButton::toggled, this, [this] { UpdateGroups(); });
  UpdateGroups();
}

// The LocalSystem note is enabled only for LocalSystem, and the name row and user note only for
// the user account.
void TfrmAccount::UpdateGroups() {
  const bool user = rdoUserAccount->isChecked();
  lblLocalSystemNote->setEnabled(!user);
  lblName->setEnabled(user);
  edtAccount->setEnabled(user);
  lblUserNote->setEnabled(user);
}

// Returns the name kept at construction, not edtAccount's text, so edits typed into the field
// change nothing.
std::string TfrmAccount::GetAccount() const { return rdoLocalSystem->isChecked() ? std::string() : FUsername; }
