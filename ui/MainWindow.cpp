#include "ui/MainWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QStatusBar>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "core/Cp1251.h"
#include "core/HitKind.h"
#include "core/NumberText.h"
#include "core/TableColumns.h"
#include "core/Tools.h"
#include "platform/spreadsheet/ProgramFiles.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/ColorDialog.h"
#include "platform/widgets/FormShow.h"
#include "platform/widgets/NarrowBox.h"
#include "platform/widgets/PictureControl.h"
#include "platform/widgets/RadioGroup.h"
#include "platform/widgets/StringGrid.h"
#include "ui/CursorMarker.h"
#include "ui/CycleHistoryWindow.h"
#include "ui/DesignScale.h"
#include "ui/HelpWindow.h"
#include "ui/LabelTextWindow.h"
#include "ui/Program.h"
#include "ui/RecoveryKeeper.h"
#include "ui/SettingsWindow.h"
#include "ui/UndoHistory.h"
#include "ui/ZoomSteps.h"

namespace {

// Double to int toward zero. Values beyond int (possible only with absurd zoom ratios) are
// held at its ends, and NaN (a control of no size) gives 0, instead of undefined behaviour.
int Trunc(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<int>::max())) {
    return std::numeric_limits<int>::max();
  }
  if (v <= static_cast<double>(std::numeric_limits<int>::min())) {
    return std::numeric_limits<int>::min();
  }
  return static_cast<int>(v);
}

// The bands beside the picture.
const QColor kMoneyGreen(192, 220, 192);
// The window's own colour.
const QColor kMenuColour(240, 240, 240);

QFrame* Band(QWidget* parent, const char* name) {
  auto* band = new QFrame(parent);
  band->setObjectName(QString::fromLatin1(name));
  band->setAutoFillBackground(true);
  QPalette pal = band->palette();
  pal.setColor(QPalette::Window, kMoneyGreen);
  band->setPalette(pal);
  return band;
}

}  // namespace

MainWindow::MainWindow(Program& program, QWidget* parent)
    : QMainWindow(parent),
      program_(program),
      scene_(program.scene),
      cursorMarker_(program.cursorMarker),
      gesture_(program.gesture),
      client_(new QWidget(this)) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Form1"));
  HelpFile = ProgramDocFile(QStringLiteral("README.md"));
  // "MS Sans Serif", 8 points: the point size is what new labels take.
  QFont f = font();
  f.setPointSize(8);
  setFont(f);

  client_->setObjectName(QStringLiteral("ClientArea"));
  client_->setAutoFillBackground(true);
  QPalette pal = client_->palette();
  pal.setColor(QPalette::Window, kMenuColour);
  client_->setPalette(pal);
  setCentralWidget(client_);

  CreateControls();
  CreateMenus();
  CreateProjectCommands();
  CreateReportCommands();
  CreateLimitsCommands();
  CreateCycleCommands();
  CreateViewAids();
  ConnectTableHandlers();
  CreateExchangeCommands();
  // Every event passes this window's filter first: the client area's resizes, paints and
  // clicks, and the wheel turns over any of its widgets (see WheelTurn).
  qApp->installEventFilter(this);

  // The design's client area, below the menu bar.
  resize(Scaled(1096), Scaled(1004) + MainMenu1->sizeHint().height());

  OnCreate();
  // Last: it watches the controls after their own handlers.
  history_ = new UndoHistory(*this);
  CreateRecoveryCommands();
}

// A picture still decoding in the background would report to a window that is gone.
MainWindow::~MainWindow() { PictureInBackground::Finish(*scene_.picture); }

int MainWindow::Scaled(int designPixels) const { return DesignScale(this)(designPixels); }

void MainWindow::CreateControls() {
  auto place = [this](QWidget* w, const char* name, int left, int top, int width, int height) {
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(Scaled(left), Scaled(top), Scaled(width), Scaled(height));
  };
  auto label = [this](QWidget* parent, const char* name, const QString& text, int left, int top) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->move(Scaled(left), Scaled(top));
    l->adjustSize();
    return l;
  };

  OpenButton = new QPushButton(QStringLiteral("Open Project"), client_);
  place(OpenButton, "OpenButton", 0, 0, 454, 31);
  Button2 = new QPushButton(QStringLiteral("Save Project"), client_);
  place(Button2, "Button2", 453, 0, 464, 31);
  Button3 = new QPushButton(QStringLiteral("Сохранить как картинку"), client_);
  place(Button3, "Button3", 0, 31, 917, 31);

  ControlBar1 = Band(client_, "ControlBar1");
  place(ControlBar1, "ControlBar1", 0, 62, 41, 692);

  Panel2 = new QFrame(client_);
  Panel2->setFrameStyle(QFrame::Panel | QFrame::Raised);
  place(Panel2, "Panel2", 40, 61, 414, 916);

  ControlBar3 = Band(client_, "ControlBar3");
  place(ControlBar3, "ControlBar3", 455, 61, 49, 692);

  Image1 = new PictureControl(client_);
  place(Image1, "Image1", 504, 61, 418, 443);

  ControlBar2 = Band(client_, "ControlBar2");
  place(ControlBar2, "ControlBar2", 928, 62, 46, 692);

  StatusBar1 = new QStatusBar(client_);
  StatusBar1->setSizeGripEnabled(false);
  place(StatusBar1, "StatusBar1", 0, 983, 1096, 21);

  RadioGroup1 = new RadioGroup(
      QStringLiteral("Тип действия"),
      {QStringLiteral("линии"), QStringLiteral("точки"), QStringLiteral("перетаскиваем"),
       QStringLiteral("надпись"), QStringLiteral("выбор")},
      Panel2);
  place(RadioGroup1, "RadioGroup1", 32, 0, 185, 105);
  RadioGroup1->setItemIndex(kDefaultSettings.actionType);

  Edit3 = new QLineEdit(RealToQText(kDefaultSettings.maxSettlement), Panel2);
  place(Edit3, "Edit3", 32, 170, 33, 24);
  Label5 = label(Panel2, "Label5", QStringLiteral("Максимальные допустимые осадки"), 80, 173);
  Edit4 = new QLineEdit(RealToQText(kDefaultSettings.maxSettlementDiff), Panel2);
  place(Edit4, "Edit4", 32, 200, 33, 24);
  Label6 = label(Panel2, "Label6", QStringLiteral("Максимальная разность осадок"), 80, 203);
  for (QLineEdit* box : {Edit3, Edit4}) MakeNarrowBox(box);

  Label2 = label(Panel2, "Label2", QStringLiteral("Круги"), 7, 250);
  StringGrid1 = new StringGrid(CircleCol::kCount, Panel2);
  place(StringGrid1, "StringGrid1", 0, 272, 411, 178);
  Label3 = label(Panel2, "Label3", QStringLiteral("Линии"), 8, 456);
  StringGrid2 = new StringGrid(LineCol::kCount, Panel2);
  place(StringGrid2, "StringGrid2", 0, 472, 411, 185);
  Label8 = label(Panel2, "Label8", QStringLiteral("Надписи"), 15, 666);
  StringGrid3 = new StringGrid(LabelCol::kCount, Panel2);
  place(StringGrid3, "StringGrid3", 0, 680, 411, 201);
  for (StringGrid* grid : {StringGrid1, StringGrid2, StringGrid3}) {
    grid->setDefaultColWidth(Scaled(64));
    grid->setDefaultRowHeight(Scaled(24));
  }
  for (int c = 0; c < StringGrid2->ColCount(); ++c) StringGrid2->setColWidth(c, Scaled(75));

  ColorDialog1 = new ColorDialog(this);
  ColorDialog1->setObjectName(QStringLiteral("ColorDialog1"));

  // The picture's events; the table and limit events are bound by their own handlers.
  Bind(Image1, &PictureControl::clicked, &MainWindow::Image1Click, UndoStep::Outside());
  Bind(Image1, &PictureControl::mousePressed, &MainWindow::PictureMouseDown, UndoStep::Outside());
  Bind(Image1, &PictureControl::mouseMoved, &MainWindow::OnMouseMove, UndoStep::Outside());
  Bind(Image1, &PictureControl::mouseReleased, &MainWindow::PictureMouseUp,
       UndoStep::ToolGesture());
  // Choosing a tool is not a change of the plan.
  Bind(RadioGroup1, &RadioGroup::itemChosen, &MainWindow::RadioGroup1Click, UndoStep::Outside());
  // A redraw, and the end of a first view, change nothing of the plan: they run outside the
  // undo history's steps, which would only cost them a comparison of the whole plan.
  connect(Image1, &PictureControl::redrawNeeded, this,
          [this] { RunHandler([this] { Redraw(); }); });
  connect(Image1, &PictureControl::surfaceAboutToBeRead, this,
          [this] { RunHandler([this] { FinishFirstView(); }); });
  // A drawing that ended in the background replaced the pixels the marker saved its square of:
  // The marker stays where the mouse left it, drawn anew over the drawing.
  connect(Image1, &PictureControl::drawingShown, this, [this] {
    if (!cursorMarker_.HasSaved()) return;
    const int x = cursorMarker_.SavedX();
    const int y = cursorMarker_.SavedY();
    cursorMarker_.Discard();
    cursorMarker_.Draw(x, y, scene_.cursorSize, scene_.actionType, scene_.cursorColor,
                       Image1->Canvas());
  });
}

void MainWindow::CreateMenus() {
  MainMenu1 = menuBar();
  MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
  auto action = [this](QMenu* menu, const char* name, const QString& caption) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(QString::fromLatin1(name));
    return a;
  };

  File = MainMenu1->addMenu(QStringLiteral("File"));
  File->setObjectName(QStringLiteral("File"));
  Open = action(File, "Open", QStringLiteral("Open Project"));
  RecentFiles1 = File->addMenu(QStringLiteral("Недавние файлы"));
  RecentFiles1->setObjectName(QStringLiteral("RecentFiles1"));
  RecentFiles1->menuAction()->setObjectName(QStringLiteral("RecentFiles1"));
  // Each item shows its name shortened; the whole path is its tooltip.
  RecentFiles1->setToolTipsVisible(true);
  ClearRecentFiles1 = new QAction(QStringLiteral("Очистить список"), this);
  ClearRecentFiles1->setObjectName(QStringLiteral("ClearRecentFiles1"));
  SaveProject1 = action(File, "SaveProject1", QStringLiteral("Save Project"));
  SaveAsPicture1 = action(File, "SaveAsPicture1", QStringLiteral("Save As Picture"));
  Report1 = action(File, "Report1", QStringLiteral("Отчёт (PDF)…"));
  Print1 = action(File, "Print1", QStringLiteral("Печать…"));
  FirstLineLengh1 = action(File, "FirstLineLengh1", QStringLiteral("First Line Lengh"));
  Quit1 = action(File, "Quit1", QStringLiteral("Quit"));
  View1 = MainMenu1->addMenu(QStringLiteral("Вид"));
  View1->setObjectName(QStringLiteral("View1"));
  WholePlan1 = action(View1, "WholePlan1", QStringLiteral("Весь план"));
  WholePlan1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
  ActualSize1 = action(View1, "ActualSize1", QStringLiteral("1:1"));
  ActualSize1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_1));
  Settings1 = MainMenu1->addAction(QStringLiteral("Settings"));
  Settings1->setObjectName(QStringLiteral("Settings1"));
  HelpMenu1 = MainMenu1->addMenu(QStringLiteral("Help"));
  HelpMenu1->setObjectName(QStringLiteral("HelpMenu1"));
  Help1 = HelpMenu1->menuAction();
  Help1->setObjectName(QStringLiteral("Help1"));
  HelpContents1 = action(HelpMenu1, "HelpContents1", QStringLiteral("Справка"));
  HelpContents1->setShortcut(QKeySequence(Qt::Key_F1));
  // From every window of the program, as the other file keys.
  HelpContents1->setShortcutContext(Qt::ApplicationShortcut);

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  N1 = action(PopupMenu1, "N1", QStringLiteral("Удалить"));
  Excel1 = action(PopupMenu1, "Excel1", QStringLiteral("Отредактировать в Excel"));
  PopupMenu2 = new QMenu(this);
  PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
  N2 = action(PopupMenu2, "N2", QStringLiteral("Удалить"));
  N4 = action(PopupMenu2, "N4", QStringLiteral("Сделать единицей масштаба"));
  Excel2 = action(PopupMenu2, "Excel2", QStringLiteral("Отредактировать в Excel"));
  PopupMenu3 = new QMenu(this);
  PopupMenu3->setObjectName(QStringLiteral("PopupMenu3"));
  N3 = action(PopupMenu3, "N3", QStringLiteral("Удалить"));
  Excel3 = action(PopupMenu3, "Excel3", QStringLiteral("Отредактировать в Excel"));
  StringGrid1->setPopupMenu(PopupMenu1);
  StringGrid2->setPopupMenu(PopupMenu2);
  StringGrid3->setPopupMenu(PopupMenu3);

  Bind(Quit1, &QAction::triggered, &MainWindow::Quit1Click, UndoStep::Step("изменение"));
  Bind(Settings1, &QAction::triggered, &MainWindow::Settings1Click, UndoStep::Step("изменение"));
  Bind(HelpContents1, &QAction::triggered, &MainWindow::HelpContents1Click, UndoStep::Outside());
  Bind(WholePlan1, &QAction::triggered, &MainWindow::WholePlan1Click, UndoStep::Step("весь план"));
  Bind(ActualSize1, &QAction::triggered, &MainWindow::ActualSize1Click,
       UndoStep::Step("изменение"));
}

void MainWindow::OnCreate() {
  // Numbers are written and read with "." whatever the system's locale says.
  std::setlocale(LC_NUMERIC, "C");
  QLocale::setDefault(QLocale::c());

  // Over the picture the marker takes the place of the system pointer.
  Image1->setCursor(Qt::BlankCursor);

  const QStringList circles{QStringLiteral("номер"), QStringLiteral("R"), QStringLiteral("цвет"),
                            QStringLiteral("число")};
  const QStringList lines{QStringLiteral("толщина"), QStringLiteral("цвет"),
                          QStringLiteral("Осадка 1 т."), QStringLiteral("Осадка 2 т."),
                          QStringLiteral("N")};
  const QStringList labels{QStringLiteral("размер"), QStringLiteral("цвет")};
  for (int c = 0; c < circles.size(); ++c) StringGrid1->setCells(c, 0, circles[c]);
  for (int c = 0; c < lines.size(); ++c) StringGrid2->setCells(c, 0, lines[c]);
  for (int c = 0; c < labels.size(); ++c) StringGrid3->setCells(c, 0, labels[c]);

  // The first use of the canvas creates the surface, as large as the picture control.
  Image1->Canvas().SetFontColor(255);
}

void MainWindow::OnResize() {
  const int CW = client_->width();
  const int CH = client_->height();
  ControlBar2->move(CW - ControlBar2->width(), ControlBar2->y());
  ControlBar2->resize(ControlBar2->width(),
                      CH - OpenButton->height() - Button3->height() - StatusBar1->height());
  const int W =
      CW - ControlBar1->width() - ControlBar2->width() - ControlBar3->width() - Panel2->width() + 3;
  // The surface takes the control's size from before this resize, which ends any zoom.
  Image1->setSurfaceWidth(Image1->width());
  Image1->setSurfaceHeight(Image1->height());
  if (W > 0) Image1->resize(W, Image1->height());
  Image1->move(CW - ControlBar2->width() - Image1->width(), Image1->y());
  const int h = ControlBar2->height();
  Image1->resize(Image1->width(), h);
  ControlBar1->resize(ControlBar1->width(), h);
  ControlBar3->resize(ControlBar3->width(), h);
  Panel2->resize(Panel2->width(), h);
  Redraw();
}

void MainWindow::OnPaint() {
  if (!(windowState() & Qt::WindowMaximized)) return;
  const int CW = client_->width();
  const int CH = client_->height();
  const int extraW = width() - client_->width();
  const int extraH = height() - client_->height();
  setWindowState(windowState() & ~Qt::WindowMaximized);
  // The window system answers the state change with the normal geometry; take that answer
  // now, so that it does not undo the place and size set next.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  move(0, 0);
  resize(CW - 15 + extraW, CH - 15 + extraH);
  OnResize();
}

// The window must not stay maximized; the geometry changes wait until the paint is over.
void MainWindow::RequestPaintRule() {
  if (paintRulePending_ || !(windowState() & Qt::WindowMaximized)) return;
  paintRulePending_ = true;
  QTimer::singleShot(0, this, [this] {
    paintRulePending_ = false;
    RunHandler([this] { OnPaint(); });
  });
}

void MainWindow::paintEvent(QPaintEvent* event) {
  QMainWindow::paintEvent(event);
  RequestPaintRule();
}

void MainWindow::OnClick() { OpenButton->setFocus(); }

void MainWindow::Image1Click() { OpenButton->setFocus(); }

bool MainWindow::OnBareWindow(QPointF at) const {
  const QPoint p = at.toPoint();
  return client_->rect().contains(p) && client_->childAt(p) == nullptr;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel && watched->isWidgetType()) {
    return WheelTurn(static_cast<QWidget*>(watched), static_cast<QWheelEvent*>(event));
  }
  if (watched == client_) {
    switch (event->type()) {
      case QEvent::Resize: {
        // The status bar keeps to the bottom edge before the layout runs.
        const int h = StatusBar1->height();
        StatusBar1->setGeometry(0, client_->height() - h, client_->width(), h);
        RunHandler([this] { OnResize(); });
        break;
      }
      case QEvent::Paint:
        RequestPaintRule();
        break;
      // A click on the bare window: pressed and released where no control is. The panel, the
      // labels, the bands, the status bar and the group frame pass their clicks on to here too.
      case QEvent::MouseButtonPress: {
        const auto* me = static_cast<QMouseEvent*>(event);
        pressOnBareWindow_ = me->button() == Qt::LeftButton && OnBareWindow(me->position());
        break;
      }
      case QEvent::MouseButtonRelease: {
        const auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton && pressOnBareWindow_ && OnBareWindow(me->position())) {
          RunHandler([this] { OnClick(); });
        }
        pressOnBareWindow_ = false;
        break;
      }
      default:
        break;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// The wheel follows the keyboard focus, not the mouse: a table with the focus scrolls, an edit
// box with the focus keeps the turn to itself, and with the focus anywhere else (a button, the
// picture, nowhere) each turn zooms the picture once, away from the user in and towards the user
// out, wherever the mouse is. Every turn ends here at its first widget, so none comes back
// through a parent to be counted twice.
bool MainWindow::WheelTurn(QWidget* target, QWheelEvent* event) {
  if (target->window() != this) return false;
  event->accept();
  if (wheelTable_ != nullptr) {
    // The turn handed to a table reaches the table and its scroll bars; what they pass on to
    // the table's parents stops here.
    return target != wheelTable_ && !wheelTable_->isAncestorOf(target);
  }
  QWidget* focus = focusWidget();
  for (QWidget* w = focus; w != nullptr && w != this; w = w->parentWidget()) {
    if (auto* grid = qobject_cast<StringGrid*>(w)) {
      ScrollTable(grid, event);
      return true;
    }
  }
  if (qobject_cast<QLineEdit*>(focus) != nullptr) return true;
  const int delta = event->angleDelta().y();
  // With Ctrl a turn counts ten steps, so that a large plan is crossed in a few turns.
  const int steps = event->modifiers().testFlag(Qt::ControlModifier) ? Zoom::kCtrlNotches : 1;
  for (int i = 0; i < steps; ++i) {
    if (delta > 0) {
      RunHandler([this] { FormMouseWheelUp(); });
    } else if (delta < 0) {
      RunHandler([this] { FormMouseWheelDown(); });
    }
  }
  return true;
}

void MainWindow::ScrollTable(StringGrid* grid, const QWheelEvent* event) {
  QWidget* viewport = grid->viewport();
  QWheelEvent turn(viewport->mapFromGlobal(event->globalPosition()), event->globalPosition(),
                   event->pixelDelta(), event->angleDelta(), event->buttons(), event->modifiers(),
                   event->phase(), event->inverted(), event->source(), event->pointingDevice());
  const QScopedValueRollback<StringGrid*> handing(wheelTable_, grid);
  QCoreApplication::sendEvent(viewport, &turn);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  event->accept();
  emit closed();
}

void MainWindow::GetRatios(double& hr, double& wr) {
  hr = static_cast<double>(Image1->SurfaceHeight()) / Image1->height();
  wr = static_cast<double>(Image1->SurfaceWidth()) / Image1->width();
}

namespace {

struct ScenePoint {
  double x;
  double y;
};

// The scene point under the control pixel (X, Y): the surface pixel less the scene's offsets.
ScenePoint ScenePointAt(MainWindow& form, int X, int Y) {
  double hr = 0;
  double wr = 0;
  form.GetRatios(hr, wr);
  const Scene& scene = form.PlanScene();
  return {X * wr - scene.offsetX, Y * hr - scene.offsetY};
}

}  // namespace

QPoint MainWindow::PlanPointAt(int X, int Y) {
  const ScenePoint p = ScenePointAt(*this, X, Y);
  return {Trunc(p.x), Trunc(p.y)};
}

namespace {

// An offset moved by the mouse distance from `from` to `to`, held at the ends of int: the
// offsets also come from project files, where any int is possible.
int Moved(int offset, int from, int to) {
  const std::int64_t moved = std::int64_t{offset} + (std::int64_t{to} - from);
  return static_cast<int>(std::clamp<std::int64_t>(moved, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

// One wheel step of a surface side: B x percent x 0.01 in floating point, then rounded
// down (zoom in) or up (zoom out), taken in 64 bits and held to the surface's side budget.
int ZoomedSide(int side, int percent, double (*round)(double)) {
  const auto next = static_cast<std::int64_t>(round(static_cast<double>(side) * percent * 0.01));
  return static_cast<int>(std::clamp<std::int64_t>(next, 0, PictureControl::kMaxSurfaceSide));
}

// One wheel step of the surface: the width first, held to the area budget beside the old
// height, then the height beside the new width.
void ZoomSurface(PictureControl& image, int percent, double (*round)(double)) {
  const int w = std::min(ZoomedSide(image.SurfaceWidth(), percent, round),
                         PictureControl::MaxSurfaceSide(image.SurfaceHeight()));
  const int h = std::min(ZoomedSide(image.SurfaceHeight(), percent, round),
                         PictureControl::MaxSurfaceSide(w));
  // The redraw waits until the steps already queued have been taken.
  image.setSurfaceSizeForRedraw(w, h);
}

// a x b / c rounded up, for non-negative a and b and positive c, in 128 bits: picture sizes
// and offsets from a file may lie anywhere in the int range.
__extension__ typedef __int128 Wide;
std::int64_t MulDivUp(std::int64_t a, std::int64_t b, std::int64_t c) {
  const Wide q = (static_cast<Wide>(a) * b + c - 1) / c;
  return q > INT64_MAX ? INT64_MAX : static_cast<std::int64_t>(q);
}

}  // namespace

QSize WholePlanSurface(QSize control, QPoint offset, QSize picture) {
  // The picture's far corner from the surface's origin; the surface always starts at (0, 0).
  const std::int64_t needW = std::max<std::int64_t>(std::int64_t{offset.x()} + picture.width(), 1);
  const std::int64_t needH = std::max<std::int64_t>(std::int64_t{offset.y()} + picture.height(), 1);
  const std::int64_t cw = std::max(control.width(), 1);
  const std::int64_t ch = std::max(control.height(), 1);
  std::int64_t w = needW;
  std::int64_t h = needH;
  // The side that the control's shape makes the tighter one decides; the other follows the
  // control's aspect ratio, rounded up so that nothing of the picture is cut off.
  if (static_cast<Wide>(needW) * ch >= static_cast<Wide>(needH) * cw) {
    h = MulDivUp(needW, ch, cw);
  } else {
    w = MulDivUp(needH, cw, ch);
  }
  // Beyond the surface budget the largest surface of the same shape within it.
  const auto side = static_cast<double>(PictureControl::kMaxSurfaceSide);
  const double shrink = std::min({1.0, side / static_cast<double>(w), side / static_cast<double>(h),
                                  std::sqrt(static_cast<double>(PictureControl::kMaxSurfacePixels) /
                                            (static_cast<double>(w) * static_cast<double>(h)))});
  if (shrink < 1.0) {
    w = static_cast<std::int64_t>(static_cast<double>(w) * shrink);
    h = static_cast<std::int64_t>(static_cast<double>(h) * shrink);
  }
  return {static_cast<int>(w), static_cast<int>(h)};
}

void MainWindow::FormMouseWheelUp() { ZoomSurface(*Image1, Zoom::kInPercent, std::floor); }

void MainWindow::FormMouseWheelDown() { ZoomSurface(*Image1, Zoom::kOutPercent, std::ceil); }

void MainWindow::WholePlan1Click() {
  // Without a picture there is nothing to fit: the view returns to one pixel per pixel.
  if (scene_.picture->empty()) {
    ActualSize1Click();
    return;
  }
  // A part dragged off the surface's origin would stay out of view (and out of an export of
  // it): the whole plan is the plan where it was before any drag. Like a drag, that is a step
  // of the history when it moves the plan.
  scene_.offsetX = 0;
  scene_.offsetY = 0;
  const QSize size = WholePlanSurface(Image1->size(), QPoint(scene_.offsetX, scene_.offsetY),
                                      QSize(scene_.picture->width(), scene_.picture->height()));
  Image1->setSurfaceSizeForRedraw(size.width(), size.height());
}

void MainWindow::ActualSize1Click() {
  Image1->setSurfaceSizeForRedraw(Image1->width(), Image1->height());
}

namespace {

// What a drawing on another thread draws: the scene as it is now, sharing the picture's pixels,
// so that the edits that follow while it runs touch nothing it reads.
std::shared_ptr<const Scene> SceneNow(const Scene& scene, bool reduced) {
  auto copy = std::make_shared<Scene>();
  copy->cursorSize = scene.cursorSize;
  copy->actionType = scene.actionType;
  copy->cursorColor = scene.cursorColor;
  copy->offsetY = scene.offsetY;
  copy->offsetX = scene.offsetX;
  copy->maxSettlement = scene.maxSettlement;
  copy->maxSettlementDiff = scene.maxSettlementDiff;
  copy->unitLength = scene.unitLength;
  copy->lines = scene.lines;
  copy->circles = scene.circles;
  copy->labels = scene.labels;
  // The reduced levels are built once, for the scene's own picture, not for each copy.
  if (reduced) scene.picture->Pyramid();
  *copy->picture = scene.picture->SharedCopy();
  return copy;
}

}  // namespace

void MainWindow::Redraw() {
  if (redrawsHeld_) return;
  ++drawings_;
  if (PictureInBackground::Pending(*scene_.picture)) {
    // A first view draws from the part decoded so far, which lives on this thread. After it, a
    // redraw before the whole picture is there (a resize, a wheel notch, an edit) stands in with
    // that part where it fits, or the figures on black, rather than wait: the open's end draws
    // it all again (FinishOpen), and whoever reads the pixels waits for that (FinishFirstView).
    Image1->Draw(
        [this](Canvas& canvas) {
          PictureInBackground::DrawStandIn(*scene_.picture, [&] { scene_.Render(canvas, 1); });
        },
        PictureControl::DrawOn::ThisThread);
  } else {
    const std::shared_ptr<const Scene> scene = SceneNow(scene_, Image1->ShownReduced());
    Image1->Draw([scene](Canvas& canvas) { scene->Render(canvas, 1); });
  }
  firstViewShown_ = PictureInBackground::Pending(*scene_.picture);
  cursorMarker_.Discard();
  Image1->Invalidate();
  MarkDisagreements();
  ShowCycleStatus();
  ShowPointNumbers();
  ShowPointerStatus(Image1->Pointer());
}

void MainWindow::Quit1Click() { close(); }

void MainWindow::Settings1Click() { Show(program_.settingsWindow); }

void MainWindow::HelpContents1Click() {
  if (HelpWindow1 == nullptr) HelpWindow1 = new HelpWindow(this);
  HelpWindow1->ShowFile(HelpFile);
  Show(HelpWindow1);
}

void MainWindow::RadioGroup1Click() {
  Image1->setCursor(Qt::BlankCursor);
  scene_.actionType = RadioGroup1->ItemIndex();
  if (scene_.actionType == Tool::kDrag) Image1->setCursor(Qt::PointingHandCursor);
  if (scene_.actionType == Tool::kSelect) Image1->setCursor(Qt::ArrowCursor);
}

void MainWindow::PictureMouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y) {
  const ScenePoint p = ScenePointAt(*this, X, Y);
  gesture_.mouseDownFlag = 1;
  cursorMarker_.Restore(Image1->Canvas(), scene_.cursorSize);
  switch (scene_.actionType) {
    case Tool::kLine:
      gesture_.pendingLine.x1 = Trunc(p.x);
      gesture_.pendingLine.y1 = Trunc(p.y);
      break;
    case Tool::kDrag:
      gesture_.dragStartY = Y;
      gesture_.dragStartX = X;
      break;
    default:
      break;
  }
  cursorMarker_.Discard();
}

void MainWindow::OnMouseMove(Qt::KeyboardModifiers, int X, int Y) {
  double hr = 0;
  double wr = 0;
  GetRatios(hr, wr);
  cursorMarker_.Draw(Trunc(X * wr), Trunc(Y * hr), scene_.cursorSize, scene_.actionType,
                     scene_.cursorColor, Image1->Canvas());
  ShowPointerStatus(QPoint(X, Y));
}

void MainWindow::PictureMouseUp(Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y) {
  const ScenePoint p = ScenePointAt(*this, X, Y);
  if (gesture_.mouseDownFlag == 1) {
    switch (scene_.actionType) {
      case Tool::kLine:
        gesture_.pendingLine.x2 = Trunc(p.x);
        gesture_.pendingLine.y2 = Trunc(p.y);
        // Twice the marker size, wrapped to 32 bits: the settings field takes any int, and a
        // size beyond 2^30 gives the wrapped width that an int32 product has, not undefined
        // behaviour.
        gesture_.pendingLine.width =
            static_cast<int>(2u * static_cast<std::uint32_t>(scene_.cursorSize));
        gesture_.pendingLine.color = scene_.cursorColor;
        gesture_.pendingLine.settlement1 = kNotSet;
        gesture_.pendingLine.settlement2 = kNotSet;
        scene_.AddLine(gesture_.pendingLine);
        AddLineRow(StringGrid2, gesture_.pendingLine);
        TakePointSettlements();
        break;
      case Tool::kPoint:
        gesture_.pendingCircle.x = Trunc(p.x);
        gesture_.pendingCircle.y = Trunc(p.y);
        gesture_.pendingCircle.radius = scene_.cursorSize;
        gesture_.pendingCircle.color = scene_.cursorColor;
        gesture_.pendingCircle.value = kNotSet;
        scene_.AddCircle(gesture_.pendingCircle);
        AddCircleRow(StringGrid1, gesture_.pendingCircle);
        TakePointSettlements();
        break;
      case Tool::kDrag:
        scene_.offsetY = Moved(scene_.offsetY, gesture_.dragStartY, Y);
        scene_.offsetX = Moved(scene_.offsetX, gesture_.dragStartX, X);
        break;
      case Tool::kLabel:
        ShowModal(program_.labelTextWindow);
        gesture_.pendingLabel.x = Trunc(p.x);
        gesture_.pendingLabel.y = Trunc(p.y - scene_.cursorSize);
        gesture_.pendingLabel.text = QStringToCp1251(program_.labelTextWindow->Edit1->text());
        gesture_.pendingLabel.size = font().pointSize();
        gesture_.pendingLabel.color = scene_.cursorColor;
        scene_.AddLabel(gesture_.pendingLabel);
        AddLabelRow(StringGrid3, gesture_.pendingLabel);
        break;
      case Tool::kSelect: {
        // The figure under the mouse is selected in its table, without the table's own
        // cell-selection handling, and the table takes the keyboard.
        int index = 0;
        int kind = 0;
        if (scene_.HitTest(Trunc(p.x), Trunc(p.y), index, kind) == 1) {
          if (kind == HitKind::kLine) {
            StringGrid2->setSelection(0, index + 1, 2, index + 1, 2, index + 1);
            StringGrid2->ScrollToRow(index + 1);
            StringGrid2->setFocus();
          } else if (kind == HitKind::kCircle) {
            StringGrid1->setSelection(0, index + 1, 1, index + 1, 1, index + 1);
            StringGrid1->ScrollToRow(index + 1);
            StringGrid1->setFocus();
            if (HistoryWindow != nullptr && HistoryWindow->isVisible()) {
              HistoryWindow->SelectPoint(index);
            }
          }
        }
        break;
      }
      default:
        break;
    }
  }
  gesture_.mouseDownFlag = 0;
  Redraw();
}

namespace {

// A new last row; the header row is fixed from the first data row on. Returns the new row.
int AppendRow(StringGrid* grid) {
  grid->setRowCount(grid->RowCount() + 1);
  grid->setFixedRows(1);
  return grid->RowCount() - 1;
}

}  // namespace

void MainWindow::AddLineRow(StringGrid* grid, const TLine& line) {
  const int r = AppendRow(grid);
  grid->setCells(LineCol::kWidth, r, IntToQText(line.width));
  grid->setCells(LineCol::kColour, r, IntToQText(line.color));
  if (line.settlement1 != kNotSet && line.settlement2 != kNotSet) {
    grid->setCells(LineCol::kSettlement1, r, RealToQText(line.settlement1));
    grid->setCells(LineCol::kSettlement2, r, RealToQText(line.settlement2));
  }
}

void MainWindow::AddCircleRow(StringGrid* grid, const TCircle& circle) {
  const int r = AppendRow(grid);
  grid->setCells(CircleCol::kNumber, r, IntToQText(r));
  grid->setCells(CircleCol::kRadius, r, IntToQText(circle.radius));
  grid->setCells(CircleCol::kColour, r, IntToQText(circle.color));
  if (circle.value != kNotSet) grid->setCells(CircleCol::kValue, r, RealToQText(circle.value));
}

void MainWindow::AddLabelRow(StringGrid* grid, const TOurLabel& label) {
  const int r = AppendRow(grid);
  grid->setCells(LabelCol::kSize, r, IntToQText(label.size));
  grid->setCells(LabelCol::kColour, r, IntToQText(label.color));
}

void MainWindow::ClearTable(StringGrid* grid) {
  // Emptied before the rows go, so that no row that grows back shows old text.
  for (int r = 1; r < grid->RowCount(); ++r) {
    for (int c = 0; c < grid->ColCount(); ++c) grid->setCells(c, r, QString());
  }
  grid->setRowCount(1);
}

void MainWindow::ClearTables() {
  ClearTable(StringGrid1);
  ClearTable(StringGrid2);
  ClearTable(StringGrid3);
}

void MainWindow::AddLineRow(const TLine& line) { AddLineRow(StringGrid2, line); }

void MainWindow::AddCircleRow(const TCircle& circle) { AddCircleRow(StringGrid1, circle); }

void MainWindow::AddLabelRow(const TOurLabel& label) { AddLabelRow(StringGrid3, label); }

void MainWindow::SelectTool(int itemIndex) {
  RadioGroup1->setItemIndex(itemIndex);
  RadioGroup1Click();
}

void MainWindow::ShowSettings(const SettingsTexts& texts) {
  program_.settingsWindow->Edit1->setText(texts.cursorSize);
  program_.settingsWindow->Edit2->setText(texts.cursorColor);
  Edit3->setText(texts.maxSettlement);
  Edit4->setText(texts.maxSettlementDiff);
  program_.settingsWindow->Edit5->setText(texts.unitLength);
}

void MainWindow::ReevaluateCircles() { Edit3Change(); }
