#pragma once
// A table's trip through the exchange workbook: written into its first sheet, edited by the
// user in the spreadsheet application while the workbook window is shown, and read back.

#include <QString>
#include <functional>

#include "core/TableAccess.h"
#include "platform/spreadsheet/SpreadsheetAutomation.h"

// The window in which the user edits the linked workbook: links it to the file and shows
// itself modally, returning when the user has closed it. Failures are AutomationErrors.
class WorkbookWindow {
 public:
  virtual ~WorkbookWindow() = default;
  virtual void ShowLinkedWorkbookModally(const QString& workbookPath) = 0;
  // Called once the workbook has been read back after a showing, whether the reading worked
  // or not: the window lets go of the workbook. Never throws.
  virtual void WorkbookReadBack(const QString& workbookPath) { (void)workbookPath; }
  // Runs `call`, which talks to an office and touches nothing but what it owns, and returns
  // when it has ended, passing on its AutomationError. A window waits without holding its
  // user: it keeps drawing, says that it waits for `what`, and lets the user stop waiting,
  // which runs `stop` (it ends the call's office) and throws an AutomationError. Run in place
  // here.
  virtual void WaitForOffice(const QString& what, const std::function<void()>& call,
                             const std::function<void()>& stop) {
    (void)what;
    (void)stop;
    call();
  }
};

// The exchange workbook "1.xls": beside the executable in a build folder; for an installed
// program the user's own copy of it (see UserExchangeWorkbook).
QString ExchangeWorkbookPath();

// The workbook an exchange through `workbookPath` uses: the workbook itself, or, while an
// office of this user has it open, a copy of it beside it. Stale locks of this user's offices
// are removed on the way.
QString WorkbookForExchange(const QString& workbookPath);

// Writes rows 1.. of the table, `columns` columns each, into the first sheet of the workbook,
// lets the user edit it in the window, then replaces the table's rows with the sheet's rows up
// to the first one whose first cell is empty. A cell whose text is a number goes into the sheet
// as a number, any other as text; a number read back where the text written stood for exactly
// that number comes back as that text, so an untouched cell keeps its text. Any failure is an
// AutomationError and ends the exchange where it happened with the table untouched: the rows are
// put into the table only once the whole sheet has been read. `readBack`, when given, runs once the
// rows are in the table; only then is the window told that the reading is over (WorkbookReadBack,
// which may close the office's own window): what the caller does with the rows (taking them into
// the figures, redrawing) is done while the user still looks at the office, and the program is
// waiting, free to repaint, when the office's window leaves it. The window waits for every call
// to the office. The workbook is the one WorkbookForExchange chooses.
void EditTableInSpreadsheet(TableAccess& table, int columns, const QString& workbookPath,
                            WorkbookWindow& window,
                            const OfficeSettings& settings = OfficeSettings::defaults(),
                            const std::function<void()>& readBack = {});
