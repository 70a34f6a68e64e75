#pragma once
// The plain C boundary between the automation layer and the UNO module that it loads at run
// time. Nothing of UNO and no C++ exception crosses it: every call reports failure as a status
// code with a UTF-8 message, and texts travel as UTF-16 code units (QString and OUString both
// use them). Rows and columns are counted from 0 here; all sheet calls act on the first sheet.

#include <stdint.h>

extern "C" {

#define SETTLEMARK_UNO_ENTRY "settlemark_uno_interface"
enum { kSmUnoInterfaceVersion = 4 };

enum { kSmUnoOk = 0, kSmUnoFailed = 1, kSmUnoNotYet = 2 };
enum { kSmUnoEmpty = 0, kSmUnoText = 1, kSmUnoNumber = 2 };

struct SmUnoStatus {
  // Nonzero when the call failed because the connection to the office broke: the office
  // closed, or was ended, while it answered.
  int32_t connectionLost;
  char message[2048];  // the office's own words, UTF-8, NUL-terminated
};

// A cell to write: kSmUnoText with its text (an empty one empties the cell), or kSmUnoNumber.
struct SmUnoCell {
  int32_t kind;
  const char16_t* text;
  int32_t length;
  double number;
};

typedef struct SmUnoOffice SmUnoOffice;
typedef struct SmUnoDocument SmUnoDocument;

// Receives each cell of a read block: its kind, its text (kSmUnoText) or its number.
typedef void (*SmUnoCellSink)(void* context, int32_t row, int32_t column, int32_t kind,
                              const char16_t* text, int32_t length, double number);

struct SmUnoInterface {
  int32_t version;
  // The local end: a component context that knows the office's types.
  int32_t (*createOffice)(SmUnoOffice** office, SmUnoStatus* status);
  // One attempt to reach the office at a UNO URL; kSmUnoNotYet while nobody listens there.
  int32_t (*connect)(SmUnoOffice* office, const char16_t* unoUrl, int32_t length,
                     SmUnoStatus* status);
  // Opens a workbook hidden; *documentReadOnly tells whether the office can write it back.
  int32_t (*load)(SmUnoOffice* office, const char16_t* fileUrl, int32_t length, int32_t readOnly,
                  int32_t updateLinks, SmUnoDocument** document, int32_t* documentReadOnly,
                  SmUnoStatus* status);
  // Rows and columns from A1 to the end of the used area of the first sheet.
  int32_t (*usedArea)(SmUnoDocument* document, int32_t* rows, int32_t* columns,
                      SmUnoStatus* status);
  int32_t (*readBlock)(SmUnoDocument* document, int32_t row, int32_t column, int32_t rows,
                       int32_t columns, SmUnoCellSink sink, void* context, SmUnoStatus* status);
  // cells holds rows x columns cells, row by row: texts become text cells (empty ones empty),
  // numbers number cells.
  int32_t (*writeBlock)(SmUnoDocument* document, int32_t row, int32_t column, int32_t rows,
                        int32_t columns, const SmUnoCell* cells, SmUnoStatus* status);
  // Empties every cell of the first sheet: values, formulas, formats, notes.
  int32_t (*clearFirstSheet)(SmUnoDocument* document, SmUnoStatus* status);
  int32_t (*store)(SmUnoDocument* document, SmUnoStatus* status);
  // Closes the document if the office still answers, and frees the handle in any case.
  void (*closeDocument)(SmUnoDocument* document);
  // Asks the office to end; a connection that drops while it does so is a success.
  int32_t (*terminate)(SmUnoOffice* office, SmUnoStatus* status);
  // Drops the bridge and disposes the local context; frees the handle.
  void (*releaseOffice)(SmUnoOffice* office);
  // The document among the office's loaded components whose file is fileUrl, with whether it
  // has unsaved changes; *document stays null when the office has no such document.
  int32_t (*findLoaded)(SmUnoOffice* office, const char16_t* fileUrl, int32_t length,
                        SmUnoDocument** document, int32_t* modified, SmUnoStatus* status);
  // Frees the handle and leaves the document open.
  void (*releaseDocument)(SmUnoDocument* document);
};

typedef const SmUnoInterface* (*SmUnoEntryFunction)(void);

}  // extern "C"
