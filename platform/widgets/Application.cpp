/*
 * Turns exceptions from event handlers into a modal error box. Application::notify catches those
 * from ordinary event delivery and shows the box at once, while RunHandler postpones it through a
 * zero timer.
 */
#include "platform/widgets/Application.h"

#include <QMessageBox>
#include <QTimer>
#include <stdexcept>

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ShowException(ExceptionMessage(std::current_exception()));
    return false;
  }
}

QString ExceptionMessage(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QString();
  }
}

void ShowException(const QString& message) {
  QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), message,
                  QMessageBox::Ok);
  box.setObjectName(QStringLiteral("ErrorBox"));
  box.exec();
}

void RunHandler(const std::function<void()>& handler) {
  try {
    handler();
  } catch (...) {
    const QString message = ExceptionMessage(std::current_exception());
    // The text is captured by value, because the exception and this frame are gone when the timer
    // fires.
    QTimer::singleShot(0, qApp, [message] { ShowException(message); });
  }
}
