#include "platform/widgets/Waiting.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <thread>

namespace {

// A call that ends within this time shows no waiting window at all.
constexpr int kQuietMs = 400;

struct CallState {
  std::atomic<bool> done{false};
  std::exception_ptr error;  // written before done
};

// Keeps the user's input from every window but the waiting one for the length of the wait:
// nothing else may be started meanwhile, and a second click on what started the wait does
// nothing. The windows stay as they are, with their focus, and keep drawing.
class InputPause final : public QObject {
 public:
  explicit InputPause(const QWidget& allowed) : allowed_(allowed) {
    qApp->installEventFilter(this);
  }
  ~InputPause() override { qApp->removeEventFilter(this); }
  InputPause(const InputPause&) = delete;
  InputPause& operator=(const InputPause&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::Wheel:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::ContextMenu:
        break;
      case QEvent::Close:
        if (!event->spontaneous()) return false;  // the program's own closing goes on
        break;
      default:
        return false;
    }
    // Window-level events go on to the widget under them, and are judged there.
    const auto* widget = qobject_cast<const QWidget*>(watched);
    return widget != nullptr && widget != &allowed_ && !allowed_.isAncestorOf(widget);
  }

 private:
  const QWidget& allowed_;
};

}  // namespace

WaitEnd RunWhileWaiting(QWidget* parent, const QString& what, int timeoutMs,
                        std::function<void()> call) {
  auto state = std::make_shared<CallState>();
  std::thread([state, call = std::move(call)] {
    try {
      call();
    } catch (...) {
      state->error = std::current_exception();
    }
    state->done.store(true);
  }).detach();

  WaitEnd end = WaitEnd::Done;
  {
    // A panel inside the window the user was in, rather than a window of its own: the windows
    // keep their activation and focus.
    QWidget* host = parent != nullptr ? parent->window() : QApplication::activeWindow();
    QFrame panel(host);
    panel.setObjectName(QStringLiteral("WaitDialog"));
    panel.setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel.setLineWidth(2);
    panel.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&panel);
    auto* label =
        new QLabel(QStringLiteral("Программа ждёт ответа LibreOffice: %1.").arg(what), &panel);
    label->setWordWrap(true);
    auto* bar = new QProgressBar(&panel);
    bar->setRange(0, 0);
    auto* stopButton = new QPushButton(QStringLiteral("Не ждать"), &panel);
    stopButton->setObjectName(QStringLiteral("StopWaitingButton"));
    layout->addWidget(label);
    layout->addWidget(bar);
    layout->addWidget(stopButton, 0, Qt::AlignRight);
    if (host != nullptr) panel.setMaximumWidth(std::max(200, host->width() - 16));
    panel.hide();
    const InputPause pause(panel);

    QEventLoop loop;
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      if (state->done.load()) {
        loop.quit();
      } else if (timeoutMs > 0 && elapsed.elapsed() >= timeoutMs) {
        end = WaitEnd::TimedOut;
        loop.quit();
      } else if (!panel.isVisible() && elapsed.elapsed() >= kQuietMs) {
        panel.adjustSize();
        if (host != nullptr) panel.move(host->rect().center() - panel.rect().center());
        panel.show();
        panel.raise();
      }
    });
    QObject::connect(stopButton, &QPushButton::clicked, &loop, [&] {
      end = WaitEnd::Stopped;
      loop.quit();
    });
    poll.start(20);
    if (!state->done.load()) loop.exec();
    if (state->done.load()) end = WaitEnd::Done;
  }
  if (end == WaitEnd::Done && state->error) std::rethrow_exception(state->error);
  return end;
}
