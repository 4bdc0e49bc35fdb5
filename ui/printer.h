#pragma once

// The printer: one job at a time on the system's default printer, drawn with
// a QPainter on a QPrinter.

#include <QPageSize>
#include <QPainter>
#include <QString>
#include <memory>

#include "core/status.h"

namespace vornak::ui {

// What the printer reports when a job cannot be had.
inline constexpr const char* kNoPrinter =
    "There is no printer to print on. Set up a default printer and try again.";
inline constexpr const char* kPrintJobNotStarted = "The printer could not start the print job. Nothing was printed.";
inline constexpr const char* kPrintJobNotFinished =
    "The print job could not be finished. The printout may be missing or incomplete.";

// A printer takes one job at a time, printed on one page with a QPainter.
// Tests put a printer of their own in its place to see what is drawn where.
class Printer {
 public:
  virtual ~Printer() = default;
  // Starts a job, without a print dialog and without a document name, and
  // gives the painter open on its page; the painter's device is the page, in
  // printer pixels from the top-left corner of its printable area, at the
  // printer's resolution. On a failure no job is open and the message says
  // why.
  virtual Result<QPainter*> Begin() = 0;
  // Ends the job and hands it to the printer; a failure means the printout
  // may be lost.
  virtual Status End() = 0;
};

// The system's default printer, through Qt's printing support.
Printer& SystemPrinter();

// Prints into a PDF file of the given page size instead; the whole page is
// printable. The same drawing as on the default printer, for a printout that
// can be read back.
std::unique_ptr<Printer> PdfFilePrinter(const QString& path, const QPageSize& pageSize);

}  // namespace vornak::ui
