/*
 * QtPrinter implements Printer with a new QPrinter for each job and one QPainter kept for its
 * whole life. Begin sets up the device, either a PDF file or the default printer, and opens the
 * painter on it. End closes the painter and frees the device. SystemPrinter hands out one shared
 * instance, while PdfFilePrinter makes a new one on each call.
 */
#include "ui/printer.h"

#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <optional>

namespace vornak::ui {
namespace {

class QtPrinter final : public Printer {
 public:
  // Without a path, jobs go to the default printer; with one, into that PDF file.
  QtPrinter(std::optional<QString> pdfPath, QPageSize pageSize)
      : pdfPath_(std::move(pdfPath)), pageSize_(std::move(pageSize)) {}

  Result<QPainter*> Begin() override {
    // A non-null printer_ marks an open job, so a second Begin is refused.
    if (printer_ != nullptr) return Failure{kPrintJobNotStarted};
    std::unique_ptr<QPrinter> printer;
    if (pdfPath_) {
      printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
      printer->setOutputFormat(QPrinter::PdfFormat);
      printer->setOutputFileName(*pdfPath_);
      printer->setPageSize(pageSize_);
      printer->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    } else {
      const QPrinterInfo defaultPrinter = QPrinterInfo::defaultPrinter();
      if (defaultPrinter.isNull()) return Failure{kNoPrinter};
      printer = std::make_unique<QPrinter>(defaultPrinter, QPrinter::HighResolution);
      // Without a print system Qt falls back to writing a PDF file nobody
      // asked for; that is no printer.
      if (printer->outputFormat() != QPrinter::NativeFormat) return Failure{kNoPrinter};
    }
    printer->setDocName(QString());
    // printer_ is set only after the painter has begun. A failed begin therefore leaves no job
    // open, and the local QPrinter is freed.
    if (!painter_.begin(printer.get())) return Failure{kPrintJobNotStarted};
    printer_ = std::move(printer);
    return &painter_;
  }

  Status End() override {
    if (printer_ == nullptr) return Failure{kPrintJobNotFinished};
    const bool ended = painter_.end();
    // The state is read before reset destroys the printer. printer_ is cleared whether or not the
    // job succeeded, so the next Begin can start.
    const bool failed = !ended || printer_->printerState() == QPrinter::Error;
    printer_.reset();
    if (failed) return Failure{kPrintJobNotFinished};
    return Ok();
  }

 private:
  std::optional<QString> pdfPath_;
  QPageSize pageSize_;
  std::unique_ptr<QPrinter> printer_;
  QPainter painter_;
};

}  // namespace

Printer& SystemPrinter() {
  // Every call returns this same static. The default QPageSize is never applied, because
  // setPageSize runs only on the PDF path.
  static QtPrinter printer(std::nullopt, QPageSize());
  return printer;
}

std::unique_ptr<Printer> PdfFilePrinter(const QString& path, const QPageSize& pageSize) {
  return std::make_unique<QtPrinter>(path, pageSize);
}

}  // namespace vornak::ui
