/*
 * Drives one workbook in a private headless office through the function table of a loaded module.
 * Connecting starts an OfficeProcess and polls until its pipe answers; from then on a CallWatch
 * thread kills the office when a call overruns or the stop flag is raised, and check() turns the
 * failure into an AutomationError. Writes are buffered in `pending` until sendCells() or a save
 * flushes them as rectangles; reads look there first, then in a cache of row blocks. The public
 * methods count rows and columns from 1, Impl from 0. Cell calls need an open workbook, and after
 * quit() they throw.
 */
#include "platform/spreadsheet/SpreadsheetAutomation.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QSysInfo>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "core/MessageText.h"
#include "core/NumberText.h"
#include "core/SystemReason.h"
#include "platform/spreadsheet/OfficePipe.h"
#include "platform/spreadsheet/OfficeProcess.h"
#include "platform/spreadsheet/ProgramFiles.h"
#include "platform/spreadsheet/UnoModule.h"
#include "platform/spreadsheet/WorkbookLock.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// The office's sheet limits; the used area beyond them is never asked for.
constexpr int kMaxRows = 1048576;
constexpr int kMaxColumns = 16384;
// A read fetches this many rows at once, up to this many columns; cells further right are read
// one by one, so that a stray value far to the right does not make every block huge.
constexpr int kReadBlockRows = 1024;
constexpr int kMaxCachedColumns = 64;
// Written rectangles are split into blocks of at most this many rows.
constexpr int kWriteBlockRows = 4096;

// A broken connection to the office must end a call with an error, not the program with
// SIGPIPE.
void IgnoreBrokenPipes() {
  // The signal disposition belongs to the whole process, so setting it once is enough however many
  // modules are loaded.
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

// The counter keeps several offices of one run apart, the process id those of several runs. The 16
// random hex digits keep the name from being predicted.
QString UniquePipeName() {
  static int counter = 0;
  return QStringLiteral("settlemark-%1-%2-%3")
      .arg(QCoreApplication::applicationPid())
      .arg(++counter)
      .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
}

// Ends the office's process group when a call into it takes longer than its deadline: a call
// to an office that hangs would otherwise block the program for good. The killed office breaks
// the connection, and the waiting call returns with a failure.
// A raised stop flag ends the office at once, whatever the deadline.
class CallWatch {
 public:
  CallWatch(pid_t group, std::shared_ptr<const std::atomic<bool>> stop)
      : group_(group), stopFlag_(std::move(stop)), thread_([this] { run(); }) {}
  ~CallWatch() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      // Set under the lock, so that run() cannot test stop_, miss the notification and then sleep
      // on while the destructor waits in join().
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  CallWatch(const CallWatch&) = delete;
  CallWatch& operator=(const CallWatch&) = delete;

  void begin(int timeoutMs) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // A remaining time of zero or less becomes 1 ms, so the call is still made and expires almost
    // at once. The notification is needed because the thread may be sleeping without a deadline.
    deadline_ = steady_clock::now() + milliseconds(std::max(1, timeoutMs));
    wake_.notify_all();
  }
  void end() {
    const std::lock_guard<std::mutex> lock(mutex_);
    // The thread is not woken: at the old time it finds no deadline and goes back to waiting.
    deadline_.reset();
  }
  bool expired() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Once true it stays true, because the office has been killed and later calls cannot succeed
    // either.
    return expired_;
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      // The flag is tested before the deadline, and expired_ keeps the group from being signalled
      // again on every pass while the flag stays raised.
      if (stopFlag_ && stopFlag_->load() && !expired_) {
        expired_ = true;
        deadline_.reset();
        ::kill(-group_, SIGKILL);
      } else if (stopFlag_ && (!deadline_ || steady_clock::now() < *deadline_)) {
        // Looks at the flag ten times a second.
        const auto next = steady_clock::now() + milliseconds(100);
        // With 30 ms left to the deadline the wait is 30 ms, with two seconds left it is 100 ms.
        wake_.wait_until(lock, deadline_ ? std::min(next, *deadline_) : next);
      } else if (!deadline_) {
        // Without a flag or a deadline there is nothing to poll; begin() or the destructor ends
        // this wait.
        wake_.wait(lock);
      } else if (steady_clock::now() >= *deadline_) {
        // The lock is held from the test to the kill, so end() cannot withdraw the deadline in
        // between.
        expired_ = true;
        deadline_.reset();
        ::kill(-group_, SIGKILL);
      } else {
        wake_.wait_until(lock, *deadline_);
      }
    }
  }

  const pid_t group_;
  const std::shared_ptr<const std::atomic<bool>> stopFlag_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<steady_clock::time_point> deadline_;
  bool expired_ = false;
  bool stop_ = false;
  std::thread thread_;  // last: starts once the members above exist
};

}  // namespace

QString UnoStatusText(const SmUnoStatus& status) {
  // The length is bounded by the array, so a message that fills it without a terminating zero is
  // not read past its end.
  return QString::fromUtf8(status.message,
                           static_cast<int>(qstrnlen(status.message, sizeof status.message)));
}

AutomationError OfficeCallError(const SmUnoStatus& status, const QString& action) {
  // `action` must be a verb phrase that completes both sentences, such as "сохранить книгу"; the
  // module's own message goes along as the detail.
  if (status.connectionLost != 0) {
    return AutomationError(
        QStringLiteral("LibreOffice перестал отвечать или закрылся во время обмена: не удалось %1.")
            .arg(action),
        UnoStatusText(status));
  }
  return AutomationError(QStringLiteral("LibreOffice не смог %1.").arg(action),
                         UnoStatusText(status));
}

// The module stays loaded for the life of the process: the UNO runtime it pulls in keeps
// threads and global state and cannot be unloaded safely. The libraries are never deleted.
const SmUnoInterface* LoadUnoModule(const QString& path) {
  IgnoreBrokenPipes();
  struct Loaded {
    QLibrary* library;
    const SmUnoInterface* uno;
  };
  static std::mutex mutex;
  // Allocated and not freed, so no destructor runs at exit while threads of the runtime may still
  // be using the libraries.
  static auto* loaded = new std::map<QString, Loaded>;
  const std::lock_guard<std::mutex> lock(mutex);
  if (path.isEmpty()) throw AutomationError(QStringLiteral("Не задан модуль связи с LibreOffice."));
  // The absolute path is the key, so a relative and an absolute spelling of one file share an
  // entry.
  const QString file = QFileInfo(path).absoluteFilePath();
  if (const auto it = loaded->find(file); it != loaded->end()) return it->second.uno;
  if (!QFileInfo::exists(file))
    throw AutomationError(
        QStringLiteral("Не найден модуль связи с LibreOffice %1.").arg(QuotedPath(file)));
  auto library = std::make_unique<QLibrary>(file);
  if (!library->load())
    throw AutomationError(QStringLiteral("Модуль связи с LibreOffice %1 не загружается. "
                                         "Установлен ли LibreOffice?")
                              .arg(QuotedPath(file)),
                          library->errorString());
  const auto entry = reinterpret_cast<SmUnoEntryFunction>(library->resolve(SETTLEMARK_UNO_ENTRY));
  const SmUnoInterface* uno = entry != nullptr ? entry() : nullptr;
  // The version is compared before any function of the table is used, since a table of another
  // version may be laid out differently.
  if (uno == nullptr || uno->version != kSmUnoInterfaceVersion)
    throw AutomationError(
        QStringLiteral("Модуль связи с LibreOffice %1 не подходит к этой версии программы.")
            .arg(QuotedPath(file)));
  // Ownership leaves the unique_ptr only here, once the module has been accepted; a failure above
  // frees the QLibrary object and records nothing, so a later call tries again.
  loaded->emplace(file, Loaded{library.release(), uno});
  return uno;
}

OfficeSettings OfficeSettings::defaults() {
  OfficeSettings settings;
  // The environment variable wins over the module that lies beside the program or in its
  // installation.
  const QString module = qEnvironmentVariable("SETTLEMARK_UNO_MODULE");
  settings.modulePath =
      !module.isEmpty() ? module : ProgramModuleFile(QStringLiteral("libsettlemark_uno.so"));
  settings.sofficePath = QStandardPaths::findExecutable(QStringLiteral("soffice"));
  if (settings.sofficePath.isEmpty())
    settings.sofficePath = QStringLiteral("/usr/lib/libreoffice/program/soffice");
  settings.profileParent = QDir::tempPath();
  return settings;
}

// One cell as the sheet holds it: a number, or a text (empty: an empty cell).
struct SheetCell {
  QString text;
  std::optional<double> number;

  // A zero is a number and so not empty; an empty text without a number is.
  bool empty() const { return !number && text.isEmpty(); }
  // A number in the program's number form.
  QString shown() const { return number ? RealToQText(*number) : text; }
};

struct ExcelApplication::Impl {
  const SmUnoInterface* uno = nullptr;
  std::unique_ptr<OfficeProcess> process;
  std::unique_ptr<CallWatch> watch;
  int callTimeoutMs = 120000;
  std::shared_ptr<const std::atomic<bool>> stop;
  SmUnoOffice* office = nullptr;
  SmUnoDocument* document = nullptr;
  bool displayAlerts = true;
  bool ended = false;
  bool wholeSheetSelected = false;
  bool openedReadOnly = false;
  QString workbookPath;
  QString url;

  // What is known of the first sheet: its used area, the blocks read so far, and the writes
  // not yet sent. Rows and columns counted from 0.
  int usedRows = 0;
  int usedColumns = 0;
  // The row width of the cached blocks, on which the index arithmetic in read() depends; it may
  // change only together with clearing them.
  int cachedColumns = 0;
  // Keyed by block number, the row divided by kReadBlockRows.
  std::map<int, std::vector<SheetCell>> blocks;
  // Ordered by row and then by column; flush() relies on this order to find its runs in one pass.
  std::map<std::pair<int, int>, SheetCell> pending;

  // After quit() this finds the document and office pointers null and the process already shut
  // down, so it does nothing more.
  ~Impl() { shutdown(true); }

  // Runs one call into the office under the call deadline.
  template <typename Call>
  auto watched(int timeoutMs, Call&& call) {
    // A guard, so that the deadline is withdrawn also when the call throws. Before the watch
    // exists and after it is reset, calls run without a deadline.
    struct End {
      CallWatch* watch;
      ~End() {
        if (watch != nullptr) watch->end();
      }
    } end{watch.get()};
    if (watch) watch->begin(timeoutMs);
    return call();
  }

  // `action` says what the call was to do, as in "не удалось сохранить книгу".
  void check(int32_t result, const SmUnoStatus& status, const QString& action) const {
    if (result == kSmUnoOk) return;
    // Tested before expired(), because a raised flag sets that as well, and the user would
    // otherwise read about a timeout that did not happen.
    if (stopped())
      throw AutomationError(
          QStringLiteral("Программа перестала ждать LibreOffice и закрыла его: не удалось %1.")
              .arg(action));
    // The limit is shown in seconds with three significant digits: 120000 ms appears as 120.
    if (watch && watch->expired())
      throw AutomationError(
          QStringLiteral("LibreOffice не ответил за %1 с, и программа закрыла его: не удалось %2.")
              .arg(QString::number(callTimeoutMs / 1000.0, 'g', 3), action),
          UnoStatusText(status));
    // The program's own office that has ended broke the connection, whatever the bridge said.
    if (process && !process->running()) {
      // The status is const, so a copy is marked as lost, which makes OfficeCallError choose the
      // message about an office that closed.
      SmUnoStatus lost = status;
      lost.connectionLost = 1;
      throw OfficeCallError(lost, action);
    }
    throw OfficeCallError(status, action);
  }

  bool stopped() const { return stop && stop->load(); }

  // The calls are named as the automation names them, as the detail of a misuse.
  void requireRunning(const char* call) const {
    if (ended)
      throw AutomationError(QStringLiteral("LibreOffice уже закрыт."), QString::fromUtf8(call));
  }

  void requireWorkbook(const char* call) const {
    requireRunning(call);
    if (document == nullptr)
      throw AutomationError(QStringLiteral("В LibreOffice не открыта книга."),
                            QString::fromUtf8(call));
  }

  static void requireCell(const char* call, int row, int column) {
    // Both ends of the ranges are valid cells: rows 1 to 1048576, columns 1 to 16384.
    if (row < 1 || row > kMaxRows || column < 1 || column > kMaxColumns)
      throw AutomationError(
          QStringLiteral("Ячейка (строка %1, столбец %2) вне листа.").arg(row).arg(column),
          QString::fromUtf8(call));
  }

  void connect(const OfficeSettings& settings) {
    SmUnoStatus status{};
    // No process and no watch exist yet, so check() can report nothing but the module's own status
    // here.
    check(uno->createOffice(&office, &status), status,
          QStringLiteral("подготовить связь с LibreOffice"));
    const QString pipe = UniquePipeName();
    process = std::make_unique<OfficeProcess>(settings.sofficePath, settings.profileParent, pipe);
    callTimeoutMs = settings.callTimeoutMs;
    stop = settings.stop;
    // Needs the process id as the group to kill, so it is made after the process and before the
    // first connection attempt.
    watch = std::make_unique<CallWatch>(process->processId(), settings.stop);
    url = QStringLiteral("uno:pipe,name=%1;urp;StarOffice.ComponentContext").arg(pipe);
    const auto deadline = steady_clock::now() + milliseconds(std::max(0, settings.startTimeoutMs));
    const QString timedOut = QStringLiteral("LibreOffice не запустился за %1 с.")
                                 .arg(QString::number(settings.startTimeoutMs / 1000.0, 'g', 3));
    for (;;) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now());
      // The office's pipe is asked for only once it is there and this user's.
      const PipeOwner owner = OwnerOfPipe(pipe);
      // Thrown before any connection attempt, so nothing is sent to a pipe that belongs to someone
      // else.
      if (owner == PipeOwner::Someone) throw AutomationError(ForeignPipeMessage(pipe));
      const int32_t result =
          owner == PipeOwner::Missing
              ? int32_t{kSmUnoNotYet}
              : watched(static_cast<int>(left.count()), [&] {
                  return uno->connect(office, reinterpret_cast<const char16_t*>(url.utf16()),
                                      static_cast<int32_t>(url.size()), &status);
                });
      if (result == kSmUnoOk) return;
      if (stopped())
        throw AutomationError(QStringLiteral("Ожидание запуска LibreOffice прервано."));
      // A killed office also makes connect() fail; testing this first gives the message about the
      // start time instead of a lost connection.
      if (watch->expired()) throw AutomationError(timedOut);
      if (result != kSmUnoNotYet)
        check(result, status, QStringLiteral("подключиться к LibreOffice"));
      // An office that has already ended will not open its pipe, so the rest of the start time is
      // not waited out. The tail of its log becomes the detail.
      if (!process->running()) {
        const QString log = process->logTail();
        throw AutomationError(QStringLiteral("LibreOffice закрылся, не успев запуститься (%1).")
                                  .arg(process->exitDescription()),
                              log);
      }
      // Stands after the attempt, so at least one is made even with a start timeout of 0.
      if (steady_clock::now() >= deadline) throw AutomationError(timedOut);
      std::this_thread::sleep_for(milliseconds(50));
    }
  }

  // Closes the workbook unsaved and ends the office: politely, then by its process group.
  void shutdown(bool polite) {
    // The document goes before the office it belongs to, and both pointers are cleared so that a
    // second shutdown skips them. After a failed LoadUnoModule both are null, and uno is not used.
    if (document != nullptr) {
      watched(callTimeoutMs, [&] { uno->closeDocument(document); });
      document = nullptr;
    }
    if (office != nullptr) {
      if (polite && process && process->running()) {
        // The result is not looked at: an office that refuses to terminate is ended below with its
        // process group.
        SmUnoStatus status{};
        watched(callTimeoutMs, [&] { return uno->terminate(office, &status); });
      }
      watched(callTimeoutMs, [&] { uno->releaseOffice(office); });
      office = nullptr;
    }
    // Stopped after the last call into the module and before the process is reaped; afterwards its
    // number could belong to another group, which a late kill would hit.
    watch.reset();
    if (process) {
      // Gives the office up to ten seconds to leave by itself before its group is signalled. After
      // a failed start this wait is skipped.
      if (polite) process->waitForExit(10000);
      process->shutdown();
    }
    pending.clear();
    blocks.clear();
    ended = true;
  }

  void readUsedArea() {
    SmUnoStatus status{};
    int32_t rows = 0;
    int32_t columns = 0;
    check(watched(callTimeoutMs, [&] { return uno->usedArea(document, &rows, &columns, &status); }),
          status, QStringLiteral("узнать размер заполненной части листа"));
    // The reported size is limited to the sheet, so the sizes computed from it for blocks stay in
    // range.
    usedRows = std::clamp<int>(rows, 0, kMaxRows);
    usedColumns = std::clamp<int>(columns, 0, kMaxColumns);
    // A sheet 200 columns wide is cached in its first 64; the rest is read cell by cell.
    cachedColumns = std::min(usedColumns, kMaxCachedColumns);
    // Old blocks may have another row width and stale values.
    blocks.clear();
  }

  struct BlockTarget {
    std::vector<SheetCell>* cells;
    int firstRow;
    int firstColumn;
    int rows;
    int columns;
  };

  static void storeCell(void* context, int32_t row, int32_t column, int32_t kind,
                        const char16_t* text, int32_t length, double number) {
    auto* target = static_cast<BlockTarget*>(context);
    // The module reports positions in the sheet; subtracting the block's corner gives the position
    // in the vector.
    const int r = row - target->firstRow;
    const int c = column - target->firstColumn;
    // A cell outside the requested block is dropped, as its index would fall in another row or
    // outside the vector.
    if (r < 0 || r >= target->rows || c < 0 || c >= target->columns) return;
    // Row by row: in a block from row 1024, column 0 and 10 columns wide, the cell at row 1025,
    // column 3 has index 13.
    SheetCell& cell = (*target->cells)[static_cast<size_t>(r) * target->columns + c];
    if (kind == kSmUnoText && text != nullptr && length > 0)
      cell = {QString(reinterpret_cast<const QChar*>(text), length), std::nullopt};
    else if (kind == kSmUnoNumber)
      cell = {QString(), number};
    else
      cell = {};
  }

  std::vector<SheetCell> readBlock(int row, int column, int rows, int columns) {
    // Starts with empty cells, so those for which the callback is not called read as empty.
    std::vector<SheetCell> cells(static_cast<size_t>(rows) * columns);
    BlockTarget target{&cells, row, column, rows, columns};
    SmUnoStatus status{};
    check(watched(callTimeoutMs,
                  [&] {
                    return uno->readBlock(document, row, column, rows, columns, &Impl::storeCell,
                                          &target, &status);
                  }),
          status, QStringLiteral("прочитать ячейки книги"));
    return cells;
  }

  SheetCell read(int row, int column) {
    // Buffered writes come first, so a caller reads back what it has just set, including a cell
    // set to an empty text.
    if (const auto it = pending.find({row, column}); it != pending.end()) return it->second;
    // Outside the used area the answer is known to be empty without a call into the office.
    if (row >= usedRows || column >= usedColumns) return {};
    if (column >= cachedColumns) return readBlock(row, column, 1, 1).front();
    // With 2600 used rows, row 2500 falls in block 2, which starts at row 2048 and holds the
    // remaining 552 rows.
    const int index = row / kReadBlockRows;
    auto it = blocks.find(index);
    if (it == blocks.end()) {
      const int first = index * kReadBlockRows;
      const int rows = std::min(kReadBlockRows, usedRows - first);
      it = blocks.emplace(index, readBlock(first, 0, rows, cachedColumns)).first;
    }
    // Row 2500 is row 452 of its block, so the index is 452 * cachedColumns + column.
    return it->second[static_cast<size_t>(row - index * kReadBlockRows) * cachedColumns + column];
  }

  void writeRectangle(int row, int column, int rows, int columns) {
    std::vector<SmUnoCell> cells;
    cells.reserve(static_cast<size_t>(rows) * columns);
    for (int r = row; r < row + rows; ++r)
      for (int c = column; c < column + columns; ++c) {
        // at() requires each cell of the rectangle to be buffered, which holds for the spans
        // flush() forms. A text is passed as a pointer into this map, so `pending` must stay
        // unchanged until writeBlock returns.
        const SheetCell& cell = pending.at({r, c});
        if (cell.number)
          cells.push_back({kSmUnoNumber, nullptr, 0, *cell.number});
        else
          cells.push_back({kSmUnoText, reinterpret_cast<const char16_t*>(cell.text.utf16()),
                           static_cast<int32_t>(cell.text.size()), 0});
      }
    SmUnoStatus status{};
    check(watched(callTimeoutMs,
                  [&] {
                    return uno->writeBlock(document, row, column, rows, columns, cells.data(),
                                           &status);
                  }),
          status, QStringLiteral("записать ячейки в книгу"));
  }

  // Sends the buffered cells as rectangles: runs of adjacent columns in a row, stacked while
  // the rows below continue them with the same run.
  void flush() {
    if (pending.empty()) return;
    struct Open {
      int firstRow;
      int lastRow;
    };
    // Rectangles that may still grow downwards. Two of them cannot share a span, because one is
    // sent and erased before its span is opened again.
    std::map<std::pair<int, int>, Open> open;  // by first and last column
    auto send = [&](const std::pair<int, int>& span, const Open& rect) {
      writeRectangle(rect.firstRow, span.first, rect.lastRow - rect.firstRow + 1,
                     span.second - span.first + 1);
    };
    auto it = pending.begin();
    while (it != pending.end()) {
      const int row = it->first.first;
      std::vector<std::pair<int, int>> runs;
      // Splits one row into runs: buffered columns 0, 1 and 3 give (0, 1) and (3, 3).
      while (it != pending.end() && it->first.first == row) {
        const int first = it->first.second;
        int last = first;
        for (++it; it != pending.end() && it->first.first == row && it->first.second == last + 1;
             ++it)
          ++last;
        runs.emplace_back(first, last);
      }
      for (auto o = open.begin(); o != open.end();) {
        // A rectangle grows only when this row directly follows its last one, has a run with
        // exactly the same columns, and the height limit is not reached. 10000 equal rows go out
        // as 4096, 4096 and 1808.
        const bool continues = o->second.lastRow == row - 1 &&
                               std::find(runs.begin(), runs.end(), o->first) != runs.end() &&
                               o->second.lastRow - o->second.firstRow + 1 < kWriteBlockRows;
        if (continues) {
          o->second.lastRow = row;
          // The run is used up by the rectangle above it; left in the list, it would be taken for
          // the start of a new one.
          runs.erase(std::find(runs.begin(), runs.end(), o->first));
          ++o;
        } else {
          // A rectangle that stopped at the height limit leaves its run in the list, and the loop
          // below opens the next rectangle with it.
          send(o->first, o->second);
          o = open.erase(o);
        }
      }
      for (const auto& run : runs) open.emplace(run, Open{row, row});
    }
    for (const auto& [span, rect] : open) send(span, rect);
    // Reached only when all rectangles were written. If one fails, the whole buffer is kept, and
    // the next flush sends it again.
    pending.clear();
    // The writes may have enlarged the used area, and cached blocks still hold the values from
    // before.
    readUsedArea();
  }
};

ExcelApplication::ExcelApplication(const QString& progId, const OfficeSettings& settings)
    : d(std::make_unique<Impl>()) {
  if (progId != QLatin1String("Excel.Application")) {
    // No office was started, so the object is marked as ended before the exception destroys it.
    d->ended = true;
    throw AutomationError(QStringLiteral("Неизвестное имя приложения: %1.").arg(progId));
  }
  try {
    d->uno = LoadUnoModule(settings.modulePath);
    d->connect(settings);
  } catch (...) {
    // The impolite form skips the terminate call and the ten-second wait, which ~Impl would
    // otherwise go through for an office that failed to start.
    d->shutdown(false);
    throw;
  }
}

// Defined here, where Impl is a complete type, as unique_ptr needs for deleting it; ~Impl then
// ends the office.
ExcelApplication::~ExcelApplication() = default;

void ExcelApplication::setDisplayAlerts(bool alerts) {
  d->requireRunning("DisplayAlerts");
  d->displayAlerts = alerts;
}

bool ExcelApplication::displayAlerts() const { return d->displayAlerts; }

void ExcelApplication::workbooksOpen(const QString& path) { workbooksOpen(path, true, false); }

void ExcelApplication::workbooksOpen(const QString& path, bool updateLinks, bool readOnly) {
  d->requireRunning("Workbooks.Open");
  if (d->document != nullptr)
    throw AutomationError(QStringLiteral("В LibreOffice уже открыта книга."),
                          QStringLiteral("Workbooks.Open"));
  const QFileInfo workbook(path);
  if (!workbook.isFile())
    throw AutomationError(
        QStringLiteral("Книга %1 не найдена.").arg(QuotedPath(workbook.absoluteFilePath())));
  // The office would only say that it cannot tell the type of a file it may not read, or open
  // one it may not write read-only: the system's reason is the one worth showing.
  const QByteArray native = QFile::encodeName(workbook.absoluteFilePath());
  // Opened only to learn whether the system allows the access; without O_CREAT or O_TRUNC the
  // workbook is not changed.
  const int fd = ::open(native.constData(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (fd < 0) {
    // Kept before the message is built, since the calls made for it may change errno.
    const int error = errno;
    throw AutomationError(
        (readOnly ? QStringLiteral("Книгу %1 не удаётся прочитать: %2.")
                  : QStringLiteral("В книгу %1 не удаётся записать: %2."))
            .arg(QuotedPath(workbook.absoluteFilePath()),
                 SystemReason(error, readOnly ? FileAccess::Read : FileAccess::Write)));
  }
  ::close(fd);
  // Done before load(), because the office looks for the lock file when it opens a workbook for
  // writing. A read-only opening leaves the lock alone.
  if (!readOnly) {
    const QString lock = LockPathOf(workbook);
    if (QFileInfo::exists(lock) && IsStaleLockOfOurs(LockFields(lock))) QFile::remove(lock);
  }
  const QString url = QUrl::fromLocalFile(workbook.absoluteFilePath()).toString(QUrl::FullyEncoded);
  SmUnoStatus status{};
  // Starts as read-only, so a document counts as writable only when the module says so.
  int32_t documentReadOnly = 1;
  const int32_t result = d->watched(d->callTimeoutMs, [&] {
    return d->uno->load(d->office, reinterpret_cast<const char16_t*>(url.utf16()),
                        static_cast<int32_t>(url.size()), readOnly ? 1 : 0, updateLinks ? 1 : 0,
                        &d->document, &documentReadOnly, &status);
  });
  // Locked by another user the office opens the workbook read-only; locked by another office
  // of the same user it refuses to open it at all.
  if (result != kSmUnoOk && !readOnly && !d->watch->expired() &&
      QFileInfo::exists(LockPathOf(workbook)))
    throw AutomationError(InUseMessage(workbook));
  d->check(result, status,
           QStringLiteral("открыть книгу %1").arg(QuotedPath(workbook.absoluteFilePath())));
  // The document is closed and its pointer cleared, so that workbooksOpen can be called again on
  // the same office once the workbook is free.
  if (!readOnly && documentReadOnly != 0) {
    d->watched(d->callTimeoutMs, [&] { d->uno->closeDocument(d->document); });
    d->document = nullptr;
    throw AutomationError(InUseMessage(workbook));
  }
  // A selection made in an earlier workbook must not permit clearing this one.
  d->wholeSheetSelected = false;
  d->openedReadOnly = readOnly;
  d->workbookPath = workbook.absoluteFilePath();
  d->pending.clear();
  d->readUsedArea();
}

void ExcelApplication::selectAllCellsOfFirstSheet() {
  d->requireWorkbook("Sheets(1).Cells.Select");
  // Nothing is sent to the office; the flag is what clearSelectionContents() asks for.
  d->wholeSheetSelected = true;
}

void ExcelApplication::clearSelectionContents() {
  d->requireWorkbook("Selection.ClearContents");
  if (!d->wholeSheetSelected)
    throw AutomationError(QStringLiteral("Перед очисткой не выделены ячейки первого листа."),
                          QStringLiteral("Selection.ClearContents"));
  SmUnoStatus status{};
  // Sent at once, unlike the cell writes, which wait for a flush.
  d->check(
      d->watched(d->callTimeoutMs, [&] { return d->uno->clearFirstSheet(d->document, &status); }),
      status, QStringLiteral("очистить первый лист книги"));
  // Buffered cells are dropped as well, or a later flush would bring back values set before the
  // clearing. With the used area at zero, reads return empty cells without asking the office.
  d->pending.clear();
  d->blocks.clear();
  d->usedRows = 0;
  d->usedColumns = 0;
  d->cachedColumns = 0;
}

void ExcelApplication::setCellValue(int row, int column, const QString& text) {
  d->requireWorkbook("Sheets(1).Cells.Value");
  Impl::requireCell("Sheets(1).Cells", row, column);
  // A later write to the same cell replaces this one, and nothing reaches the office before a
  // flush.
  d->pending[{row - 1, column - 1}] = {text, std::nullopt};
}

void ExcelApplication::setCellNumber(int row, int column, double value) {
  d->requireWorkbook("Sheets(1).Cells.Value");
  Impl::requireCell("Sheets(1).Cells", row, column);
  // Infinities and NaN are refused here, before they enter the buffer, so the failure names the
  // cell.
  if (!std::isfinite(value))
    throw AutomationError(QStringLiteral("Sheets(1).Cells(%1, %2).Value: %3 is not a number a "
                                         "cell can hold.")
                              .arg(row)
                              .arg(column)
                              .arg(value));
  d->pending[{row - 1, column - 1}] = {QString(), value};
}

QString ExcelApplication::cellValue(int row, int column) {
  d->requireWorkbook("Sheets(1).Cells.Value");
  Impl::requireCell("Sheets(1).Cells", row, column);
  return d->read(row - 1, column - 1).shown();
}

std::optional<double> ExcelApplication::cellNumber(int row, int column) {
  d->requireWorkbook("Sheets(1).Cells.Value");
  Impl::requireCell("Sheets(1).Cells", row, column);
  // A text gives no number even when it looks like one: "5" set with setCellValue and still
  // buffered yields nullopt.
  return d->read(row - 1, column - 1).number;
}

ExcelApplication::UsedRange ExcelApplication::usedRange() {
  d->requireWorkbook("Sheets(1).UsedRange");
  // Starts from the office's size and lets buffered cells enlarge it: 10 rows by 3 columns with a
  // buffered value in row 12, column 2 gives 12 by 3.
  UsedRange used{d->usedRows, d->usedColumns};
  for (const auto& [cell, value] : d->pending) {
    // An empty text does not extend the range. Nor does it shrink it: cells emptied in the buffer
    // count until a flush asks the office again.
    if (value.empty()) continue;
    used.rows = std::max(used.rows, cell.first + 1);
    used.columns = std::max(used.columns, cell.second + 1);
  }
  return used;
}

void ExcelApplication::activeWorkbookSave() {
  d->requireWorkbook("ActiveWorkbook.Save");
  // Refused before the flush, so a workbook opened for reading is not changed in the office
  // either.
  if (d->openedReadOnly)
    throw AutomationError(QStringLiteral("Книга %1 открыта только для чтения, сохранить её нельзя.")
                              .arg(QuotedPath(d->workbookPath)));
  // Must come before store(), or the file would lack the cells that are still buffered.
  d->flush();
  SmUnoStatus status{};
  d->check(d->watched(d->callTimeoutMs, [&] { return d->uno->store(d->document, &status); }),
           status, QStringLiteral("сохранить книгу"));
}

void ExcelApplication::quit() {
  if (!d->ended) d->shutdown(true);
}

qint64 ExcelApplication::officeProcessId() const {
  // After quit() the process object is kept, so the number of the ended process is still returned;
  // -1 means that none was started.
  return d->process ? static_cast<qint64>(d->process->processId()) : -1;
}

QString ExcelApplication::profilePath() const {
  return d->process ? d->process->profilePath() : QString();
}

QString ExcelApplication::unoUrl() const { return d->url; }

void ExcelApplication::sendCells() {
  d->requireWorkbook("Sheets(1).Cells.Value");
  // Brings the office's document up to date without saving the file.
  d->flush();
}

#if defined(__SANITIZE_ADDRESS__)
// LeakSanitizer's built-in suppressions: the office's UNO runtime, loaded with the module,
// keeps its per-thread pool entries and bridge buffers until the process ends. Those are not
// leaks of this program, and every program that uses this layer links this file.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  // One pattern per line, matched against the names in a leak's call stack.
  return "leak:libuno_cppu.so\n"
         "leak:libuno_sal.so\n"
         "leak:libuno_salhelpergcc3.so\n"
         "leak:libuno_cppuhelpergcc3.so\n"
         "leak:libbinaryurplo.so\n";
}
#endif
