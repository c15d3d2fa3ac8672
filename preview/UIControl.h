// TUIControl: puts the language file's texts on a window and its controls, by keys made of
// the window's class name P (its objectName, "TfrmPreview") and each control's name N:
//   P_c                  the window's title
//   P_c_N                a control's caption (buttons, labels, actions, menus, group boxes)
//   P_h_N                a control's hint (tool tip)
//   P_c_N_Col<i>         column i of a pane or list header
//   P_c_N_Item<i>        item i of a combo box
//   btnOK, btnCancel, btnClose, btnYes, btnNo, btnNext, btnPriv: those buttons on every window
// A control inside a frame (a widget whose "qmFrame" property is true) takes the frame's
// name as P. Keys without a text leave the control's own text.
//
// Fonts: the desktop's font is kept (the Windows font rule has no counterpart here).
// Threads: main thread only. Lifetime: a process-wide singleton freed at exit.
#pragma once

#include <QString>
#include <functional>
#include <string>

class QObject;
class QWidget;

// A control with header columns whose texts the localiser sets (the preview panes).
class TColumnTexts {
 public:
  virtual ~TColumnTexts() = default;
  virtual int ColumnTextCount() const = 0;
  virtual QString ColumnText(int column) const = 0;
  virtual void SetColumnText(int column, const QString& text) = 0;
};

class TUIControl {
 public:
  static TUIControl* GetInstance();
  static void FreeInstance();

  // Applies the texts to `form` and its named controls, then calls `extra(form)`.
  void Load(QWidget* form, const std::function<void(QWidget*)>& extra = {});
  // Writes the form's current texts into the language file `path` (section StringResources)
  // under the keys above, each only when the file has no value for it yet. False when the
  // file cannot be written. Used to make a language file; the running program never calls it.
  bool Save(QWidget* form, const std::string& path);

 private:
  TUIControl() = default;
  void LoadComponent(QObject* c, const QString& prefix);
};

// The language text of `key` as a QString ("" when absent).
QString ResQ(const std::string& key);
QString ResQ(const std::string& prefix, const std::string& key);
