// The UNO side of the spreadsheet automation: a shared library that the automation layer loads
// at run time, so that the program itself never links against LibreOffice. Every entry point
// catches whatever the UNO runtime throws and turns it into a status message.

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XSheetCellCursor.hpp>
#include <com/sun/star/sheet/XSheetOperation.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/sheet/XUsedAreaCursor.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XModifiable.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <cppuhelper/exc_hlp.hxx>
#include <osl/file.hxx>
#include <rtl/bootstrap.hxx>
#include <rtl/ustring.hxx>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "platform/spreadsheet/UnoModuleInterface.h"

using namespace com::sun::star;
using rtl::OUString;
using uno::Any;
using uno::Reference;
using uno::Sequence;
using uno::UNO_QUERY;
using uno::UNO_QUERY_THROW;

#ifndef SETTLEMARK_OFFICE_PROGRAM_DIR
#error "SETTLEMARK_OFFICE_PROGRAM_DIR must name the office's program folder"
#endif

// The connection to one office, filled in steps: CreateOffice sets `local`, a successful Connect
// sets `remote` and then `desktop`. An empty `desktop` therefore means not connected: Load and
// FindLoaded fail on it, while Terminate finds nothing to end.
struct SmUnoOffice {
  Reference<uno::XComponentContext> local;
  Reference<uno::XComponentContext> remote;
  Reference<frame::XDesktop2> desktop;
};

// A workbook open in the office. Load fills both references, but FindLoaded sets only `component`,
// so its handle suits Store, CloseDocument and ReleaseDocument and not the calls that work on
// cells.
struct SmUnoDocument {
  Reference<lang::XComponent> component;
  Reference<sheet::XSpreadsheet> sheet;
};

namespace {

// Longer texts are cut to 2047 bytes, which leaves room for the terminating NUL. A null status
// means that the caller wants no message.
void SetMessage(SmUnoStatus* status, const std::string& text) {
  if (status == nullptr) return;
  std::snprintf(status->message, sizeof status->message, "%s", text.c_str());
}

std::string Utf8(const OUString& text) {
  return rtl::OUStringToOString(text, RTL_TEXTENCODING_UTF8).getStr();
}

// The length counts UTF-16 units, and the text is copied. A null pointer or a length of 0 or less
// gives an empty string, which WriteBlock relies on to empty cells.
OUString FromUtf16(const char16_t* text, int32_t length) {
  if (text == nullptr || length <= 0) return OUString();
  return OUString(reinterpret_cast<const sal_Unicode*>(text), length);
}

// Runs one entry point's work and turns every failure into a status message.
template <typename Work>
int32_t Guarded(SmUnoStatus* status, const char* what, Work&& work) {
  // The work returns its own code, so Connect can answer kSmUnoNotYet without an exception;
  // whatever is thrown ends as kSmUnoFailed. The status is not reset here, and connectionLost is
  // only ever set to 1, so the caller has to pass it in cleared.
  try {
    return work();
  } catch (const uno::Exception& e) {
    // Many office exceptions carry no more than the source position that raised them.
    std::string detail = Utf8(e.Message);
    // "at file.cxx:120" has no space after its first word and is replaced; "at least one sheet"
    // has one and is kept.
    if (detail.empty() || (detail.rfind("at ", 0) == 0 && detail.find(' ', 3) == std::string::npos))
      detail = "the office refused the call";
    // The handler catches by the base class, so the type actually thrown has to be fetched from
    // the runtime, while the exception is still being handled. Its name is what tells a lost
    // connection from a refused call.
    const std::string type = Utf8(cppu::getCaughtException().getValueTypeName());
    SetMessage(status, std::string(what) + ": " + detail + " (" + type + ")");
    // The bridge disposes itself when the office's end of the pipe goes away mid-call.
    if (status != nullptr && type == "com.sun.star.lang.DisposedException")
      status->connectionLost = 1;
  } catch (const cppu::BootstrapException& e) {
    // BootstrapException derives neither from uno::Exception nor from std::exception; without this
    // handler its message would be lost to the last one.
    SetMessage(status, std::string(what) + ": " + Utf8(e.getMessage()));
  } catch (const std::exception& e) {
    SetMessage(status, std::string(what) + ": " + e.what());
  } catch (...) {
    SetMessage(status, std::string(what) + ": an unknown failure in the office connection");
  }
  return kSmUnoFailed;
}

beans::PropertyValue Property(const char* name, const Any& value) {
  beans::PropertyValue p;
  p.Name = OUString::createFromAscii(name);
  p.Value = value;
  return p;
}

int32_t CreateOffice(SmUnoOffice** office, SmUnoStatus* status) {
  *office = nullptr;
  return Guarded(status, "The local UNO runtime could not start", [&] {
    // Without the office's own API types the bridge knows only the base types and cannot
    // create the desktop.
    rtl::Bootstrap::set("URE_MORE_TYPES",
                        "file://" SETTLEMARK_OFFICE_PROGRAM_DIR "/types/offapi.rdb");
    auto created = new SmUnoOffice;
    // The handle reaches the caller only once the context exists, so a failed start has to free it
    // here and leaves `*office` null.
    try {
      // The context reads the bootstrap variables while it starts, so URE_MORE_TYPES must be set
      // before this call.
      created->local = cppu::defaultBootstrap_InitialComponentContext();
    } catch (...) {
      delete created;
      throw;
    }
    *office = created;
    return kSmUnoOk;
  });
}

int32_t Connect(SmUnoOffice* office, const char16_t* unoUrl, int32_t length, SmUnoStatus* status) {
  return Guarded(status, "The office could not be reached", [&] {
    Reference<bridge::XUnoUrlResolver> resolver = bridge::UnoUrlResolver::create(office->local);
    Reference<uno::XInterface> found;
    try {
      // Nobody listening at the URL is the normal state while an office is still starting. It is
      // answered as kSmUnoNotYet, without a message, and the same handle can be used for the next
      // attempt. Other exceptions go on to Guarded and count as failures.
      found = resolver->resolve(FromUtf16(unoUrl, length));
    } catch (const connection::NoConnectException&) {
      return kSmUnoNotYet;
    }
    // The URL has to lead to the office's component context; the query throws for an empty
    // reference or another kind of object. `desktop` comes last, since it is what the other calls
    // test for a connection.
    office->remote.set(found, UNO_QUERY_THROW);
    office->desktop = frame::Desktop::create(office->remote);
    return kSmUnoOk;
  });
}

int32_t Load(SmUnoOffice* office, const char16_t* fileUrl, int32_t length, int32_t readOnly,
             int32_t updateLinks, SmUnoDocument** document, int32_t* documentReadOnly,
             SmUnoStatus* status) {
  *document = nullptr;
  *documentReadOnly = 1;
  // `*documentReadOnly` stays 1 until the office itself has answered, so a failed load never
  // reports a writable workbook.
  return Guarded(status, "The workbook could not be opened", [&] {
    if (!office->desktop.is()) throw uno::RuntimeException("the office is not connected");
    // A hidden document has no user in front of it to answer questions, so links are updated
    // quietly or not at all, and the workbook's macros never run.
    const beans::PropertyValue properties[] = {
        Property("Hidden", Any(true)),
        Property("ReadOnly", Any(readOnly != 0)),
        Property("UpdateDocMode", Any(updateLinks != 0 ? document::UpdateDocMode::QUIET_UPDATE
                                                       : document::UpdateDocMode::NO_UPDATE)),
        Property("MacroExecutionMode", Any(document::MacroExecMode::NEVER_EXECUTE)),
    };
    Reference<lang::XComponent> component = office->desktop->loadComponentFromURL(
        FromUtf16(fileUrl, length), "_blank", 0,
        Sequence<beans::PropertyValue>(properties, std::size(properties)));
    if (!component.is()) throw uno::RuntimeException("the office returned no document");
    auto opened = new SmUnoDocument;
    opened->component = component;
    // The document is already open in the office at this point. Any failure from here on must
    // close it there as well as free the handle, or it would stay open, hidden, with nobody
    // holding it.
    try {
      // UNO_QUERY leaves the reference empty instead of throwing, so that a text document, for
      // one, gets a message of its own.
      Reference<sheet::XSpreadsheetDocument> workbook(component, UNO_QUERY);
      if (!workbook.is()) throw uno::RuntimeException("the file is not a spreadsheet");
      Reference<container::XIndexAccess> sheets(workbook->getSheets(), UNO_QUERY_THROW);
      if (sheets->getCount() < 1) throw uno::RuntimeException("the workbook has no sheet");
      if (!(sheets->getByIndex(0) >>= opened->sheet) || !opened->sheet.is())
        throw uno::RuntimeException("the first sheet cannot be reached");
      Reference<frame::XStorable> storable(component, UNO_QUERY_THROW);
      *documentReadOnly = storable->isReadonly() ? 1 : 0;
    } catch (...) {
      SmUnoDocument* failed = opened;
      opened = nullptr;
      // A failure to close is swallowed, so that the `throw` below passes on the first error, the
      // one that explains why the load failed.
      try {
        Reference<util::XCloseable>(failed->component, UNO_QUERY_THROW)->close(true);
      } catch (...) {
      }
      delete failed;
      throw;
    }
    *document = opened;
    return kSmUnoOk;
  });
}

int32_t UsedArea(SmUnoDocument* document, int32_t* rows, int32_t* columns, SmUnoStatus* status) {
  *rows = 0;
  *columns = 0;
  return Guarded(status, "The used area of the sheet could not be read", [&] {
    // A new cursor spans the whole sheet and is then moved to the last used cell. Its position
    // counts from 0, so a last cell C10 (row 9, column 2) gives 10 rows and 3 columns. Empty rows
    // and columns before the data are counted too, and a successful call gives at least 1 by 1.
    Reference<sheet::XSheetCellCursor> cursor = document->sheet->createCursor();
    Reference<sheet::XUsedAreaCursor> used(cursor, UNO_QUERY_THROW);
    used->gotoEndOfUsedArea(false);
    table::CellRangeAddress end =
        Reference<sheet::XCellRangeAddressable>(cursor, UNO_QUERY_THROW)->getRangeAddress();
    *rows = end.EndRow + 1;
    *columns = end.EndColumn + 1;
    return kSmUnoOk;
  });
}

// The cell range shared by ReadBlock and WriteBlock. The office takes the column before the row
// and includes the end cell: row 2, column 1, 3 rows and 2 columns become (1, 2, 2, 4), which is
// B3:C5. A size below 1 would put the end before the start, so it is refused first.
Reference<sheet::XCellRangeData> Block(SmUnoDocument* document, int32_t row, int32_t column,
                                       int32_t rows, int32_t columns) {
  if (row < 0 || column < 0 || rows < 1 || columns < 1)
    throw uno::RuntimeException("an empty or negative cell range");
  return Reference<sheet::XCellRangeData>(
      document->sheet->getCellRangeByPosition(column, row, column + columns - 1, row + rows - 1),
      UNO_QUERY_THROW);
}

int32_t ReadBlock(SmUnoDocument* document, int32_t row, int32_t column, int32_t rows,
                  int32_t columns, SmUnoCellSink sink, void* context, SmUnoStatus* status) {
  // The whole block is fetched in one call, as each call to the office is a round trip between
  // processes. The sink runs only after that, row by row, and an exception it throws is caught by
  // Guarded like any other.
  return Guarded(status, "Cells could not be read", [&] {
    const Sequence<Sequence<Any>> data =
        Block(document, row, column, rows, columns)->getDataArray();
    // Both bounds apply, so the sink never gets a cell outside the requested block. It receives
    // positions on the sheet, not within the block.
    for (sal_Int32 r = 0; r < data.getLength() && r < rows; ++r) {
      const Sequence<Any>& line = data[r];
      for (sal_Int32 c = 0; c < line.getLength() && c < columns; ++c) {
        OUString text;
        double number = 0;
        // Extraction succeeds only when the value's type fits, so a text such as "12" stays a
        // text. The pointer handed to the sink belongs to the local `text` and is valid only
        // during that call; a sink that keeps the text must copy it.
        if (line[c] >>= text) {
          if (text.isEmpty())
            sink(context, row + r, column + c, kSmUnoEmpty, nullptr, 0, 0);
          else
            sink(context, row + r, column + c, kSmUnoText,
                 reinterpret_cast<const char16_t*>(text.getStr()), text.getLength(), 0);
        } else if (line[c] >>= number) {
          sink(context, row + r, column + c, kSmUnoNumber, nullptr, 0, number);
        } else {
          // A value that is neither text nor number, such as a void Any, is reported as an empty
          // cell.
          sink(context, row + r, column + c, kSmUnoEmpty, nullptr, 0, 0);
        }
      }
    }
    return kSmUnoOk;
  });
}

int32_t WriteBlock(SmUnoDocument* document, int32_t row, int32_t column, int32_t rows,
                   int32_t columns, const SmUnoCell* cells, SmUnoStatus* status) {
  return Guarded(status, "Cells could not be written", [&] {
    Reference<sheet::XCellRangeData> block = Block(document, row, column, rows, columns);
    // setDataArray demands an array of exactly the size of the range, so each row gets all its
    // columns, empty cells included.
    std::vector<Sequence<Any>> lines;
    lines.reserve(static_cast<size_t>(rows));
    std::vector<Any> line(static_cast<size_t>(columns));
    for (int32_t r = 0; r < rows; ++r) {
      for (int32_t c = 0; c < columns; ++c) {
        // Cells lie row by row: with 3 columns, r = 1 and c = 2 give index 5. The cast makes the
        // product size_t, beyond the reach of int overflow.
        const SmUnoCell& cell = cells[static_cast<size_t>(r) * columns + c];
        // Every kind but kSmUnoNumber goes the text way, so a kSmUnoEmpty cell with a null text
        // becomes an empty string.
        if (cell.kind == kSmUnoNumber)
          line[static_cast<size_t>(c)] <<= cell.number;
        else
          line[static_cast<size_t>(c)] <<= FromUtf16(cell.text, cell.length);
      }
      // The Sequence copies the values, which lets `line` be refilled for the next row.
      lines.emplace_back(line.data(), columns);
    }
    block->setDataArray(Sequence<Sequence<Any>>(lines.data(), rows));
    return kSmUnoOk;
  });
}

int32_t ClearFirstSheet(SmUnoDocument* document, SmUnoStatus* status) {
  // VALUE leaves out numbers formatted as dates or times, so DATETIME has to accompany it, or
  // dates would survive the clearing.
  return Guarded(status, "The sheet could not be emptied", [&] {
    // The contents go; formats, notes and drawings stay, as when a user clears a selection.
    Reference<sheet::XSheetOperation>(document->sheet, UNO_QUERY_THROW)
        ->clearContents(sheet::CellFlags::VALUE | sheet::CellFlags::DATETIME |
                        sheet::CellFlags::STRING | sheet::CellFlags::FORMULA);
    return kSmUnoOk;
  });
}

int32_t Store(SmUnoDocument* document, SmUnoStatus* status) {
  return Guarded(status, "The workbook could not be saved", [&] {
    // The workbook is saved under its own URL. The office throws for a read-only document, which
    // Load's `*documentReadOnly` tells beforehand.
    Reference<frame::XStorable>(document->component, UNO_QUERY_THROW)->store();
    return kSmUnoOk;
  });
}

void ReleaseDocument(SmUnoDocument* document) {
  if (document == nullptr) return;
  // The references are cleared by hand inside the try block, because an exception leaving the
  // destructor at `delete` would end the process.
  try {
    document->sheet.clear();
    document->component.clear();
  } catch (...) {
    // A reference into an office that is gone: nothing is left to release.
  }
  delete document;
}

void CloseDocument(SmUnoDocument* document) {
  if (document == nullptr) return;
  try {
    // Closing does not save: changes not stored before are lost. With `true`, whoever vetoes the
    // closing takes over the document and has to close it later. Disposing is left for components
    // without XCloseable.
    Reference<util::XCloseable> closeable(document->component, UNO_QUERY);
    if (closeable.is())
      closeable->close(true);
    else if (document->component.is())
      document->component->dispose();
  } catch (...) {
    // The office may be gone already; the handle is freed all the same.
  }
  ReleaseDocument(document);
}

// The file a URL names, so that differently escaped URLs of one file compare equal.
OUString SystemPath(const OUString& url) {
  OUString path;
  if (osl::FileBase::getSystemPathFromFileURL(url, path) != osl::FileBase::E_None) return url;
  return path;
}

int32_t FindLoaded(SmUnoOffice* office, const char16_t* fileUrl, int32_t length,
                   SmUnoDocument** document, int32_t* modified, SmUnoStatus* status) {
  *document = nullptr;
  *modified = 0;
  // Success with a null `*document` means that no open document has this file; only a failed
  // listing gives an error.
  return Guarded(status, "The office's open documents could not be listed", [&] {
    if (!office->desktop.is()) throw uno::RuntimeException("the office is not connected");
    const OUString wanted = SystemPath(FromUtf16(fileUrl, length));
    Reference<container::XEnumeration> components =
        office->desktop->getComponents()->createEnumeration();
    while (components->hasMoreElements()) {
      Reference<frame::XModel> model(components->nextElement(), UNO_QUERY);
      // The desktop also lists components that are no documents, and new documents have no URL
      // until they are first saved; both are passed over.
      if (!model.is() || model->getURL().isEmpty() || SystemPath(model->getURL()) != wanted)
        continue;
      Reference<util::XModifiable> changes(model, UNO_QUERY);
      *modified = changes.is() && changes->isModified() ? 1 : 0;
      // `sheet` stays empty here. The document was open before this call, so a caller that wants
      // it left open frees the handle with ReleaseDocument, not CloseDocument.
      auto found = new SmUnoDocument;
      found->component.set(model, UNO_QUERY);
      *document = found;
      return kSmUnoOk;
    }
    return kSmUnoOk;
  });
}

int32_t Terminate(SmUnoOffice* office, SmUnoStatus* status) {
  if (!office->desktop.is()) return kSmUnoOk;
  // Guarded is not used here, since it would report a dropped connection as a failure, while for
  // this call it is the expected end. A `false` from the office means that something in it vetoed
  // the ending.
  try {
    if (!office->desktop->terminate()) {
      SetMessage(status, "The office refused to end");
      return kSmUnoFailed;
    }
  } catch (const lang::DisposedException&) {
    // The office closes the connection while it answers: it is ending.
  } catch (const uno::RuntimeException&) {
  }
  return kSmUnoOk;
}

// Frees this side only; the office runs on unless Terminate was called before. Document handles
// hold references over the same bridge and should be released first.
void ReleaseOffice(SmUnoOffice* office) {
  if (office == nullptr) return;
  try {
    office->desktop.clear();
    office->remote.clear();
  } catch (...) {
  }
  // A second try block, so that a failure to let go of the remote objects does not skip disposing
  // the local context, which takes the bridge down with it.
  try {
    Reference<lang::XComponent> local(office->local, UNO_QUERY);
    if (local.is()) local->dispose();
    office->local.clear();
  } catch (...) {
  }
  delete office;
}

// The entries are matched to SmUnoInterface by position. The compiler would not notice a swap of
// two with the same signature, such as CloseDocument and ReleaseDocument, or ClearFirstSheet and
// Store.
const SmUnoInterface kInterface = {kSmUnoInterfaceVersion,
                                   CreateOffice,
                                   Connect,
                                   Load,
                                   UsedArea,
                                   ReadBlock,
                                   WriteBlock,
                                   ClearFirstSheet,
                                   Store,
                                   CloseDocument,
                                   Terminate,
                                   ReleaseOffice,
                                   FindLoaded,
                                   ReleaseDocument};

}  // namespace

// C linkage keeps the exported name equal to SETTLEMARK_UNO_ENTRY, and default visibility lets a
// run-time lookup find it. The table is static: callers must not free it, and it lasts as long as
// the module stays loaded.
extern "C" __attribute__((visibility("default"))) const SmUnoInterface* settlemark_uno_interface() {
  return &kInterface;
}
