#pragma once
// The application object with the default error box: an exception that escapes an event
// handler is shown in a message box titled with the application's name, and the event loop
// goes on.

#include <QApplication>
#include <QString>
#include <exception>
#include <functional>

class Application : public QApplication {
  Q_OBJECT

 public:
  Application(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// The message an exception carries, as the error box shows it; empty for an exception
// of unknown type.
QString ExceptionMessage(const std::exception_ptr& error);

// What another program said about the failure (core/MessageText.h, DetailedError), which the
// error box keeps behind its details button; empty for other exceptions.
QString ExceptionDetail(const std::exception_ptr& error);

// Shows `message` in the error box at once (a modal box), with `detail`, if any, behind the
// box's details button.
void ShowException(const QString& message, const QString& detail = QString());

// Shows the message and detail of `error` in the error box at once.
void ShowException(const std::exception_ptr& error);

// Runs a handler that is called from inside a Qt signal. An exception it throws ends the
// handler there; the error box shows it as soon as control is back in the event loop, so
// that no exception unwinds through Qt's own code.
void RunHandler(const std::function<void()>& handler);
