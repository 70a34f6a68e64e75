#pragma once
// The one program of a window test or window benchmark: made once, shared by its cases, and
// deleted by StopProgram while the application object still exists. A test that never stops it
// leaves it to the end of the process, which must not delete windows after the application.

#include "ui/Program.h"

inline Program*& ProgramUnderTest() {
  static Program* program = nullptr;
  return program;
}

inline void StopProgram() {
  delete ProgramUnderTest();
  ProgramUnderTest() = nullptr;
}

inline void MakeProgram() {
  StopProgram();
  ProgramUnderTest() = new Program;
}

inline Program& App() { return *ProgramUnderTest(); }
