// Opening a large JPEG: the open's redraws show the part of the plan that the view needs while
// the whole picture is decoded on a worker thread; the view is drawn anew once it is there.

#include <QMetaObject>

#include "platform/widgets/Application.h"
#include "platform/widgets/PictureControl.h"
#include "ui/CursorMarker.h"
#include "ui/MainWindow.h"
#include "ui/Program.h"

std::optional<BackgroundDecodeRequest> MainWindow::BackgroundDecode() {
  if (!opening_) return std::nullopt;
  // The news crosses to this window's thread; the window takes the picture before it goes
  // (its destructor), so the workers never post to a window that is gone.
  BackgroundDecodeRequest request;
  request.control = Image1->size();
  request.quickPartBytes = FirstViewQuickBytes;
  request.decoded = [this] {
    QMetaObject::invokeMethod(
        this,
        [this] {
          // A decode that an open after it replaced posts too; only the one that runs now is
          // waited for, and it posts when it ends.
          if (PictureInBackground::Running(*scene_.picture)) return;
          RunHandler([this] { FinishOpen(); });
        },
        Qt::QueuedConnection);
  };
  request.partDecoded = [this] {
    QMetaObject::invokeMethod(
        this, [this] { RunHandler([this] { ShowLatePart(); }); }, Qt::QueuedConnection);
  };
  return request;
}

void MainWindow::ShowLatePart() {
  // Once the whole picture has been drawn nothing stands in for it any more, and a part from a
  // decode that another open replaced is not this picture's (DrawLatePart asks the picture).
  if (!firstViewShown_) return;
  PictureInBackground::DrawLatePart(*scene_.picture, [this] { RedrawUnderTheMarker(); });
}

void MainWindow::FinishFirstView() {
  if (!firstViewShown_) return;
  // The whole picture, waited for: what stood in for it is drawn anew.
  static_cast<void>(scene_.picture->empty());
  RedrawUnderTheMarker();
}

void MainWindow::RedrawUnderTheMarker() {
  // The marker stays where the mouse left it, over the whole drawing, as if it had been drawn
  // there after it.
  const bool marker = cursorMarker_.HasSaved();
  const int markerX = cursorMarker_.SavedX();
  const int markerY = cursorMarker_.SavedY();
  Redraw();
  if (marker) {
    cursorMarker_.Draw(markerX, markerY, scene_.cursorSize, scene_.actionType, scene_.cursorColor,
                       Image1->Canvas());
  }
}

void MainWindow::FinishOpen() {
  const PictureInBackground::Outcome outcome = PictureInBackground::Finish(*scene_.picture);
  FinishFirstView();
  if (!openReport_) return;
  auto [name, report] = std::move(*openReport_);
  openReport_.reset();
  if (outcome.failure) report.pictureError = outcome.failure;
  ReportOpen(name, report);
}
