// The workbook reader's entry points. Each call is one complete read: it
// extracts the package into a folder of its own, reads the parts it needs
// and removes the folder again, on every path, errors included.
#ifndef TABULON_WORKBOOK_READER_H_
#define TABULON_WORKBOOK_READER_H_

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "workbook/archive.h"
#include "workbook/sheet.h"
#include "workbook/sheetrows.h"

namespace tabulon {

// The sheet names of the workbook at fileName, in workbook (tab) order.
// Throws what the extraction throws (NotExistsXlsxFileError,
// InvalidXlsxFileError, IOError, OSError) and what reading the content-types
// and workbook parts throws (IOError "Unable to read file: " + path,
// ValueError, InvalidXlsxFileError "[ZIP] unsafe part name in ...").
// Inflates as the plain read does (InflateEngine::zlib).
std::vector<std::string> listSheetNames(const std::string& fileName);

// How parseExcel builds its tables.
struct ReadOptions {
  bool header = false;              // kept in each table (initSheetTable)
  bool skipHeaders = false;         // drops each table's first row (initSheetTable)
  bool quoteSharedStrings = false;  // see parseSharedStrings
  bool trimTrailing = false;        // see parseSheet
  // libzip's own read by default: the plain read is the reference that the
  // fast inflate of readWorkbook is held to.
  InflateEngine inflate = InflateEngine::zlib;
};

// Reads the workbook at fileName into one table per sheet: every sheet when
// sheetName is empty, else only that one (NotFoundSheetError "no such sheet
// name: " + sheetName when it has no such sheet). The whole package is
// extracted first and every part is read from its file: this read is the
// plain statement of what a workbook holds, which readWorkbook must match.
// A sheet's worksheet part is the target of its relationship id in the
// workbook part's relationships; when that names no part present in the
// package, the part whose short name is "sheet" + sheetId; when there is no
// such part either, a sheet without a relationship id is empty (a sheet
// kept without a part by some writers), and any other is KeyError "key not
// found: sheet" + sheetId. A workbook without a styles part reads every cell
// as General. Besides the errors of listSheetNames, throws whatever the part
// readers and the table builder throw; the caller gets the whole map or an
// error, never a partial map.
std::unordered_map<std::string, SheetTable> parseExcel(const std::string& fileName,
                                                       const std::string& sheetName,
                                                       const ReadOptions& options);

// Receives what readWorkbook reads: the sheet names, then each sheet's rows.
class WorkbookSink {
 public:
  virtual ~WorkbookSink() = default;
  // The sheet names in workbook order, before any sheet's rows.
  virtual void listed(const std::vector<std::string>& names) = 0;
  // Where the rows of the sheet with that index in the list go.
  virtual SheetRowSink& sheet(int32_t index) = 0;
};

// Reads every sheet of the workbook at fileName, as parseExcel(fileName, "",
// {}) does, and hands each sheet's rows to the sink while the package is
// being extracted, in the order the package holds them: memory grows with
// the shared strings and the widest row, not with the number of rows. A
// sheet whose rows cannot be laid out in one forward pass (no dimension,
// cells outside it, rows going back) is read again once the extraction is
// done: from memory, or inflated again from the archive. The sheets may be begun in any order, and a
// sheet may be discarded and begun again (see SheetRowSink).
// Errors: the same as parseExcel's and in the same order (the extraction's
// first, then the parts', then the sheets' in workbook order); a workbook
// without sheets is read no further than its workbook part. An error a
// sheet's sink throws ends what goes to that sink (until the sheet is begun
// again) and is the sink's to report: the read goes on.
// archive chooses the inflate engine (ISA-L where built, by default).
void readWorkbook(const std::string& fileName, WorkbookSink& sink,
                  const ArchiveOptions& archive = {});

}  // namespace tabulon

#endif  // TABULON_WORKBOOK_READER_H_
