#pragma once
// Spreadsheet automation over a LibreOffice Calc instance of our own.
//
// `ExcelApplication` offers the calls the exchange makes on "Excel.Application", one call per
// member, in the program's cell-by-cell order. Underneath, each application object starts a
// headless office with a private profile (the user's settings, cache and temporary folders are
// not touched), reached through a uniquely named pipe. The UNO code lives in a module loaded at
// run time, so the program starts and works where no office is installed; every failure, from
// a missing module to a call the office refuses, is an `AutomationError`.
//
// Traffic is batched: the first read of a cell fetches a whole block of the used area, and
// written cells are buffered and sent in blocks before a save (or before the sheet is
// cleared). Reads see the buffered writes.

#include <QString>
#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>

#include "platform/spreadsheet/AutomationError.h"
#include "platform/spreadsheet/WorkbookLock.h"

struct OfficeSettings {
  // The UNO module. Default: libsettlemark_uno.so beside the executable, else in the installed
  // module folder (see ProgramFile); the environment variable SETTLEMARK_UNO_MODULE overrides
  // it (meant for tests whose executables live elsewhere).
  QString modulePath;
  // The office program. Default: `soffice` on the PATH, else the Debian location.
  QString sofficePath;
  // Where the private profiles are made. Default: the temporary folder.
  QString profileParent;
  // How long the office may take to start listening.
  int startTimeoutMs = 60000;
  // How long one call into the office may take; an office that does not answer in time is
  // ended, and the call fails.
  int callTimeoutMs = 120000;
  // Raised by another thread when nobody waits for the office any longer: the office is ended
  // at once, and the call under way fails.
  std::shared_ptr<const std::atomic<bool>> stop;

  static OfficeSettings defaults();
};

class ExcelApplication {
 public:
  // The programmatic identifier must be "Excel.Application". Starts the office; throws
  // AutomationError when the module, the office or the connection fails.
  explicit ExcelApplication(const QString& progId,
                            const OfficeSettings& settings = OfficeSettings::defaults());
  // Quits if quit() was not called: unsaved changes are dropped.
  ~ExcelApplication();
  ExcelApplication(const ExcelApplication&) = delete;
  ExcelApplication& operator=(const ExcelApplication&) = delete;

  // The office of this layer never asks questions; the flag is kept for the caller.
  void setDisplayAlerts(bool alerts);
  bool displayAlerts() const;

  // "Workbooks"."Open"(path): opens the workbook for writing. A workbook that someone else has
  // open (the office would open it read-only) is refused with an AutomationError.
  void workbooksOpen(const QString& path);
  // "Workbooks"."Open"(path, updateLinks, readOnly).
  void workbooksOpen(const QString& path, bool updateLinks, bool readOnly);

  // "Sheets"(1)."Cells"."Select": selects the whole first sheet.
  void selectAllCellsOfFirstSheet();
  // "Selection"."ClearContents": empties the selected cells (values, texts and formulas).
  void clearSelectionContents();

  // "Sheets"(1)."Cells"(row, column)."Value", counted from 1. The text is stored as text.
  void setCellValue(int row, int column, const QString& text);
  // The same with a number, stored as a number: the office takes it for a value, not for a
  // text that its completion of typed entries could offer in the column. Must be finite.
  void setCellNumber(int row, int column, double value);
  // The value as text: a text as it is, a number in the program's number form, an empty cell
  // as empty text.
  QString cellValue(int row, int column);
  // The number the cell holds, exactly; none for a text or an empty cell.
  std::optional<double> cellNumber(int row, int column);

  // Rows and columns of the first sheet from A1 to the end of its used area.
  struct UsedRange {
    int rows = 0;
    int columns = 0;
  };
  UsedRange usedRange();

  // "ActiveWorkbook"."Save": sends the buffered cells and writes the workbook to its file.
  void activeWorkbookSave();
  // "Quit": closes the workbook without saving and ends the office. Never throws.
  void quit();

  // For tests: the office's process id (also its process group), its private profile, and
  // the UNO URL it listens on.
  qint64 officeProcessId() const;
  QString profilePath() const;
  QString unoUrl() const;
  // For tests: sends the buffered cells into the workbook without saving it, which leaves the
  // workbook modified in the office as a user's typing does.
  void sendCells();

 private:
  struct Impl;
  std::unique_ptr<Impl> d;
};
