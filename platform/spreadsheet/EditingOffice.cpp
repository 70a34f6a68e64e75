#include "platform/spreadsheet/EditingOffice.h"

#include <QFileInfo>
#include <QUrl>
#include <memory>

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

Found Find(const SmUnoInterface* uno, SmUnoOffice* office, const QString& workbookPath) {
  const QString url = FileUrl(workbookPath);
  SmUnoDocument* document = nullptr;
  int32_t modified = 0;
  SmUnoStatus status{};
  if (uno->findLoaded(office, reinterpret_cast<const char16_t*>(url.utf16()),
                      static_cast<int32_t>(url.size()), &document, &modified, &status) != kSmUnoOk)
    throw AutomationError(UnoStatusText(status));
  return {FoundDocument(document, DocumentDeleter{uno, false}), modified != 0};
}

}  // namespace

EditingOffice::EditingOffice(const QString& unoUrl, const OfficeSettings& settings)
    : uno_(LoadUnoModule(settings.modulePath)) {
  SmUnoStatus status{};
  if (uno_->createOffice(&office_, &status) != kSmUnoOk)
    throw AutomationError(UnoStatusText(status));
  const int32_t result = uno_->connect(office_, reinterpret_cast<const char16_t*>(unoUrl.utf16()),
                                       static_cast<int32_t>(unoUrl.size()), &status);
  if (result == kSmUnoOk) return;
  uno_->releaseOffice(office_);
  office_ = nullptr;
  throw AutomationError(result == kSmUnoNotYet
                            ? QStringLiteral("No office listens at %1.").arg(unoUrl)
                            : UnoStatusText(status));
}

EditingOffice::~EditingOffice() {
  // Only our end of the connection goes; the office and its documents stay.
  if (office_ != nullptr) uno_->releaseOffice(office_);
}

OpenWorkbookState EditingOffice::State(const QString& workbookPath) {
  const Found found = Find(uno_, office_, workbookPath);
  if (!found.document) return OpenWorkbookState::NotOpen;
  return found.modified ? OpenWorkbookState::Modified : OpenWorkbookState::Saved;
}

void EditingOffice::Save(const QString& workbookPath) {
  const Found found = Find(uno_, office_, workbookPath);
  if (!found.document)
    throw AutomationError(
        QStringLiteral("The workbook %1 is no longer open in the office.").arg(workbookPath));
  SmUnoStatus status{};
  if (uno_->store(found.document.get(), &status) != kSmUnoOk)
    throw AutomationError(UnoStatusText(status));
}

bool EditingOffice::CloseIfSaved(const QString& workbookPath) {
  Found found = Find(uno_, office_, workbookPath);
  if (!found.document) return true;
  if (found.modified) return false;
  found.document.get_deleter().close = true;
  found.document.reset();
  return State(workbookPath) == OpenWorkbookState::NotOpen;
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
