/*
 * Shows windows in front, either modelessly or holding the caller in a nested event loop that an
 * event filter ends.
 */
#include "platform/widgets/FormShow.h"

#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QWidget>

namespace {

class HideWatcher : public QObject {
 public:
  explicit HideWatcher(QEventLoop* loop) : loop_(loop) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A minimized window gets a Hide event too but stays visible.
    if (event->type() == QEvent::Destroy) loop_->quit();
    if (event->type() == QEvent::Hide && !static_cast<QWidget*>(watched)->isVisible()) {
      loop_->quit();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QEventLoop* loop_;
};

}  // namespace

void ShowModal(QWidget* window) {
  if (window == nullptr || (window->isVisible() && window->isModal())) return;
  // The window may be deleted while the loop runs; it is touched afterwards only if this pointer
  // is still set.
  QPointer<QWidget> guard(window);
  const Qt::WindowModality oldModality = window->windowModality();
  const bool wasVisible = window->isVisible();
  // Qt applies a new modality only when a window is shown again. Hiding comes before the filter is
  // installed, so it cannot end the loop.
  if (wasVisible) window->hide();
  window->setWindowModality(Qt::ApplicationModal);
  QEventLoop loop;
  HideWatcher watcher(&loop);
  window->installEventFilter(&watcher);
  window->show();
  window->raise();
  window->activateWindow();
  if (window->isVisible()) loop.exec(QEventLoop::DialogExec);
  if (guard != nullptr) {
    window->removeEventFilter(&watcher);
    window->setWindowModality(oldModality);
  }
}

void Show(QWidget* window) {
  if (window == nullptr) return;
  window->show();
  window->raise();
  window->activateWindow();
}
