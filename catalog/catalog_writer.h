#pragma once

// The catalogue as text, in one of three forms:
//   - DFXML as fiwalk writes it: a <dfxml> root, <creator>, <source> naming
//     every image, and per image one <volume> with one <fileobject> per file
//     and folder (path, type, size, allocation, times, digests). What fiwalk
//     has no element for (the image's format, description and checksums, a
//     file's short name, attributes, first cluster and damage) is in elements
//     of the vnk namespace, which DFXML readers pass over;
//   - CSV (RFC 4180) with a header line, one row per file or folder, and one
//     row for each image that could not be read and each damage of a disk
//     as a whole (its path empty);
//   - JSON: an array with one object per image.
// Text is UTF-8 in every form. A control character of a name or description
// is shown as "\x" and two hex digits and a backslash as "\\"
// (core::EscapeControls), never written raw; each form then quotes what
// it must.
//
// A writer gives its text piece by piece, so that a catalogue of many images
// goes out as each image is read.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "catalog/catalog.h"

namespace vornak::catalog {

enum class CatalogFormat { Dfxml, Csv, Json };

// "dfxml", "csv" or "json"; nothing for any other word.
std::optional<CatalogFormat> ParseCatalogFormat(std::string_view word);

// Who made the catalogue, for DFXML's <creator>.
struct Creator {
  std::string program;
  std::string version;
  std::string commandLine;
  std::string startTime;  // ISO 8601, UTC: "2026-12-13T05:11:44Z"
};

class CatalogWriter {
 public:
  virtual ~CatalogWriter() = default;
  // What comes before the first image; `imageNames` are all of them, in order.
  virtual std::string Begin(std::span<const std::string> imageNames) = 0;
  virtual std::string Image(const ImageRecord& image) = 0;
  virtual std::string End() = 0;
};

std::unique_ptr<CatalogWriter> MakeCatalogWriter(CatalogFormat format, const Creator& creator);

// A disk's local time as ISO 8601 without a zone: "1999-12-31T23:59:58".
std::string LocalTimeText(const fat::FatDateTime& when);

// The time as fiwalk gives it: the disk's local time taken in this machine's
// time zone and written in UTC, without a zone; nothing when the C library
// cannot place it.
std::optional<std::string> DfxmlTimeText(const fat::FatDateTime& when);

}  // namespace vornak::catalog
