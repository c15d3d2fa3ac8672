// TUIControl: the language file's texts on a window's controls, by the naming scheme; and
// the English file holding every text the two preview windows show.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVariant>

#include "libs/res/Res.h"
#include "preview/ScanDialog.h"
#include "preview/UIControl.h"
#include "tests/preview/ui/PreviewWorld.h"
#include "tests/support/TempDir.h"

namespace {

// Loads a language file of the test's own for the scope, then the English one again.
struct TLanguage {
  // Writes the file into this object's own temp folder and makes it the current resource. A failed
  // load marks the test failed but does not stop it.
  explicit TLanguage(const std::string& text) {
    WriteTextFile(FDir / "QMRes-Test.ini", text);
    EXPECT_TRUE(TRes::GetInstance()->LoadFromFile(FDir / "QMRes-Test.ini"));
  }
  // Switching back to English here keeps later tests from seeing this file's texts.
  ~TLanguage() { TRes::GetInstance()->RefreshResource("English"); }
  TempDir FDir;
};

}  // namespace

// Each key in the file exercises one rule of Load, and the expectations after Load check each
// outcome in turn.
TEST(UIControl, TextsGoToCaptionsHintsColumnsItemsAndStandardButtons) {
  TLanguage lang(
      "[StringResources]\n"
      "TfrmTest_c=Title from {PRODUCT_NAME}\n"
      "TfrmTest_c_lblName=Name:\n"
      "TfrmTest_h_lblName=The name<br>of it\n"
      "TfrmTest_c_cboKind_Item0=First\n"
      "TfrmTest_c_cboKind_Item1=Second\n"
      "TfrmTest_c_cboKind_Item2=Third, ignored\n"
      "TfrmTest_c_btnOK=Go ahead\n"
      "btnOK=OK\nbtnCancel=Cancel\nbtnClose=Close\n"
      "TfrmTest_c_actRun=Run it\n"
      "frmInner_c_lblInner=Inside the frame\n"
      "TfrmTest_c_lblInner=Not this one\n");
  QWidget form;
  form.setObjectName("TfrmTest");
  auto* name = new QLabel("design", &form);
  name->setObjectName("lblName");
  auto* kind = new QComboBox(&form);
  kind->setObjectName("cboKind");
  // The combo has two items while the file names three, so Item2 is ignored and the count stays 2.
  kind->addItems({"a", "b"});
  auto* ok = new QPushButton("design ok", &form);
  ok->setObjectName("btnOK");
  // Load is expected to clear design tooltips on standard buttons, even though the file gives no
  // hint for them.
  ok->setToolTip("design hint");
  auto* cancel = new QPushButton("design cancel", &form);
  cancel->setObjectName("btnCancel");
  cancel->setToolTip("design hint");
  auto* untouched = new QLabel("keeps its text", &form);
  untouched->setObjectName("lblOther");
  auto* action = new QAction("design action", &form);
  action->setObjectName("actRun");
  auto* frame = new QWidget(&form);
  frame->setObjectName("frmInner");
  // The qmFrame property marks a frame, whose children are looked up under the frame's own object
  // name. That is why frmInner_c_lblInner is expected to win over TfrmTest_c_lblInner.
  frame->setProperty("qmFrame", true);
  auto* inner = new QLabel("design inner", frame);
  inner->setObjectName("lblInner");
  int extra = 0;
  // `extra` grows by one only for calls that receive the form itself; exactly one such call is
  // expected.
  TUIControl::GetInstance()->Load(&form, [&](QWidget* f) { extra += f == &form; });
  EXPECT_EQ(form.windowTitle().toStdString(), "Title from Quillmere");
  EXPECT_EQ(name->text().toStdString(), "Name:");
  // The file's "<br>" is expected to arrive in the tooltip as "\n\r".
  EXPECT_EQ(name->toolTip().toStdString(), "The name\n\rof it");
  EXPECT_EQ(kind->itemText(0).toStdString(), "First");
  EXPECT_EQ(kind->itemText(1).toStdString(), "Second");
  EXPECT_EQ(kind->count(), 2);
  // btnOK has both the window key TfrmTest_c_btnOK and the standard key btnOK. btnCancel has only
  // the standard key, so it takes "Cancel".
  EXPECT_EQ(ok->text().toStdString(), "Go ahead") << "a window's own text wins over the standard one";
  EXPECT_TRUE(ok->toolTip().isEmpty());
  EXPECT_EQ(cancel->text().toStdString(), "Cancel");
  EXPECT_TRUE(cancel->toolTip().isEmpty());
  EXPECT_EQ(untouched->text().toStdString(), "keeps its text");
  EXPECT_EQ(action->text().toStdString(), "Run it");
  EXPECT_EQ(inner->text().toStdString(), "Inside the frame");
  EXPECT_EQ(extra, 1);
}

// Opens a real preview window on a one-file world so all of its controls exist. It then checks
// that every named control showing a text has a key in the English file.
TEST(UIControl, TheEnglishFileHoldsEveryTextOfBothWindows) {
  TRes::GetInstance()->RefreshResource("English");
  TPreviewWorld w;
  w.Build(w.Source(), "a.txt=a");
  ASSERT_TRUE(w.Open());
  // The scan dialog lives inside the preview window; its texts are its own (prefix TfrmQMScan).
  TfrmQMScan scan(&w.Window());
  // Texts that the windows fill while they run, not from the file.
  const std::vector<std::string> dynamic = {"lblSourceFolderInfo", "lblTargetFolderInfo", "lblDirListing",
                                            "lblSourceFileNumber", "lblTargetFileNumber", "lblProgress"};
  // Each form is checked with its own object name as the key prefix.
  for (QWidget* form : {static_cast<QWidget*>(&w.Window()), static_cast<QWidget*>(&scan)}) {
    const std::string p = form->objectName().toStdString();
    EXPECT_FALSE(ResString(p + "_c").empty()) << p;
    for (QObject* c : form->findChildren<QObject*>()) {
      // While checking the preview window, the scan dialog, its widgets and its direct non-widget
      // children are skipped. It is checked as the second form under its own prefix.
      if (form != &scan && (c == &scan || scan.isAncestorOf(qobject_cast<QWidget*>(c)) || c->parent() == &scan))
        continue;
      const std::string n = c->objectName().toStdString();
      // Unnamed objects and Qt's internal "qt_" children are not expected to have keys.
      if (n.empty() || n.rfind("qt_", 0) == 0) continue;
      if (std::find(dynamic.begin(), dynamic.end(), n) != dynamic.end()) continue;
      QString text;
      if (auto* a = qobject_cast<QAction*>(c)) text = a->text();
      // A later cast overrides an earlier one. An object that is none of the three kinds keeps an
      // empty text and is skipped.
      if (auto* b = qobject_cast<QAbstractButton*>(c)) text = b->text();
      if (auto* l = qobject_cast<QLabel*>(c)) text = l->text();
      if (text.isEmpty()) continue;
      EXPECT_FALSE(ResString(p + "_c_" + n).empty()) << p << "_c_" << n;
    }
  }
  // The left pane needs columns 0 to 2 and the right pane columns 1 to 4, as set by the loop
  // bounds.
  for (const char* pane : {"vtLeft", "vtRight"})
    for (int i = (std::string(pane) == "vtLeft" ? 0 : 1); i < (std::string(pane) == "vtLeft" ? 3 : 5); ++i)
      EXPECT_FALSE(ResString(std::string("TfrmPreview_c_") + pane + "_Col" + std::to_string(i)).empty()) << pane << i;
  // Texts the windows put together while running, looked up by key rather than by control name.
  for (const char* key : {"TfrmPreview_FolderStatistics", "TfrmPreview_FolderStatistics2", "TfrmPreview_CopyTo",
                          "TfrmPreview_Delete", "TfrmPreview_TheSame", "TfrmPreview_SkipConflict", "NoFileToSync",
                          "TfrmQMScan_CheckingConfig", "TfrmQMScan_ScanSrc", "TfrmQMScan_BuildListBegin",
                          "TfrmQMScan_BuildListEnd", "TfrmQMScan_SortQueueBegin", "TfrmQMScan_SortQueueEnd",
                          "TfrmQMScan_StartSync", "TfrmQMScan_TaskCancelled", "TfrmQMScan_LoginNet", "EmptySource",
                          "EmptyTarget", "TfrmQMScan_ScanTarget", "TfrmQMScan_PlanTotal", "TfrmQMScan_TaskFailed"})
    EXPECT_FALSE(ResString(key).empty()) << key;
}

// Save is expected to write the title as TfrmTest_c along with control and combo-item keys. It
// should keep existing values and write nothing for standard buttons.
TEST(UIControl, SaveWritesTheFormsTextsOnlyWhereTheFileHasNone) {
  TempDir dir;
  const std::string file = dir / "QMRes-New.ini";
  // The file already holds a value for lblName, so Save must keep "Kept" and not add "Name:".
  WriteTextFile(file, "[StringResources]\nTfrmTest_c_lblName=Kept\n");
  QWidget form;
  form.setObjectName("TfrmTest");
  form.setWindowTitle("The title");
  auto* name = new QLabel("Name:", &form);
  name->setObjectName("lblName");
  auto* kind = new QComboBox(&form);
  kind->setObjectName("cboKind");
  kind->addItems({"First", "Second"});
  auto* ok = new QPushButton("OK", &form);
  ok->setObjectName("btnOK");
  ASSERT_TRUE(TUIControl::GetInstance()->Save(&form, file));
  const std::string text = ReadTextFile(file);
  EXPECT_NE(text.find("TfrmTest_c=The title"), std::string::npos) << text;
  EXPECT_NE(text.find("TfrmTest_c_lblName=Kept"), std::string::npos) << text;
  EXPECT_EQ(text.find("TfrmTest_c_lblName=Name:"), std::string::npos) << text;
  EXPECT_NE(text.find("TfrmTest_c_cboKind_Item1=Second"), std::string::npos) << text;
  EXPECT_EQ(text.find("btnOK"), std::string::npos) << "standard buttons have one text for every window";
}
