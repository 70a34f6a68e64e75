#pragma once
// The workbook window: shown modally while the user edits the exchange workbook in the
// spreadsheet application's own window. The container shows the first rows and columns of the
// workbook's first sheet as last saved; "ок" (or the title-bar close) ends the editing.

#include <QDateTime>
#include <QString>
#include <QWidget>
#include <exception>
#include <functional>

#include "platform/spreadsheet/SpreadsheetAutomation.h"
#include "platform/spreadsheet/SpreadsheetExchange.h"

class QPushButton;
class QTableWidget;

class TForm5 : public QWidget, public WorkbookWindow {
  Q_OBJECT

 public:
  explicit TForm5(QWidget* parent = nullptr);

  QTableWidget* OleContainer1;
  QPushButton* Button1;

  // Opens the linked workbook in the user's spreadsheet application, in its own window, as the
  // desktop opens that kind of file. Tests replace it.
  std::function<void(const QString& workbookPath)> OpenInOwnWindow;
  // The office that reads the workbook for the container.
  OfficeSettings Office = OfficeSettings::defaults();

  // Replaces the container's link with one to the workbook file and shows its content.
  void LinkToFile(const QString& workbookPath);
  QString LinkedFile() const { return linkedFile_; }

  void FormShow();
  void OleContainer1Enter();
  void Button1Click();

  // Links the workbook, shows the window modally and returns when it is closed. A workbook
  // that cannot be linked or shown ends the showing with its AutomationError.
  void ShowLinkedWorkbookModally(const QString& workbookPath) override;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void RefreshFromFile();

  QString linkedFile_;
  // The file's state when the container last read it; an unchanged file is not read again.
  QDateTime shownModified_;
  qint64 shownSize_ = -1;
  std::exception_ptr showError_;
};

extern TForm5* Form5;
