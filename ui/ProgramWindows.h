#pragma once
// The program's five windows as one set: the program, its window tests and benchmarks all make
// them the same way.

// Creates Form1..Form5 in the program's order, the main window first; none is shown. Needs the
// application object. Creating the workbook window starts no office.
void CreateWindows();

// Deletes the windows in the reverse order and leaves the pointers null.
void DestroyWindows();
