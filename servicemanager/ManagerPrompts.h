// The questions and warnings the service manager window puts to the user, behind one
// interface so the window's commands can be driven by tests without modal boxes. The
// Qt implementation shows message boxes and runs the account dialog modally.
// Main (GUI) thread only.
#pragma once

#include <QString>

class QWidget;
class TfrmAccount;

class TManagerPrompts {
 public:
  virtual ~TManagerPrompts() = default;
  virtual void Warning(QWidget* parent, const QString& text) = 0;
  // Yes/No question; true for Yes.
  virtual bool Confirm(QWidget* parent, const QString& text) = 0;
  // Runs the account dialog modally; true when it was confirmed with OK.
  virtual bool ExecAccount(TfrmAccount& dialog) = 0;
};

class TQtPrompts : public TManagerPrompts {
 public:
  void Warning(QWidget* parent, const QString& text) override;
  bool Confirm(QWidget* parent, const QString& text) override;
  bool ExecAccount(TfrmAccount& dialog) override;
};
