#include "platform/widgets/NarrowBox.h"

#include <QEvent>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolTip>

namespace {

// The margin a line edit keeps between its contents rectangle and its text, on each side.
constexpr int kTextMargin = 2;

class NarrowBoxFilter final : public QObject {
 public:
  explicit NarrowBoxFilter(QLineEdit* box) : QObject(box), box_(box) {
    box->installEventFilter(this);
    // A text set from outside (an open, an undo, a calibration) while the user is elsewhere
    // puts the cursor at its end, also when the text stays the same. The start is shown once
    // the change is over and before the box is painted; a selection made in a box that is its
    // window's focus while another window is active is left as it is.
    connect(box, &QLineEdit::cursorPositionChanged, this, [this] {
      if (startQueued_) return;
      startQueued_ = true;
      QMetaObject::invokeMethod(
          this,
          [this] {
            startQueued_ = false;
            if (!box_->hasFocus() && !box_->hasSelectedText()) ShowStart();
          },
          Qt::QueuedConnection);
    });
    ShowStart();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != box_) return false;
    if (event->type() == QEvent::FocusOut &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
      // Its own context menu keeps the cursor and the selection where the user left them.
      ShowStart();
    } else if (event->type() == QEvent::ToolTip && !NarrowBoxTextFits(box_)) {
      const auto* help = static_cast<QHelpEvent*>(event);
      const QString own = box_->toolTip();
      QToolTip::showText(help->globalPos(),
                         own.isEmpty() ? box_->text() : box_->text() + QLatin1Char('\n') + own,
                         box_);
      return true;
    }
    return false;
  }

 private:
  void ShowStart() {
    if (box_->cursorPosition() != 0) box_->setCursorPosition(0);
  }

  QLineEdit* box_;
  bool startQueued_ = false;
};

}  // namespace

void MakeNarrowBox(QLineEdit* box) { new NarrowBoxFilter(box); }

bool NarrowBoxTextFits(const QLineEdit* box) {
  QStyleOptionFrame option;
  option.initFrom(box);
  option.rect = box->contentsRect();
  option.lineWidth =
      box->hasFrame() ? box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, box) : 0;
  const QRect contents = box->style()
                             ->subElementRect(QStyle::SE_LineEditContents, &option, box)
                             .marginsRemoved(box->textMargins());
  const QString shown = box->displayText();
  return box->fontMetrics().horizontalAdvance(shown) <= contents.width() - 2 * kTextMargin;
}
