#pragma once
// The one program of a window test or window benchmark: made once, shared by its cases, and
// deleted by StopProgram while the application object still exists. A test that never stops it
// leaves it to the end of the process, which must not delete windows after the application.

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include "ui/Program.h"

inline Program*& ProgramUnderTest() {
  static Program* program = nullptr;
  return program;
}

// The program's settings go to a folder of the process's own, made once: a test never reads or
// changes the user's, and a choice the user made there (the points' numbers shown, say) never
// changes what a test sees. Programs made again in one process share the folder, as runs of the
// program share the user's.
inline void IsolateProgramSettings() {
  static QTemporaryDir folder;
  static const bool isolated = [] {
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
    return true;
  }();
  (void)isolated;
}

inline void StopProgram() {
  delete ProgramUnderTest();
  ProgramUnderTest() = nullptr;
}

inline void MakeProgram() {
  IsolateProgramSettings();
  StopProgram();
  // The recovery copies of a test's work go to a folder of the test run, never the user's.
  static QTemporaryDir state;
  if (!qEnvironmentVariable("XDG_STATE_HOME").startsWith(QDir::tempPath())) {
    qputenv("XDG_STATE_HOME", state.path().toUtf8());
  }
  ProgramUnderTest() = new Program;
}

inline Program& App() { return *ProgramUnderTest(); }
