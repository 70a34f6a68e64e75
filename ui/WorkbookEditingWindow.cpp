#include "ui/WorkbookEditingWindow.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QEvent>
#include <QFileInfo>
#include <QFocusEvent>
#include <QHeaderView>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>

#include "core/MessageText.h"
#include "platform/spreadsheet/EditingOffice.h"
#include "platform/spreadsheet/OfficePipe.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/FormShow.h"
#include "platform/widgets/Waiting.h"
#include "ui/DesignScale.h"

namespace {

// The container shows at most this much of the sheet: more than its area can show at once.
constexpr int kShownRows = 100;
constexpr int kShownColumns = 26;

QString ColumnName(int column) {  // 1 -> "A"
  QString name;
  for (int c = column; c > 0; c = (c - 1) / 26)
    name.prepend(QChar(QLatin1Char('A').unicode() + (c - 1) % 26));
  return name;
}

void OpenWithDesktop(const QString& workbookPath) {
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(workbookPath)))
    throw AutomationError(QStringLiteral("Не удалось запустить программу, чтобы править книгу %1.")
                              .arg(QuotedPath(workbookPath)));
}

// Where the user's office is asked to listen while it has the workbook open: a name of this
// run alone, since a fixed one could be taken first by someone else's listener.
QString EditingOfficeUrlOfThisRun() {
  return QStringLiteral("uno:pipe,name=%1;urp;StarOffice.ComponentContext")
      .arg(EditingOfficePipeName());
}

// The user's office opens the workbook in its window and listens at unoUrl (its connection and
// protocol parts make the office's --accept option); an office of the user that runs already
// takes both over from this start. Without an office to start, the desktop opens the
// workbook, and nobody can be asked about it.
void OpenInUsersOffice(const QString& soffice, const QString& unoUrl, const QString& workbookPath) {
  const QString prefix = QStringLiteral("uno:");
  if (!soffice.isEmpty() && QFileInfo(soffice).isExecutable() && unoUrl.startsWith(prefix)) {
    const QString accept =
        unoUrl.mid(prefix.size(), unoUrl.lastIndexOf(QLatin1Char(';')) + 1 - prefix.size());
    if (QProcess::startDetached(soffice, {QStringLiteral("--accept=") + accept, workbookPath}))
      return;
  }
  OpenWithDesktop(workbookPath);
}

enum class UnsavedAnswer { Save, DontSave, Cancel };

UnsavedAnswer AskAboutUnsavedWorkbook(QWidget* parent) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("Книга не сохранена"),
                  QStringLiteral("В книге есть несохранённые изменения. Сохранить их и перенести "
                                 "в таблицу?"),
                  QMessageBox::NoButton, parent);
  box.setObjectName(QStringLiteral("UnsavedWorkbookBox"));
  QPushButton* save = box.addButton(QStringLiteral("Сохранить"), QMessageBox::AcceptRole);
  QPushButton* dontSave =
      box.addButton(QStringLiteral("Не сохранять"), QMessageBox::DestructiveRole);
  QPushButton* cancel = box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
  box.setDefaultButton(save);
  box.setEscapeButton(cancel);
  box.exec();
  if (box.clickedButton() == save) return UnsavedAnswer::Save;
  if (box.clickedButton() == dontSave) return UnsavedAnswer::DontSave;
  return UnsavedAnswer::Cancel;
}

}  // namespace

WorkbookEditingWindow::WorkbookEditingWindow(QWidget* parent)
    : QWidget(parent, Qt::Dialog),
      OpenInOwnWindow([this](const QString& path) {
        OpenInUsersOffice(Office.sofficePath, EditingOfficeUrl, path);
      }),
      EditingOfficeUrl(EditingOfficeUrlOfThisRun()) {
  const DesignScale s(this);
  Named(this, "Form5");
  setWindowTitle(QStringLiteral("Form5"));
  QFont f = font();
  f.setFamily(QStringLiteral("Tahoma"));
  f.setPointSize(8);
  setFont(f);
  resize(s(552), s(285));
  move(0, 0);

  OleContainer1 = Named(new QTableWidget(this), "OleContainer1");
  OleContainer1->setGeometry(s.Rect(8, 8, 536, 241));
  OleContainer1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  OleContainer1->setFocusPolicy(Qt::StrongFocus);
  OleContainer1->installEventFilter(this);
  Button1 = Named(new QPushButton(QStringLiteral("ок"), this), "Button1");
  Button1->setGeometry(s.Rect(256, 255, 75, 25));
  setTabOrder(OleContainer1, Button1);

  connect(Button1, &QPushButton::clicked, this, [this] { RunHandler([this] { Button1Click(); }); });
}

void WorkbookEditingWindow::LinkToFile(const QString& workbookPath) {
  linkedFile_ = workbookPath;
  shownModified_ = QDateTime();
  shownSize_ = -1;
  OleContainer1->clear();
  OleContainer1->setRowCount(0);
  OleContainer1->setColumnCount(0);
  RefreshFromFile();
}

void WorkbookEditingWindow::RefreshFromFile() {
  const QFileInfo file(linkedFile_);
  if (!file.isFile())
    throw AutomationError(
        QStringLiteral("Книга %1 не найдена.").arg(QuotedPath(file.absoluteFilePath())));
  const QDateTime modified = file.lastModified();
  const qint64 size = file.size();
  if (modified == shownModified_ && size == shownSize_) return;

  auto stop = std::make_shared<std::atomic<bool>>(false);
  OfficeSettings office = Office;
  office.stop = stop;
  struct Sheet {
    int rows = 0;
    int columns = 0;
    QStringList texts;
  };
  auto sheet = std::make_shared<Sheet>();
  WaitForOffice(
      QStringLiteral("чтение книги"),
      [office, sheet, path = linkedFile_] {
        ExcelApplication excel(QStringLiteral("Excel.Application"), office);
        excel.setDisplayAlerts(false);
        excel.workbooksOpen(path, false, true);
        const ExcelApplication::UsedRange used = excel.usedRange();
        sheet->rows = std::min(used.rows, kShownRows);
        sheet->columns = std::min(used.columns, kShownColumns);
        for (int r = 1; r <= sheet->rows; ++r)
          for (int c = 1; c <= sheet->columns; ++c) sheet->texts << excel.cellValue(r, c);
        excel.quit();
      },
      [stop] { stop->store(true); });
  const int rows = sheet->rows;
  const int columns = sheet->columns;
  const QStringList& texts = sheet->texts;

  OleContainer1->clear();
  OleContainer1->setRowCount(rows);
  OleContainer1->setColumnCount(columns);
  QStringList headers;
  for (int c = 1; c <= columns; ++c) headers << ColumnName(c);
  OleContainer1->setHorizontalHeaderLabels(headers);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c)
      OleContainer1->setItem(r, c, new QTableWidgetItem(texts[r * columns + c]));
  shownModified_ = modified;
  shownSize_ = size;
}

void WorkbookEditingWindow::WaitForOffice(const QString& what, const std::function<void()>& call,
                                          const std::function<void()>& stop) {
  // The program's own office has deadlines of its own for every call.
  if (RunWhileWaiting(isVisible() ? this : parentWidget(), what, 0, call) == WaitEnd::Done) return;
  stop();
  throw AutomationError(
      QStringLiteral("Ожидание LibreOffice прервано. Таблица и фигуры остались такими, как были."));
}

template <typename Result>
std::optional<Result> WorkbookEditingWindow::AskEditingOffice(
    const QString& what, std::function<Result(EditingOffice&)> ask) {
  // A call that nobody waits for any longer runs on until the office answers or goes: it owns
  // copies of all it needs, and its answer goes nowhere.
  auto answer = std::make_shared<std::optional<Result>>();
  const WaitEnd end =
      RunWhileWaiting(isVisible() ? this : parentWidget(), what, EditingOfficeTimeoutMs,
                      [url = EditingOfficeUrl, office = Office, ask = std::move(ask), answer] {
                        EditingOffice editing(url, office);
                        *answer = ask(editing);
                      });
  if (end != WaitEnd::Done) return std::nullopt;
  return *answer;
}

void WorkbookEditingWindow::FormShow() {
  // A workbook that the office had open before is the user's, and stays open afterwards. An
  // office that does not answer cannot close it afterwards either.
  std::optional<OpenWorkbookState> state;
  if (!EditingOfficeUrl.isEmpty()) {
    try {
      state = AskEditingOffice<OpenWorkbookState>(
          QStringLiteral("открыта ли в нём книга"),
          [path = linkedFile_](EditingOffice& office) { return office.State(path); });
    } catch (const AutomationError&) {
      state = OpenWorkbookState::NotOpen;  // no office listens: this showing opens it
    }
  }
  openedHere_ = state == OpenWorkbookState::NotOpen;
  OpenInOwnWindow(linkedFile_);
}

void WorkbookEditingWindow::OleContainer1Enter() {
  if (!linkedFile_.isEmpty()) RefreshFromFile();
}

void WorkbookEditingWindow::Button1Click() { close(); }

void WorkbookEditingWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The window system shows the window again when it comes back from being minimised; the
  // workbook is opened only when the program shows the window.
  if (event->spontaneous()) return;
  try {
    FormShow();
  } catch (...) {
    // The exchange that shows this window ends with the failure; close once shown.
    showError_ = std::current_exception();
    QTimer::singleShot(0, this, [this] { close(); });
  }
}

void WorkbookEditingWindow::closeEvent(QCloseEvent* event) {
  // "ок" and the title-bar button both end the editing, and neither may drop the user's
  // typing without a word. A showing that failed just closes.
  bool mayClose = true;
  if (showError_ == nullptr && isVisible()) {
    mayClose = false;
    RunHandler([this, &mayClose] { mayClose = WorkbookMayBeRead(); });
  }
  if (!mayClose) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

bool WorkbookEditingWindow::WorkbookMayBeRead() {
  if (EditingOfficeUrl.isEmpty() || linkedFile_.isEmpty()) return true;
  // A user who stops waiting for the office ends the exchange without reading the workbook.
  const auto stopped = [this] {
    showError_ = std::make_exception_ptr(AutomationError(QStringLiteral(
        "LibreOffice не ответил, и программа перестала его ждать. Книга не прочитана: таблица и "
        "фигуры остались такими, как были.")));
    return true;
  };
  std::optional<OpenWorkbookState> state;
  try {
    state = AskEditingOffice<OpenWorkbookState>(
        QStringLiteral("есть ли в книге несохранённые изменения"),
        [path = linkedFile_](EditingOffice& office) { return office.State(path); });
  } catch (const AutomationError&) {
    return true;  // an office that cannot be asked: the file is read as it is
  }
  if (!state) return stopped();
  if (*state != OpenWorkbookState::Modified) return true;
  switch (AskAboutUnsavedWorkbook(this)) {
    case UnsavedAnswer::Save:
      if (!AskEditingOffice<bool>(QStringLiteral("сохранение книги"),
                                  [path = linkedFile_](EditingOffice& office) {
                                    office.Save(path);
                                    return true;
                                  }))
        return stopped();
      return true;
    case UnsavedAnswer::DontSave:
      return true;
    case UnsavedAnswer::Cancel:
      break;
  }
  return false;
}

void WorkbookEditingWindow::WorkbookReadBack(const QString& workbookPath) {
  // The office window of this exchange goes, and with it the lock that would send the next
  // exchange through a copy of the workbook.
  if (!openedHere_ || EditingOfficeUrl.isEmpty()) return;
  try {
    AskEditingOffice<bool>(QStringLiteral("закрытие книги"), [workbookPath](EditingOffice& office) {
      return office.CloseIfSaved(workbookPath);
    });
  } catch (const AutomationError&) {
    // The office went away meanwhile, or does not answer: the workbook is left to the user.
  }
}

bool WorkbookEditingWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == OleContainer1 && event->type() == QEvent::FocusIn) {
    // Entering the container from another control, not the window coming back to the front:
    // closing the error box of a failed refresh brings the window back, and would fail again.
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason &&
        reason != Qt::MenuBarFocusReason)
      RunHandler([this] { OleContainer1Enter(); });
  }
  return QWidget::eventFilter(watched, event);
}

void WorkbookEditingWindow::ShowLinkedWorkbookModally(const QString& workbookPath) {
  LinkToFile(workbookPath);
  showError_ = nullptr;
  ShowModal(this);
  if (showError_) {
    const std::exception_ptr error = showError_;
    showError_ = nullptr;
    std::rethrow_exception(error);
  }
}
