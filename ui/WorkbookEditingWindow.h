#pragma once
// The workbook window: shown modally while the user edits the exchange workbook in the
// spreadsheet application's own window. The container shows the first rows and columns of the
// workbook's first sheet as last saved; "ок" (or the title-bar close) ends the editing.
// objectName "Form5".

#include <QDateTime>
#include <QString>
#include <QWidget>
#include <exception>
#include <functional>
#include <optional>

#include "platform/spreadsheet/SpreadsheetAutomation.h"
#include "platform/spreadsheet/SpreadsheetExchange.h"

class EditingOffice;
class QPushButton;
class QTableWidget;

class WorkbookEditingWindow : public QWidget, public WorkbookWindow {
  Q_OBJECT

 public:
  explicit WorkbookEditingWindow(QWidget* parent = nullptr);

  QTableWidget* OleContainer1;
  QPushButton* Button1;

  // Opens the linked workbook in the user's spreadsheet application, in its own window, and
  // has that office listen at EditingOfficeUrl. Tests replace it.
  std::function<void(const QString& workbookPath)> OpenInOwnWindow;
  // Where the office that OpenInOwnWindow opens the workbook in can be asked about it: whether
  // it has unsaved changes when the editing ends, and to close it after the read-back. An
  // office that cannot be asked there leaves the workbook to the user.
  QString EditingOfficeUrl;
  // The office that reads the workbook for the container.
  OfficeSettings Office = OfficeSettings::defaults();
  // How long the office at EditingOfficeUrl is waited for at most; it is then treated as one
  // that cannot be asked.
  int EditingOfficeTimeoutMs = 20000;

  // Replaces the container's link with one to the workbook file and shows its content.
  void LinkToFile(const QString& workbookPath);
  QString LinkedFile() const { return linkedFile_; }

  void FormShow();
  void OleContainer1Enter();
  void Button1Click();

  // Links the workbook, shows the window modally and returns when it is closed. A workbook
  // that cannot be linked or shown ends the showing with its AutomationError.
  void ShowLinkedWorkbookModally(const QString& workbookPath) override;
  // Closes the workbook in the office if this showing opened it there and it has no unsaved
  // changes.
  void WorkbookReadBack(const QString& workbookPath) override;
  void WaitForOffice(const QString& what, const std::function<void()>& call,
                     const std::function<void()>& stop) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void RefreshFromFile();
  // Runs `ask` on the office at EditingOfficeUrl while the windows wait for it; none when the
  // user stopped waiting or the office did not answer in time. Passes on its AutomationError.
  template <typename Result>
  std::optional<Result> AskEditingOffice(const QString& what,
                                         std::function<Result(EditingOffice&)> ask);
  // False when the window must stay open: the user cancelled the question about unsaved
  // changes, or saving them failed.
  bool WorkbookMayBeRead();

  QString linkedFile_;
  // The file's state when the container last read it; an unchanged file is not read again.
  QDateTime shownModified_;
  qint64 shownSize_ = -1;
  std::exception_ptr showError_;
  // Whether this showing opened the workbook in the editing office: not open there before.
  bool openedHere_ = false;
};
