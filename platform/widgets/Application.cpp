#include "platform/widgets/Application.h"

#include <QEvent>
#include <QMessageBox>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <new>
#include <stdexcept>

#include "core/MessageText.h"

namespace {

// When a window of the program goes (a dialog is closed, a menu or another window hidden), the
// program's other windows repaint the part it covered at once. The window system asks for that
// repaint as well, but through the event loop, and the command that showed the dialog usually
// goes on working first (reading the file just chosen, writing the one named, taking the rows
// of a sheet): until it is done, what the dialog showed would stay on the screen. The window
// beneath paints what it holds already, its picture included; nothing is drawn anew.
class RepaintBehindHiddenWindows final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Hide && watched->isWidgetType()) {
      const auto* gone = static_cast<const QWidget*>(watched);
      // Tooltips come and go with the mouse and cover next to nothing; a minimized window
      // is hidden too but stays visible.
      if (gone->isWindow() && !gone->isVisible() && gone->windowType() != Qt::ToolTip) {
        ClosePopupsOf(*gone);
        RepaintBehind(*gone);
      }
    }
    return false;
  }

 private:
  // A popup that belongs to a window that goes, such as the list of names a file dialog offers
  // while a name is typed, is a window of its own: Qt keeps it open, and it would stay on the
  // screen over whatever lies there, for good, after a dialog accepted with the list open.
  static void ClosePopupsOf(const QWidget& gone) {
    while (QWidget* popup = QApplication::activePopupWidget()) {
      // A completion list has no parent; the field it completes is its focus proxy.
      const QWidget* owner =
          popup->parentWidget() != nullptr ? popup->parentWidget() : popup->focusProxy();
      if (owner == nullptr || owner->window() != &gone) return;
      popup->close();
    }
  }

  static void RepaintBehind(const QWidget& gone) {
    const QRect covered = gone.frameGeometry();
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (window == &gone || !window->isVisible() || window->isMinimized()) continue;
      const QRect beneath =
          QRect(window->mapFromGlobal(covered.topLeft()), covered.size()) & window->rect();
      if (beneath.isEmpty()) continue;
      // A repaint of the window alone leaves out the widgets on it that paint all their pixels
      // themselves, as most do: each one beneath is marked, and one repaint paints them all.
      for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->window() != window || !w->isVisible()) continue;
        const QRect own = QRect(w->mapFrom(window, beneath.topLeft()), beneath.size()) & w->rect();
        if (!own.isEmpty()) w->update(own);
      }
      window->repaint(beneath);
    }
  }
};

}  // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
  installEventFilter(new RepaintBehindHiddenWindows(this));
}

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ShowException(std::current_exception());
    return false;
  }
}

QString ExceptionMessage(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return QStringLiteral("Не хватает памяти: действие прервано.");
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QString();
  }
}

QString ExceptionDetail(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const DetailedError& e) {
    return QString::fromStdString(e.detail());
  } catch (...) {
    return QString();
  }
}

void ShowException(const QString& message, const QString& detail) {
  QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), message,
                  QMessageBox::Ok);
  box.setObjectName(QStringLiteral("ErrorBox"));
  if (!detail.isEmpty()) box.setDetailedText(detail);
  box.exec();
}

void ShowException(const std::exception_ptr& error) {
  ShowException(ExceptionMessage(error), ExceptionDetail(error));
}

void RunHandler(const std::function<void()>& handler) {
  try {
    handler();
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    QTimer::singleShot(0, qApp, [error] { ShowException(error); });
  }
}
