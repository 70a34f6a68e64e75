#pragma once
// The main window: the picture with its tools, the three figure tables and the limits.
// objectName "Form1".

#include <QMainWindow>
#include <QPoint>
#include <QSize>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/Figures.h"
#include "core/Scene.h"
#include "core/TableColumns.h"
#include "platform/widgets/Application.h"
#include "ui/SettingsWindow.h"
#include "ui/UndoHistory.h"

class CellCheck;
class CycleHistoryWindow;
class HelpWindow;
class ColorDialog;
class FileDialog;
class PictureControl;
class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QStatusBar;
class RadioGroup;
class StringGrid;
class CursorMarker;
class Program;
class RecoveryKeeper;
struct LeftCopy;
struct PictureGesture;

class MainWindow : public QMainWindow, public ProjectView, public SettingsHost {
  Q_OBJECT

 public:
  // The window draws and edits the program's scene, and opens the program's other windows.
  explicit MainWindow(Program& program, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Controls, named as the window's design names them.
  QPushButton* OpenButton;
  QPushButton* Button2;
  QPushButton* Button3;
  QFrame* ControlBar1;
  QFrame* Panel2;
  QFrame* ControlBar3;
  PictureControl* Image1;
  QFrame* ControlBar2;
  QStatusBar* StatusBar1;
  RadioGroup* RadioGroup1;
  QLineEdit* Edit3;
  QLabel* Label5;
  QLineEdit* Edit4;
  QLabel* Label6;
  QLabel* Label2;
  StringGrid* StringGrid1;
  QLabel* Label3;
  StringGrid* StringGrid2;
  QLabel* Label8;
  StringGrid* StringGrid3;

  QMenuBar* MainMenu1;
  QMenu* File;
  QAction* Open;
  // "Недавние файлы": the projects and pictures last opened or saved, newest first.
  QMenu* RecentFiles1;
  QAction* ClearRecentFiles1;
  QAction* SaveProject1;
  QAction* SaveAsPicture1;
  QAction* Report1;
  QAction* Print1;
  QAction* DesignLimits1;
  QAction* FirstLineLengh1;
  QAction* Quit1;
  QMenu* View1;
  QAction* WholePlan1;
  QAction* ActualSize1;
  // "Номера точек": the points' table rows beside them on the picture, a choice remembered in
  // the program's settings.
  QAction* PointNumbers1;
  QMenu* Cycles1;
  QAction* NewCycle1;
  QAction* ChooseCycle1;
  QAction* DeleteCycle1;
  QAction* History1;
  QAction* ImportCycle1;
  // The current cycle, in the status bar; empty in a project without cycles.
  QLabel* CycleLabel;
  // Also in the status bar: the plan point under the mouse, the length of the line being drawn
  // and the plan's zoom (MainWindowView.cpp); the first two empty when there is nothing to say.
  QLabel* PositionLabel;
  QLabel* LineLengthLabel;
  QLabel* ZoomLabel;
  // "История…", made when first asked for.
  CycleHistoryWindow* HistoryWindow = nullptr;
  QAction* Settings1;
  // "Help": the menu and its one item, the help window with the README's "Using it" (F1).
  QAction* Help1;
  QMenu* HelpMenu1;
  QAction* HelpContents1;
  HelpWindow* HelpWindow1 = nullptr;
  // The README the help window shows: the installed one, or the one beside the executable in
  // a build folder.
  QString HelpFile;
  // How much of a JPEG a first view may read on the spot; a part that needs more is decoded on
  // a worker and drawn when it is there (PictureInBackground.h).
  std::int64_t FirstViewQuickBytes = BackgroundDecodeRequest().quickPartBytes;

  QMenu* PopupMenu1;
  QAction* N1;
  QAction* Excel1;
  QMenu* PopupMenu2;
  QAction* N2;
  QAction* N4;
  QAction* Excel2;
  QMenu* PopupMenu3;
  QAction* N3;
  QAction* Excel3;

  ColorDialog* ColorDialog1;
  FileDialog* OpenDialog;
  FileDialog* SaveDialog1;
  FileDialog* ReportDialog;
  FileDialog* ImportDialog;

  // The scene this window shows and edits.
  Scene& PlanScene() const { return scene_; }

  // Undo and redo of the changes to the plan, and the "Правка" menu.
  UndoHistory& History() const { return *history_; }

  // The recovery copy of unsaved work (MainWindowRecovery.cpp): "Восстановить несохранённое…"
  // in the File menu, and the offer of what a program before this one left, made at start.
  QAction* RecoverUnsaved1 = nullptr;
  RecoveryKeeper& Recovery() const { return *recovery_; }
  void OfferRecovery();
  void RecoverUnsaved1Click();

  // The client area: the window without its menu bar. Its size is what the layout uses.
  QWidget* ClientArea() const { return client_; }
  // A design size at 120 pixels per inch on this screen.
  int Scaled(int designPixels) const;

  // Window events.
  void OnCreate();
  void OnResize();
  void OnPaint();
  void OnClick();
  void Image1Click();
  void FormMouseWheelUp();
  void FormMouseWheelDown();
  // The view menu: the whole picture in the control, and one surface pixel per control pixel.
  void WholePlan1Click();
  void ActualSize1Click();
  // Shows or hides the points' numbers, and remembers the choice (MainWindowView.cpp).
  void PointNumbers1Click();
  // The numbers over the picture as the scene and the choice now ask; part of Redraw.
  void ShowPointNumbers();
  // The status bar's position, line length and zoom, for the mouse at control pixel `at` over
  // the picture (none: the mouse is elsewhere).
  void ShowPointerStatus(std::optional<QPoint> at);
  void Quit1Click();
  void Settings1Click();
  void HelpContents1Click();

  // The project commands and the picture export (MainWindowProject.cpp).
  void OpenButtonClick();
  // Opens the project or picture `name` as Open Project does, for a name given from outside (the
  // command line, a file dropped on the window): one that does not exist is a message.
  void OpenFile(const QString& name);
  void OnClickF();
  // Opens `name` from "Недавние файлы"; one that is gone is taken out of the list with a
  // message.
  void OpenRecentFile(const QString& name);
  // The items of "Недавние файлы" made again from the remembered list.
  void ShowRecentFiles();
  void SaveProject1Click();
  void Button2Click();
  void Button3Click();
  void SaveAsPicture1Click();

  // The monitoring report of the plan: as a PDF file, and on a printer (MainWindowReport.cpp).
  void Report1Click();
  void Print1Click();

  // The measurement cycles (MainWindowCycles.cpp): a new cycle, the choice of the current one
  // (not a change of the plan), deleting it, the history and the import of a levelling file.
  void NewCycle1Click();
  void ChooseCycle1Click();
  void DeleteCycle1Click();
  void History1Click();
  void ImportCycle1Click();
  // Makes cycle `index` current and shows its values in the tables and the picture.
  void ShowCycle(int index);
  // The figures' values into the tables again, evaluated, and the picture redrawn.
  void ShowCycleValues();
  // Line ends on points take their settlements; the lines table follows when one changed.
  void TakePointSettlements();
  void ShowCycleStatus();
  // The picture.
  void GetRatios(double& hr, double& wr);
  // The plan pixel under control pixel (X, Y), as the tools take it.
  QPoint PlanPointAt(int X, int Y);
  void RadioGroup1Click();
  void PictureMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int X, int Y);
  void OnMouseMove(Qt::KeyboardModifiers shift, int X, int Y);
  void PictureMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int X, int Y);
  // The full redraw: the scene with the scale bar, the marker's stale square forgotten, and
  // the control repainted.
  void Redraw();
  // How many times the scene has been drawn onto the picture control.
  std::uint64_t Drawings() const { return drawings_; }
  // Marks the table cells, the limit boxes and the settings fields whose text does not parse
  // or stands for another value than the program holds (MainWindowTables.cpp). Part of Redraw.
  void MarkDisagreements();

  // The limit boxes: each change re-evaluates its whole table and redraws (MainWindowTables.cpp).
  void Edit3Change();
  void Edit4Change();

  // The tables: every keystroke of a cell editor, every move into a cell, and the context
  // menus.
  void StringGrid1SetEditText(int ACol, int ARow, const QString& Value);
  void StringGrid2SetEditText(int ACol, int ARow, const QString& Value);
  void StringGrid3SetEditText(int ACol, int ARow, const QString& Value);
  void StringGrid1SelectCell(int ACol, int ARow);
  void StringGrid2SelectCell(int ACol, int ARow);
  void StringGrid3SelectCell(int ACol, int ARow);
  void N1Click();
  void N2Click();
  void N3Click();

  // The two limits chosen from the design codes (MainWindowLimits.cpp), and the line the
  // report gives their source in: empty when the limits are not those of the remembered row.
  void DesignLimits1Click();
  QString LimitsSource() const;

  // Scale calibration.
  void FirstLineLengh1Click();
  void N4Click();

  // The spreadsheet exchange of one table, and its three menu items. The rows read back are
  // applied to the figures; rows beyond them are dropped with a message.
  void EditInExcel(StringGrid* grid, FigureTable kind);
  void Excel1Click();
  void Excel2Click();
  void Excel3Click();

  // The table routines.
  void AddLineRow(StringGrid* grid, const TLine& line);
  void AddCircleRow(StringGrid* grid, const TCircle& circle);
  void AddLabelRow(StringGrid* grid, const TOurLabel& label);
  void ClearTable(StringGrid* grid);

  // What reading a project asks of this window.
  void ClearTables() override;
  void AddLineRow(const TLine& line) override;
  void AddCircleRow(const TCircle& circle) override;
  void AddLabelRow(const TOurLabel& label) override;
  void SelectTool(int itemIndex) override;
  void ShowSettings(const SettingsTexts& texts) override;
  void ReevaluateCircles() override;
  std::optional<BackgroundDecodeRequest> BackgroundDecode() override;

  // An open whose JPEG was decoded in the background (MainWindowFirstView.cpp). FinishFirstView
  // replaces a first view on the surface by the whole drawing, waiting for the picture;
  // FinishOpen does that and tells what the open could not take.
  void FinishFirstView();
  void FinishOpen();
  // The part of the first view that was decoded on a worker is drawn, while the view still
  // shows the open's first view that waited for it.
  void ShowLatePart();
  // Redraws with the cursor marker kept where it was.
  void RedrawUnderTheMarker();
  // Opens `name`, chosen already, as Open Project does; from `bytes` instead of the file when
  // given (a restored recovery copy).
  void OpenProject(const QString& name, const QByteArray* bytes = nullptr);

  // What the settings window asks of the plan.
  void SettingsFieldEdited() override;
  void TakeMarkerOff() override;
  void SetCursorSize(int size) override;
  void SetCursorColor(TColor color) override;
  void SetUnitLength(double length) override;
  void SetRateLimit(double limit) override;
  void ReturnFromSettings() override;

 signals:
  // The window was closed: the program ends.
  void closed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  void CreateMenus();
  // The file dialogs, and the buttons and menu items of the project commands.
  void CreateProjectCommands();
  void CreateReportCommands();
  void CreateLimitsCommands();
  void CreateCycleCommands();
  // The view aids: the points' numbers in the view menu and the status bar's labels.
  void CreateViewAids();
  void RequestPaintRule();
  // Whether the client area point `at` shows the bare window, no control.
  bool OnBareWindow(QPointF at) const;
  // A wheel turn over any widget of this window, routed by the keyboard focus.
  bool WheelTurn(QWidget* target, QWheelEvent* event);
  // Hands the turn to `grid` to scroll; what the table does not use goes nowhere else.
  void ScrollTable(StringGrid* grid, const QWheelEvent* event);
  // Connects `signal` of `sender` to `handler`, which takes the signal's first arguments (or
  // none). The handler runs inside `step` of the undo history, and a failure shows in the
  // application's error box instead of unwinding through Qt.
  template <class Sender, class Signal, class... Args>
  void Bind(Sender* sender, Signal signal, void (MainWindow::*handler)(Args...), UndoStep step) {
    connect(sender, signal, this, [this, handler, step](Args... args) {
      const UndoHistory::Command command(history_, step);
      RunHandler([&] { (this->*handler)(args...); });
    });
  }
  // Binds the tables, the limit boxes and the table and calibration menu items.
  void ConnectTableHandlers();
  // Binds the tables' "Отредактировать в Excel" items.
  void CreateExchangeCommands();
  // Deletes the figures of the selected rows of `grid` from `list` and rebuilds the table.
  template <class Figure>
  void DeleteSelectedRows(StringGrid* grid, std::vector<Figure>& list,
                          void (MainWindow::*addRow)(StringGrid*, const Figure&));
  void ShowZeroLengthMessage();
  // Asks before a picture export replaces the project file at `path`; true to replace it.
  bool AgreeToReplaceProject(const QString& path);
  // Says what a save could not keep of the replaced file's owner and group, if anything.
  void TellOwnershipChange(const QString& path, const std::optional<OwnershipChange>& change);
  // Puts `path`, just opened or written, first in "Недавние файлы".
  void RememberFile(const QString& path);
  // The problems the open of `name` met, in the application's error box.
  void ReportOpen(const QString& name, const ProjectReadReport& report);

  Program& program_;
  Scene& scene_;
  CursorMarker& cursorMarker_;
  PictureGesture& gesture_;
  // What marks the cells of the three tables against their figures.
  std::vector<std::unique_ptr<CellCheck>> cellChecks_;
  QWidget* client_;
  // The project file last opened or saved: the report is headed with its name, and Save
  // Project proposes it.
  QString projectPath_;
  UndoHistory* history_ = nullptr;
  bool paintRulePending_ = false;
  // The left button went down on the bare window: its release there is a click on the window.
  bool pressOnBareWindow_ = false;
  // The table that a wheel turn is being handed to, while it is.
  StringGrid* wheelTable_ = nullptr;
  // An open is reading its file and drawing it for the first time.
  bool opening_ = false;
  // While an open puts the project into the tables and boxes, their handlers' redraws wait for
  // the one drawing when everything is in place.
  bool redrawsHeld_ = false;
  std::uint64_t drawings_ = 0;
  // The surface shows a first view: the last redraw drew a part of a picture still being
  // decoded.
  bool firstViewShown_ = false;
  // What the open whose picture is being decoded has to tell once it is whole.
  std::optional<std::pair<QString, ProjectReadReport>> openReport_;

  void CreateRecoveryCommands();
  // The copy back as the plan, unsaved; false when it cannot be read (the user was told).
  bool RestoreCopy(LeftCopy copy);
  // Save Project's name, once the user agreed to replace a project changed elsewhere; none to
  // save nothing.
  std::optional<QString> ConfirmReplacingChanged(QString name);
  // Last: it writes what is waiting while the window's members are still there.
  std::unique_ptr<RecoveryKeeper> recovery_;
};

// The smallest surface of the control's shape that holds the picture where the offsets put it
// (its far corner at offset + picture size), within the picture control's budget.
QSize WholePlanSurface(QSize control, QPoint offset, QSize picture);
