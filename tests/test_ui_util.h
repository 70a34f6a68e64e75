#pragma once
// Helpers of the window tests: the program's windows, a clean scene, and answers to modal
// windows given from a timer while the code under test waits in its nested loop.

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "core/NumberText.h"
#include "core/Scene.h"
#include "core/Tools.h"
#include "platform/widgets/PictureControl.h"
#include "platform/widgets/StringGrid.h"
#include "tests/program_under_test.h"
#include "ui/CursorMarker.h"
#include "ui/FirstLineLengthWindow.h"
#include "ui/LabelTextWindow.h"
#include "ui/MainWindow.h"
#include "ui/SettingsWindow.h"

// What the control shows now, as a user would see it.
inline QImage Grabbed(QWidget* w) {
  // A drawing that went on in the background shows once it has ended.
  if (auto* c = qobject_cast<PictureControl*>(w)) c->FinishDrawing();
  return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The surface alone stretched over the control as the control stretches it (nearest pixel).
inline QImage StretchedSurface(PictureControl* c) {
  QImage out(c->size(), QImage::Format_RGB32);
  out.fill(Qt::black);
  QPainter p(&out);
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  p.drawImage(out.rect(), c->Surface());
  return out;
}

// `surface` reduced to `size` by the plain definition: each pixel the rounded mean, channel by
// channel, of the surface pixels from floor(c * W / w) to floor((c + 1) * W / w) across (at
// least one) and likewise down.
inline QImage BoxAveraged(const QImage& surface, QSize size) {
  const QImage s = surface.convertToFormat(QImage::Format_RGB32);
  QImage out(size, QImage::Format_RGB32);
  const auto span = [](int i, int total, int n) {
    const int from = static_cast<int>(qint64{i} * total / n);
    return std::pair<int, int>(from,
                               std::max(static_cast<int>((qint64{i} + 1) * total / n), from + 1));
  };
  for (int r = 0; r < size.height(); ++r) {
    const auto [y0, y1] = span(r, s.height(), size.height());
    for (int c = 0; c < size.width(); ++c) {
      const auto [x0, x1] = span(c, s.width(), size.width());
      qint64 red = 0, green = 0, blue = 0;
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
          const QRgb p = s.pixel(x, y);
          red += qRed(p);
          green += qGreen(p);
          blue += qBlue(p);
        }
      }
      const qint64 n = qint64{x1 - x0} * (y1 - y0);
      out.setPixel(c, r,
                   qRgb(static_cast<int>((red + n / 2) / n), static_cast<int>((green + n / 2) / n),
                        static_cast<int>((blue + n / 2) / n)));
    }
  }
  return out;
}

// What the control should show of its surface: below half size in either direction the box
// average, else the nearest-pixel stretch.
inline QImage ShownSurface(PictureControl* c) {
  const QImage& s = c->Surface();
  const double ratio = PictureControl::kReducedRatio;
  if (c->width() < ratio * s.width() || c->height() < ratio * s.height()) {
    return BoxAveraged(s, c->size());
  }
  return StretchedSurface(c);
}

// How far two images of one size lie apart: the largest difference of one channel of one pixel,
// the mean difference of a channel over all of them, and how many pixels differ by more than
// `loose` in some channel.
struct ImageDistance {
  int most = 0;
  double mean = 0;
  int beyondLoose = 0;
};
inline ImageDistance Distance(const QImage& a, const QImage& b, int loose = 8) {
  ImageDistance d;
  if (a.size() != b.size()) return {255, 255, a.width() * a.height()};
  const QImage x = a.convertToFormat(QImage::Format_RGB32);
  const QImage y = b.convertToFormat(QImage::Format_RGB32);
  qint64 sum = 0;
  for (int r = 0; r < x.height(); ++r) {
    for (int c = 0; c < x.width(); ++c) {
      const QRgb p = x.pixel(c, r);
      const QRgb q = y.pixel(c, r);
      const int most = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                 std::abs(qBlue(p) - qBlue(q))});
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
             std::abs(qBlue(p) - qBlue(q));
      d.most = std::max(d.most, most);
      if (most > loose) ++d.beyondLoose;
    }
  }
  d.mean = x.isNull() ? 0.0 : static_cast<double>(sum) / (3.0 * x.width() * x.height());
  return d;
}

// Shown reduced, the view of a drawing is drawn at the control's size rather than averaged from
// the surface: the plan is averaged just the same, but figures are drawn antialiased, each
// screen pixel taking the share of it they cover, where the averaged surface counts the surface
// pixels their aliased outline fills. The two differ only at a figure's edges, by at most the
// share of one surface row or column in a screen pixel's span (a third of the contrast at 1:3),
// and text by its hinting at the smaller size. So: no pixel further apart than half the range
// (no figure vanishes or appears), fewer than one pixel in 200 more than 8 levels apart, and a
// mean difference below a quarter of a level.
inline bool LooksAveraged(const QImage& shown, const QImage& averaged) {
  const ImageDistance d = Distance(shown, averaged);
  if (d.most <= 128 && d.beyondLoose * 200 < shown.width() * shown.height() && d.mean < 0.25) {
    return true;
  }
  qWarning("shown against averaged: most %d, mean %f, beyond 8 levels %d", d.most, d.mean,
           d.beyondLoose);
  return false;
}

// `shown` with the pointer cross at `at`: a dark line 15 pixels across each way with a light
// pixel all round it, cut to the image.
inline QImage WithPointerCross(QImage shown, QPoint at) {
  const int arm = PictureControl::kPointerCrossArm;
  const auto put = [&](int x, int y, QRgb colour) {
    if (shown.rect().contains(x, y)) shown.setPixel(x, y, colour);
  };
  for (int d = -arm - 1; d <= arm + 1; ++d) {
    for (int side = -1; side <= 1; ++side) {
      put(at.x() + d, at.y() + side, PictureControl::kPointerCrossOutline);
      put(at.x() + side, at.y() + d, PictureControl::kPointerCrossOutline);
    }
  }
  for (int d = -arm; d <= arm; ++d) {
    put(at.x() + d, at.y(), PictureControl::kPointerCrossLine);
    put(at.x(), at.y() + d, PictureControl::kPointerCrossLine);
  }
  return shown;
}

// Answers the modal windows that come up while it lives and polls, one step per window, in
// order. A window that comes up when no step is left is recorded as an error and dismissed, so
// that a failing check never leaves the test waiting.
class ModalScript : public QObject {
 public:
  using Step = std::function<void(QWidget*)>;

  explicit ModalScript(std::vector<Step> steps = {}, QObject* parent = nullptr)
      : QObject(parent), steps_(steps.begin(), steps.end()) {
    connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
    timer_.start(10);
  }

  void Add(Step step) { steps_.push_back(std::move(step)); }
  // Leaves `w` alone while it stays up: the program may go on working, and drawing, while the
  // window that was modal when the script began is still shown.
  void SkipWhileShown(QWidget* w) { last_ = w; }
  // Stops answering: later windows are left to whoever else answers them.
  void Stop() { timer_.stop(); }
  bool Done() const { return steps_.empty(); }
  int Answered() const { return answered_; }
  QStringList& Errors() { return errors_; }

  void Expect(bool ok, const QString& what) {
    if (!ok) errors_ << what;
  }

  // Closes a window as its user would: OK for a message box, Escape's rejection for a dialog.
  static void Dismiss(QWidget* w) {
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
      if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
        QTest::mouseClick(ok, Qt::LeftButton);
        return;
      }
    }
    if (auto* dialog = qobject_cast<QDialog*>(w)) {
      dialog->reject();
    } else {
      w->close();
    }
  }

 private:
  void Poll() {
    QWidget* w = QApplication::activeModalWidget();
    if (w == nullptr) last_ = nullptr;  // a window shown again later is a new one
    if (w == nullptr || !w->isVisible()) return;
    if (w == last_) return;  // answered, still closing
    last_ = w;
    const QPointer<QWidget> guard(w);
    if (steps_.empty()) {
      errors_ << QStringLiteral("unexpected modal window '%1'").arg(w->objectName());
      Dismiss(w);
    } else {
      const Step step = steps_.front();
      steps_.pop_front();
      ++answered_;
      step(w);
    }
    // A window shown again later is a new question.
    if (guard == nullptr || !guard->isVisible()) last_ = nullptr;
  }

  std::deque<Step> steps_;
  QTimer timer_;
  QPointer<QWidget> last_;
  QStringList errors_;
  int answered_ = 0;
};

// All steps taken, nothing unexpected, and no modal window left open.
#define VERIFY_SCRIPT(script)                                          \
  do {                                                                 \
    QTRY_VERIFY((script).Done());                                      \
    QTest::qWait(20);                                                  \
    QVERIFY2((script).Errors().isEmpty(),                              \
             qPrintable((script).Errors().join(QLatin1String("; ")))); \
    QVERIFY(QApplication::activeModalWidget() == nullptr);             \
  } while (false)

// Hands the next modal window that shows up to `answer`, once, whenever that is. Returns a flag
// that turns true when it has been answered.
inline std::shared_ptr<bool> AnswerNextModal(std::function<void(QWidget*)> answer) {
  auto answered = std::make_shared<bool>(false);
  auto* script = new ModalScript({}, qApp);
  script->SkipWhileShown(QApplication::activeModalWidget());
  script->Add([script, answer, answered](QWidget* w) {
    script->Stop();
    script->deleteLater();
    *answered = true;
    answer(w);
  });
  return answered;
}

// Types `text` into an empty name field as the user would, and closes the completion list
// that typing opens (it would take Enter for itself). False when the field does not show the
// text typed.
inline bool TypeInto(QLineEdit* name, const QString& text) {
  // The field has the keyboard, as when the user types into it.
  QApplication::setActiveWindow(name->window());
  name->setFocus(Qt::OtherFocusReason);
  name->selectAll();
  QTest::keyClick(name, Qt::Key_Delete);
  QTest::keyClicks(name, text);
  if (QCompleter* c = name->completer(); c != nullptr && c->popup()->isVisible()) {
    QTest::keyClick(c->popup(), Qt::Key_Escape);
  }
  return name->text() == text;
}

// The texts of one row of `grid`.
inline QStringList Row(const StringGrid* grid, int row) {
  QStringList texts;
  for (int c = 0; c < grid->ColCount(); ++c) texts << grid->Cells(c, row);
  return texts;
}

// Right-clicks the grid at viewport point `at` (the context-menu key where the platform sends no
// menu event for the click) and chooses the item of its context menu.
inline void ChooseContextItem(StringGrid* grid, QPoint at, QAction* item) {
  QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, at);
  QMenu* menu = grid->PopupMenu();
  if (!menu->isVisible()) {
    QContextMenuEvent event(QContextMenuEvent::Keyboard, at, grid->viewport()->mapToGlobal(at));
    QApplication::sendEvent(grid->viewport(), &event);
  }
  QVERIFY(QTest::qWaitForWindowExposed(menu));
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
}

// The program's windows, made once for a test class, with the main window shown.
inline void StartProgram() {
  MakeProgram();
  App().mainWindow->show();
  QVERIFY(QTest::qWaitForWindowExposed(App().mainWindow));
}

// The scene with its defaults and no figures, the tables, limits and fields to match, the point
// tool, no gesture under way, and a surface of the control's size (ratios 1).
inline void ResetProgram() { App().Reset(); }
