#pragma once
// One headless office process of our own: its private profile folder, its process group, and
// the watchdog that ends that group if this program dies while the office runs.

#include <sys/types.h>
#include <QString>

class OfficeProcess {
 public:
  // Makes the private profile under profileParent and starts the office listening on the
  // pipe. Throws AutomationError when the profile or the process cannot be made.
  OfficeProcess(const QString& sofficePath, const QString& profileParent, const QString& pipeName);
  // Ends the process group if it still runs and removes the profile.
  ~OfficeProcess();
  OfficeProcess(const OfficeProcess&) = delete;
  OfficeProcess& operator=(const OfficeProcess&) = delete;

  pid_t processId() const { return pid_; }
  QString profilePath() const { return profile_; }
  // False once the started process has ended; it is reaped then.
  bool running();
  // Exit status text for messages: "код выхода 1", "сигнал 9".
  QString exitDescription() const;
  // The last lines the office wrote to its standard output and error.
  QString logTail() const;
  // Waits up to timeoutMs for the process to end by itself.
  bool waitForExit(int timeoutMs);
  // Ends whatever is left of the process group (TERM, then KILL), reaps it, stops the watchdog
  // and removes the profile. Safe to call more than once.
  void shutdown();

 private:
  void startWatchdog();
  void stopWatchdog();
  void endGroup();

  QString profile_;
  pid_t pid_ = -1;
  bool reaped_ = false;
  bool shutDown_ = false;
  int status_ = 0;
  pid_t watchdog_ = -1;
  int watchdogPipe_ = -1;
};
