// TfrmAccount: the account the schedule service runs as. "LocalSystem account" means the
// service manager's default account (root, for the system's manager); "User account"
// means the user at the keyboard (User= in the unit). systemd starts a unit as any user
// without a password, so the dialog asks for none.
// Main (GUI) thread only.
#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TfrmAccount : public QDialog {
  Q_OBJECT
 public:
  // `username`: the logged-on user's name (empty: platform::LoggedOnUserName()).
  explicit TfrmAccount(QWidget* parent = nullptr, std::string username = {});

  // Empty for LocalSystem, else the logged-on user's name, whatever the name field shows.
  std::string GetAccount() const;

  QRadioButton* rdoLocalSystem = nullptr;
  QRadioButton* rdoUserAccount = nullptr;
  QLabel* lblLocalSystemNote = nullptr;
  QLabel* lblName = nullptr;
  QLineEdit* edtAccount = nullptr;
  QLabel* lblUserNote = nullptr;
  QLabel* lblHelp = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;

 private:
  void UpdateGroups();

  std::string FUsername;
};
