#pragma once
// The one program of a window test or window benchmark: made once, shared by its cases, and
// deleted at the end.

#include <memory>

#include "ui/Program.h"

inline std::unique_ptr<Program>& ProgramUnderTest() {
  static std::unique_ptr<Program> program;
  return program;
}

inline void MakeProgram() { ProgramUnderTest() = std::make_unique<Program>(); }
inline void StopProgram() { ProgramUnderTest().reset(); }
inline Program& App() { return *ProgramUnderTest(); }
