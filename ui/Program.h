#pragma once
// The program's objects in one place: the scene, the cursor marker, the gesture under way on
// the picture and the five windows. The program, its window tests and benchmarks make them
// the same way, and the windows get what they need from here rather than from each other.

#include "core/Figures.h"
#include "core/Scene.h"
#include "ui/CursorMarker.h"

class FirstLineLengthWindow;
class LabelTextWindow;
class MainWindow;
class SettingsWindow;
class WorkbookEditingWindow;

// The state of a gesture on the picture, between a mouse-down and the next mouse-up.
struct PictureGesture {
  int mouseDownFlag = 0;
  int dragStartX = 0;
  int dragStartY = 0;
  TLine pendingLine{};
  TCircle pendingCircle{};
  TOurLabel pendingLabel{};
};

class Program {
 public:
  // Makes the windows in the program's order, the main window first; none is shown. Needs the
  // application object. Making the workbook window starts no office.
  Program();
  // Deletes the windows in the reverse order, before the scene they draw.
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Back to a fresh start: the scene's defaults with no figures and no picture, the tables,
  // limits and settings fields to match, the point tool, no gesture under way, and a surface
  // of the picture control's size.
  void Reset();

  Scene scene;
  CursorMarker cursorMarker;
  PictureGesture gesture;

  // Null only while the program makes them.
  MainWindow* mainWindow = nullptr;
  LabelTextWindow* labelTextWindow = nullptr;
  FirstLineLengthWindow* firstLineLengthWindow = nullptr;
  SettingsWindow* settingsWindow = nullptr;
  WorkbookEditingWindow* workbookWindow = nullptr;
};
