#pragma once
// Waiting for something outside the program (an office) without freezing the windows: the call
// runs on a thread of its own while the windows keep drawing; after a moment a small panel
// says what is awaited and offers to stop waiting.

#include <QString>
#include <functional>

class QWidget;

enum class WaitEnd { Done, Stopped, TimedOut };

// Runs `call` on a thread of its own and waits for it up to timeoutMs (0: no limit). Meanwhile
// the windows are drawn but take no input, except the waiting panel "WaitDialog", which
// appears after a moment in the middle of the window of `parent`, says that the program waits
// for `what`, and has a button "Не ждать". Returns Done when the call ended (passing on what it
// threw), else how the waiting ended: the call then runs on until it ends by itself, so it must own
// what it uses.
WaitEnd RunWhileWaiting(QWidget* parent, const QString& what, int timeoutMs,
                        std::function<void()> call);
