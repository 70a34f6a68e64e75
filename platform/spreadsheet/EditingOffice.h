#pragma once
// The office in which the user edits the exchange workbook in its own window, reached through
// the UNO URL it listens on. Unlike ExcelApplication's office it is the user's: it is never
// started or ended from here, and nothing but the one workbook is looked at, saved or closed.

#include <QString>

#include "platform/spreadsheet/SpreadsheetAutomation.h"

struct SmUnoInterface;
struct SmUnoOffice;

enum class OpenWorkbookState { NotOpen, Saved, Modified };

class EditingOffice {
 public:
  // Throws AutomationError when the module cannot be loaded or no office listens at unoUrl.
  EditingOffice(const QString& unoUrl, const OfficeSettings& settings);
  ~EditingOffice();
  EditingOffice(const EditingOffice&) = delete;
  EditingOffice& operator=(const EditingOffice&) = delete;

  // Whether the office has the workbook at `workbookPath` open, and with unsaved changes.
  OpenWorkbookState State(const QString& workbookPath);
  // Writes the open workbook back to its file in the format it was opened in.
  void Save(const QString& workbookPath);
  // Closes the workbook unless it has unsaved changes, which are the user's to keep. True
  // when the office no longer has it open.
  bool CloseIfSaved(const QString& workbookPath);

 private:
  void Connect();
  void Disconnect();
  // Runs a call on the office, again on a new connection when it fails.
  template <typename Call>
  auto Retrying(Call call) -> decltype(call());

  const SmUnoInterface* uno_ = nullptr;
  QString unoUrl_;
  SmUnoOffice* office_ = nullptr;
};

// The state of the workbook in the office at unoUrl; NotOpen when that office cannot be asked
// (none listens there, the module is missing, a call fails).
OpenWorkbookState WorkbookStateIn(const QString& unoUrl, const QString& workbookPath,
                                  const OfficeSettings& settings);
