/*
 * Builds the five windows around one scene and returns scene, windows and gesture to their
 * defaults together. The main window receives the Program itself, the settings window receives the
 * main window as its host, and the undo history then receives the settings window. This chain
 * fixes the order of creation.
 */
#include "ui/Program.h"

#include <QLineEdit>

#include "core/NumberText.h"
#include "platform/widgets/PictureControl.h"
#include "ui/FirstLineLengthWindow.h"
#include "ui/LabelTextWindow.h"
#include "ui/MainWindow.h"
#include "ui/SettingsWindow.h"
#include "ui/UndoHistory.h"
#include "ui/WorkbookEditingWindow.h"

Program::Program() {
  // The scene and gesture are already constructed here, but the other window pointers are still
  // null.
  mainWindow = new MainWindow(*this);
  labelTextWindow = new LabelTextWindow;
  firstLineLengthWindow = new FirstLineLengthWindow;
  settingsWindow = new SettingsWindow(*mainWindow);
  mainWindow->History().AttachSettingsWindow(*settingsWindow);
  workbookWindow = new WorkbookEditingWindow;
}

Program::~Program() {
  delete workbookWindow;
  delete settingsWindow;
  // The main window marks the settings window's fields on every redraw.
  settingsWindow = nullptr;
  delete firstLineLengthWindow;
  delete labelTextWindow;
  // Goes last because the settings window holds a reference to it.
  delete mainWindow;
}

void Program::Reset() {
  scene.lines.clear();
  scene.circles.clear();
  scene.labels.clear();
  scene.cycles = Cycles{};
  scene.picture->Clear();
  scene.offsetX = kDefaultSettings.offsetX;
  scene.offsetY = kDefaultSettings.offsetY;
  // A changed text runs the field's handler, and Edit1's takes the marker off before setting the
  // size, so the fields precede the direct assignments.
  settingsWindow->Edit1->setText(IntToQText(kDefaultSettings.cursorSize));
  settingsWindow->Edit2->setText(IntToQText(kDefaultSettings.cursorColor));
  settingsWindow->Edit5->setText(RealToQText(kDefaultSettings.unitLength));
  scene.cursorSize = kDefaultSettings.cursorSize;
  scene.cursorColor = kDefaultSettings.cursorColor;
  scene.unitLength = kDefaultSettings.unitLength;
  mainWindow->ClearTables();
  // A box whose text is already the default changes nothing, so the limits are set too.
  mainWindow->Edit3->setText(RealToQText(kDefaultSettings.maxSettlement));
  mainWindow->Edit4->setText(RealToQText(kDefaultSettings.maxSettlementDiff));
  scene.maxSettlement = kDefaultSettings.maxSettlement;
  scene.maxSettlementDiff = kDefaultSettings.maxSettlementDiff;
  mainWindow->SelectTool(kDefaultSettings.actionType);
  gesture = PictureGesture{};
  // Surface and control now match, so the zoom reads 100%: 800 / 800 * 100.
  mainWindow->Image1->setSurfaceSize(mainWindow->Image1->width(), mainWindow->Image1->height());
  mainWindow->Redraw();
}
