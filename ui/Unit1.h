#pragma once
// The main window: the picture with its tools, the three figure tables and the limits.

#include <QMainWindow>
#include <QPoint>
#include <QSize>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/Allfigures.h"
#include "core/Scene.h"
#include "core/TableColumns.h"
#include "platform/widgets/Application.h"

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
class UndoHistory;

class TForm1 : public QMainWindow, public ProjectView {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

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
  QAction* SaveProject1;
  QAction* SaveAsPicture1;
  QAction* Report1;
  QAction* Print1;
  QAction* FirstLineLengh1;
  QAction* Quit1;
  QMenu* View1;
  QAction* WholePlan1;
  QAction* ActualSize1;
  QAction* Settings1;
  QAction* Help1;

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

  // Undo and redo of the changes to the plan, and the "Правка" menu.
  UndoHistory& History() const { return *history_; }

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
  void Quit1Click();
  void Settings1Click();

  // The project commands and the picture export (Unit1Project.cpp).
  void OpenButtonClick();
  void OnClickF();
  void SaveProject1Click();
  void Button2Click();
  void Button3Click();
  void SaveAsPicture1Click();

  // The monitoring report of the plan: as a PDF file, and on a printer (Unit1Report.cpp).
  void Report1Click();
  void Print1Click();

  // The picture.
  void GetRatios(double& hr, double& wr);
  void RadioGroup1Click();
  void Panel1MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int X, int Y);
  void OnMouseMove(Qt::KeyboardModifiers shift, int X, int Y);
  void Panel1MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int X, int Y);
  // The full redraw: the scene with the scale bar, the marker's stale square forgotten, and
  // the control repainted.
  void Redraw();
  // Marks the table cells, the limit boxes and the settings fields whose text does not parse
  // or stands for another value than the program holds (Unit1Tables.cpp). Part of Redraw.
  void MarkDisagreements();

  // The limit boxes: each change re-evaluates its whole table and redraws (Unit1Tables.cpp).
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

  // An open whose JPEG was decoded in the background (Unit1FirstView.cpp). FinishFirstView
  // replaces a first view on the surface by the whole drawing, waiting for the picture;
  // FinishOpen does that and tells what the open could not take.
  void FinishFirstView();
  void FinishOpen();

 signals:
  // The window was closed: the program ends.
  void closed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  void CreateMenus();
  // The file dialogs, and the buttons and menu items of the project commands.
  void CreateProjectCommands();
  void CreateReportCommands();
  void RequestPaintRule();
  // Whether the client area point `at` shows the bare window, no control.
  bool OnBareWindow(QPointF at) const;
  // A wheel turn over any widget of this window, routed by the keyboard focus.
  bool WheelTurn(QWidget* target, QWheelEvent* event);
  // Hands the turn to `grid` to scroll; what the table does not use goes nowhere else.
  void ScrollTable(StringGrid* grid, const QWheelEvent* event);
  // Connects `signal` of `sender` to `handler`, which takes the signal's first arguments (or
  // none) and runs through RunBoundHandler.
  template <class Sender, class Signal, class... Args>
  void Bind(Sender* sender, Signal signal, void (TForm1::*handler)(Args...)) {
    connect(sender, signal, this,
            [this, handler](Args... args) { RunBoundHandler(handler, args...); });
  }
  // Every bound handler runs here, through RunHandler: a failure shows in the application's
  // error box instead of unwinding through Qt. The commands and the picture's mouse buttons run
  // inside a step of the undo history too.
  void RunBoundHandler(void (TForm1::*handler)());
  using MouseButtonHandler = void (TForm1::*)(Qt::MouseButton, Qt::KeyboardModifiers, int, int);
  void RunBoundHandler(MouseButtonHandler handler, Qt::MouseButton button,
                       Qt::KeyboardModifiers shift, int X, int Y);
  template <class First, class... Rest>
  void RunBoundHandler(void (TForm1::*handler)(First, Rest...), std::type_identity_t<First> first,
                       std::type_identity_t<Rest>... rest) {
    RunHandler([&] { (this->*handler)(first, rest...); });
  }
  // Binds the tables, the limit boxes and the table and calibration menu items.
  void ConnectTableHandlers();
  // Binds the tables' "Отредактировать в Excel" items.
  void CreateExchangeCommands();
  // Deletes the figures of the selected rows of `grid` from `list` and rebuilds the table.
  template <class Figure>
  void DeleteSelectedRows(StringGrid* grid, std::vector<Figure>& list,
                          void (TForm1::*addRow)(StringGrid*, const Figure&));
  void ShowZeroLengthMessage();
  // Asks before a picture export replaces the project file at `path`; true to replace it.
  bool AgreeToReplaceProject(const QString& path);
  // The problems the open of `name` met, in the application's error box.
  void ReportOpen(const QString& name, const ProjectReadReport& report);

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
  // The surface shows a first view: the last redraw drew a part of a picture still being
  // decoded.
  bool firstViewShown_ = false;
  // What the open whose picture is being decoded has to tell once it is whole.
  std::optional<std::pair<QString, ProjectReadReport>> openReport_;
};

extern TForm1* Form1;

// The smallest surface of the control's shape that holds the picture where the offsets put it
// (its far corner at offset + picture size), within the picture control's budget.
QSize WholePlanSurface(QSize control, QPoint offset, QSize picture);

// The state of a gesture on the picture, between a mouse-down and the next mouse-up.
extern int mouseDownFlag;
extern int dragStartX;
extern int dragStartY;
extern TLine pendingLine;
extern TCircle pendingCircle;
extern TOurLabel pendingLabel;
