/*
 * Applies the language file's texts to a Qt window and its controls, and collects them back into a
 * language file. Load walks every named child object of the form and skips Qt's internal objects,
 * frames and objects that belong to a nested window. For each remaining control it looks up
 * caption, hint, column and item texts under keys built from the name of the enclosing frame, or
 * else the form. Save walks the same objects and writes their current texts only where the file
 * has no value yet. The anonymous helpers map "caption" and "hint" onto the matching Qt class, so
 * both directions read and write the same property.
 */
#include "preview/UIControl.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QVariant>
#include <QWidget>

#include "libs/base/StrUtils.h"
#include "libs/config/IniFileEx.h"
#include "libs/res/Res.h"

namespace {

// Created by the first GetInstance; FreeInstance deletes it and resets it to null, so a later
// GetInstance builds a fresh one.
TUIControl* gInstance = nullptr;

// These buttons take their caption from a key that is their bare name, shared by every window;
// Save skips them, so no per-window key is ever written for them.
const char* const kStandardButtons[] = {"btnOK", "btnCancel", "btnClose", "btnYes", "btnNo", "btnNext", "btnPriv"};

bool IsStandardButton(const QString& name) {
  for (const char* b : kStandardButtons)
    if (SameText(name.toStdString(), b)) return true;
  return false;
}

// No separator is added beyond what `kind` carries: prefix "TfrmPreview", kind "_c_" and name
// "btnGo" give "TfrmPreview_c_btnGo".
std::string Key(const QString& prefix, const char* kind, const QString& name) {
  return prefix.toStdString() + kind + name.toStdString();
}

// The caption of the controls that have one; false for the others.
bool SetCaption(QObject* c, const QString& text) {
  // Callers ignore the false result, so a class without a caption, such as a plain QWidget, is
  // simply left unchanged.
  if (auto* b = qobject_cast<QAbstractButton*>(c)) b->setText(text);
  else if (auto* l = qobject_cast<QLabel*>(c)) l->setText(text);
  else if (auto* a = qobject_cast<QAction*>(c)) a->setText(text);
  else if (auto* m = qobject_cast<QMenu*>(c)) m->setTitle(text);
  else if (auto* g = qobject_cast<QGroupBox*>(c)) g->setTitle(text);
  else return false;
  return true;
}

// Mirrors SetCaption, so Save reads the same property that Load writes; other classes give an
// empty string, which Save's put skips.
QString Caption(QObject* c) {
  if (auto* b = qobject_cast<QAbstractButton*>(c)) return b->text();
  if (auto* l = qobject_cast<QLabel*>(c)) return l->text();
  if (auto* a = qobject_cast<QAction*>(c)) return a->text();
  if (auto* m = qobject_cast<QMenu*>(c)) return m->title();
  if (auto* g = qobject_cast<QGroupBox*>(c)) return g->title();
  return QString();
}

// QAction is not a QWidget, so it needs a branch of its own; objects of any other class are
// ignored.
void SetHint(QObject* c, const QString& text) {
  if (auto* w = qobject_cast<QWidget*>(c)) w->setToolTip(text);
  else if (auto* a = qobject_cast<QAction*>(c)) a->setToolTip(text);
}

QString Hint(QObject* c) {
  if (auto* w = qobject_cast<QWidget*>(c)) return w->toolTip();
  if (auto* a = qobject_cast<QAction*>(c)) return a->toolTip();
  return QString();
}

// The prefix of a control: the nearest enclosing frame's name, else the form's.
QString PrefixOf(QObject* c, QWidget* form) {
  // Walks upward from the control's parent, stopping before the form; the first named ancestor
  // flagged qmFrame wins, so nested frames give the innermost name. For example, lblX inside frame
  // "fraOpt" gets the key "fraOpt_c_lblX".
  for (QObject* p = c->parent(); p && p != form; p = p->parent())
    if (p->property("qmFrame").toBool() && !p->objectName().isEmpty()) return p->objectName();
  return form->objectName();
}

// Controls of another window that lives inside this one (a child dialog) are that
// window's business; menus are part of the window that owns them.
bool BelongsTo(QObject* c, QWidget* form) {
  // A non-menu window anywhere between the control and the form means the control belongs to a
  // child dialog; a QMenu counts as part of the form.
  for (QObject* p = c->parent(); p && p != form; p = p->parent()) {
    auto* w = qobject_cast<QWidget*>(p);
    if (w && w->isWindow() && !qobject_cast<QMenu*>(w)) return false;
  }
  return true;
}

}  // namespace

QString ResQ(const std::string& key) { return QString::fromStdString(ResString(key)); }
QString ResQ(const std::string& prefix, const std::string& key) {
  return QString::fromStdString(ResString(prefix, key));
}

TUIControl* TUIControl::GetInstance() {
  if (!gInstance) gInstance = new TUIControl();
  return gInstance;
}

void TUIControl::FreeInstance() {
  delete gInstance;
  gInstance = nullptr;
}

void TUIControl::Load(QWidget* form, const std::function<void(QWidget*)>& extra) {
  if (!form) return;
  const QString p = form->objectName();
  // An empty text for the "_c" key leaves the title set in the designer.
  const QString title = ResQ(p.toStdString() + "_c");
  if (!title.isEmpty()) form->setWindowTitle(title);
  // findChildren searches recursively, so it also reaches the controls of child dialogs; BelongsTo
  // filters those out.
  for (QObject* c : form->findChildren<QObject*>()) {
    if (c->objectName().isEmpty() || c->objectName().startsWith("qt_") || !BelongsTo(c, form)) continue;
    // BelongsTo checks only ancestors, so a nested dialog's own window object must be skipped here
    // as well.
    if (auto* w = qobject_cast<QWidget*>(c); w && w->isWindow() && !qobject_cast<QMenu*>(w)) continue;
    if (c->property("qmFrame").toBool()) continue;  // its controls carry its name
    LoadComponent(c, PrefixOf(c, form));
  }
  // `extra` runs last, so whatever it sets overrides the texts applied above.
  if (extra) extra(form);
}

void TUIControl::LoadComponent(QObject* c, const QString& p) {
  const QString n = c->objectName();
  // TColumnTexts is a plain C++ interface rather than a QObject, so qobject_cast cannot find it.
  // Columns without a text keep their old text; the loop does not stop at a gap.
  if (auto* cols = dynamic_cast<TColumnTexts*>(c)) {
    for (int i = 0; i < cols->ColumnTextCount(); ++i) {
      const QString t = ResQ(Key(p, "_c_", n) + "_Col" + std::to_string(i));
      if (!t.isEmpty()) cols->SetColumnText(i, t);
    }
  }
  if (auto* box = qobject_cast<QComboBox*>(c)) {
    for (int i = 0; i < box->count(); ++i) {
      const QString t = ResQ(Key(p, "_c_", n) + "_Item" + std::to_string(i));
      // Items stop at the first missing key: with texts only for items 0 and 1, a four-item box
      // changes those two and keeps items 2 and 3.
      if (t.isEmpty()) break;
      box->setItemText(i, t);
    }
  }
  // The shared text is applied first, so a per-window "_c_" key looked up below overrides it. OK
  // and Cancel lose their tool tip unless a "_h_" key sets one again.
  if (IsStandardButton(n)) {
    const QString t = ResQ(n.toStdString());
    if (!t.isEmpty()) SetCaption(c, t);
    if (SameText(n.toStdString(), "btnOK") || SameText(n.toStdString(), "btnCancel")) SetHint(c, QString());
  }
  const QString caption = ResQ(Key(p, "_c_", n));
  // Tried for every control; for classes without a caption, SetCaption changes nothing.
  if (!caption.isEmpty()) SetCaption(c, caption);
  const QString hint = ResQ(Key(p, "_h_", n));
  if (!hint.isEmpty()) SetHint(c, hint);
}

bool TUIControl::Save(QWidget* form, const std::string& path) {
  if (!form) return false;
  TIniFileEx ini(path);
  const std::string section = "StringResources";
  // Never overwrites a key the file already has, and never writes an empty text.
  auto put = [&](const std::string& key, const QString& value) {
    if (value.isEmpty() || ini.ValueExists(section, key)) return;
    ini.WriteString(section, key, value.toStdString());
  };
  const QString p = form->objectName();
  put(p.toStdString() + "_c", form->windowTitle());
  for (QObject* c : form->findChildren<QObject*>()) {
    const QString n = c->objectName();
    // Unlike Load, this skips standard buttons, but it does not skip nested window objects
    // themselves.
    if (n.isEmpty() || n.startsWith("qt_") || IsStandardButton(n) || c->property("qmFrame").toBool() ||
        !BelongsTo(c, form))
      continue;
    const QString prefix = PrefixOf(c, form);
    if (auto* cols = dynamic_cast<TColumnTexts*>(c))
      for (int i = 0; i < cols->ColumnTextCount(); ++i)
        put(Key(prefix, "_c_", n) + "_Col" + std::to_string(i), cols->ColumnText(i));
    if (auto* box = qobject_cast<QComboBox*>(c))
      for (int i = 0; i < box->count(); ++i) put(Key(prefix, "_c_", n) + "_Item" + std::to_string(i), box->itemText(i));
    put(Key(prefix, "_c_", n), Caption(c));
    put(Key(prefix, "_h_", n), Hint(c));
  }
  // The result reflects only whether the file could be written.
  return ini.UpdateFile();
}
