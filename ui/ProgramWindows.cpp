/*
 * Makes and deletes the five windows behind Form1 to Form5, giving the main window's undo history
 * Form4 once that exists.
 */
#include "ui/ProgramWindows.h"

#include "ui/UndoHistory.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "ui/Unit4.h"
#include "ui/Unit5.h"

void CreateWindows() {
  Form1 = new TForm1;
  Form2 = new TForm2;
  Form3 = new TForm3;
  Form4 = new TForm4;
  Form1->History().AttachSettingsWindow(*Form4);
  Form5 = new TForm5;
}

void DestroyWindows() {
  delete Form5;
  delete Form4;
  delete Form3;
  delete Form2;
  delete Form1;
  // With null pointers, a repeated call deletes nothing.
  Form1 = nullptr;
  Form2 = nullptr;
  Form3 = nullptr;
  Form4 = nullptr;
  Form5 = nullptr;
}
