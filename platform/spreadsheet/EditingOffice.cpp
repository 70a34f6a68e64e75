#include "platform/spreadsheet/EditingOffice.h"

#include <QFileInfo>
#include <QThread>
#include <QUrl>
#include <memory>

#include "core/MessageText.h"
#include "platform/spreadsheet/OfficePipe.h"
#include "platform/spreadsheet/UnoModule.h"

namespace {

QString FileUrl(const QString& path) {
  return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded);
}

struct DocumentDeleter {
  const SmUnoInterface* uno;
  bool close;
  void operator()(SmUnoDocument* document) const {
    if (close)
      uno->closeDocument(document);
    else
      uno->releaseDocument(document);
  }
};
using FoundDocument = std::unique_ptr<SmUnoDocument, DocumentDeleter>;

struct Found {
  FoundDocument document;
  bool modified = false;
};

QString NobodyListens() {
  return QStringLiteral("LibreOffice с книгой не отвечает: он закрыт или не ждёт подключений.");
}

Found Find(const SmUnoInterface* uno, SmUnoOffice* office, const QString& workbookPath) {
  const QString url = FileUrl(workbookPath);
  SmUnoDocument* document = nullptr;
  int32_t modified = 0;
  SmUnoStatus status{};
  if (uno->findLoaded(office, reinterpret_cast<const char16_t*>(url.utf16()),
                      static_cast<int32_t>(url.size()), &document, &modified, &status) != kSmUnoOk)
    throw OfficeCallError(status, QStringLiteral("узнать, открыта ли в нём книга"));
  return {FoundDocument(document, DocumentDeleter{uno, false}), modified != 0};
}

}  // namespace

EditingOffice::EditingOffice(const QString& unoUrl, const OfficeSettings& settings)
    : uno_(LoadUnoModule(settings.modulePath)), unoUrl_(unoUrl) {
  Connect();
}

EditingOffice::~EditingOffice() { Disconnect(); }

void EditingOffice::Connect() {
  // Only a pipe of this user's own is talked to: an office of another user listening there
  // could hold the call for good. The user's office makes its pipe when it listens.
  const QString pipe = PipeNameOf(unoUrl_);
  if (pipe.isEmpty())
    throw AutomationError(
        QStringLiteral("С LibreOffice программа связывается только через именованный канал."),
        unoUrl_);
  switch (OwnerOfPipe(pipe)) {
    case PipeOwner::Missing:
      throw AutomationError(NobodyListens(), unoUrl_);
    case PipeOwner::Someone:
      throw AutomationError(ForeignPipeMessage(pipe));
    case PipeOwner::ThisUser:
      break;
  }
  SmUnoStatus status{};
  if (uno_->createOffice(&office_, &status) != kSmUnoOk)
    throw OfficeCallError(status, QStringLiteral("подготовить связь с LibreOffice"));
  const int32_t result = uno_->connect(office_, reinterpret_cast<const char16_t*>(unoUrl_.utf16()),
                                       static_cast<int32_t>(unoUrl_.size()), &status);
  if (result == kSmUnoOk) return;
  Disconnect();
  if (result == kSmUnoNotYet) throw AutomationError(NobodyListens(), unoUrl_);
  throw OfficeCallError(status, QStringLiteral("подключиться к LibreOffice"));
}

void EditingOffice::Disconnect() {
  // Only our end of the connection goes; the office and its documents stay.
  if (office_ != nullptr) uno_->releaseOffice(office_);
  office_ = nullptr;
}

template <typename Call>
auto EditingOffice::Retrying(Call call) -> decltype(call()) {
  // A busy office now and then drops a fresh connection while it answers the first call on
  // it ("bridge disposed during call"); a new connection then gets its answer. An office that
  // no longer listens makes Connect throw, which ends the tries.
  constexpr int kTries = 5;
  for (int attempt = 1;; ++attempt) {
    try {
      return call();
    } catch (const AutomationError&) {
      if (attempt == kTries) throw;
    }
    QThread::msleep(100);
    Disconnect();
    Connect();
  }
}

OpenWorkbookState EditingOffice::State(const QString& workbookPath) {
  return Retrying([&] {
    const Found found = Find(uno_, office_, workbookPath);
    if (!found.document) return OpenWorkbookState::NotOpen;
    return found.modified ? OpenWorkbookState::Modified : OpenWorkbookState::Saved;
  });
}

void EditingOffice::Save(const QString& workbookPath) {
  Retrying([&] {
    const Found found = Find(uno_, office_, workbookPath);
    if (!found.document)
      throw AutomationError(
          QStringLiteral("Книга %1 уже закрыта в LibreOffice.").arg(QuotedPath(workbookPath)));
    SmUnoStatus status{};
    if (uno_->store(found.document.get(), &status) != kSmUnoOk)
      throw OfficeCallError(status, QStringLiteral("сохранить книгу"));
  });
}

bool EditingOffice::CloseIfSaved(const QString& workbookPath) {
  return Retrying([&] {
    {
      Found found = Find(uno_, office_, workbookPath);
      if (!found.document) return true;
      if (found.modified) return false;
      found.document.get_deleter().close = true;
    }
    // A busy office may refuse the close (or take it over for later) without a word: look
    // again, and try again while it still has the workbook open.
    const Found after = Find(uno_, office_, workbookPath);
    if (after.document && !after.modified)
      throw AutomationError(
          QStringLiteral("Книга %1 всё ещё открыта в LibreOffice.").arg(QuotedPath(workbookPath)));
    return !after.document;
  });
}

OpenWorkbookState WorkbookStateIn(const QString& unoUrl, const QString& workbookPath,
                                  const OfficeSettings& settings) {
  if (unoUrl.isEmpty()) return OpenWorkbookState::NotOpen;
  try {
    return EditingOffice(unoUrl, settings).State(workbookPath);
  } catch (const AutomationError&) {
    return OpenWorkbookState::NotOpen;
  }
}
