/*
 * Turns ImageRecords into DFXML, CSV or JSON text through the CatalogWriter interface. A caller
 * calls Begin once with all image names, then Image once per record, then End, and joins the
 * returned strings in that order. Only the JSON writer keeps state between calls: whether an image
 * has been written yet, which places its commas and brackets. Every text field first passes
 * through Shown and then through its format's own quoting. CSV and JSON show times as local time
 * text; DFXML converts them to UTC.
 */
#include "catalog/catalog_writer.h"

#include <cstdio>
#include <ctime>
#include <sstream>

#include "core/codepage.h"

namespace vornak::catalog {
namespace {

using fat::FatDateTime;

// Applied before any format's escaping, so that quoting works on the escaped text.
std::string Shown(std::string_view text) { return core::EscapeControls(text); }

// XML

std::string Xml(std::string_view text) {
  // Each of the five XML special characters becomes its entity. The text can then sit in element
  // content or in quoted attributes.
  std::string escaped;
  for (char c : Shown(text)) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&apos;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

// One <dfxml> document: Begin opens the root and writes the creator and source, each Image adds a
// <volume>, and End closes the root.
class DfxmlWriter final : public CatalogWriter {
 public:
  explicit DfxmlWriter(Creator creator) : creator_(std::move(creator)) {}

  // Image names are listed in the order given, escaped like all other text.
  std::string Begin(std::span<const std::string> imageNames) override {
    std::ostringstream out;
    out << "<?xml version='1.0' encoding='UTF-8'?>\n"
           "<dfxml\n"
           "  xmlns='http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML'\n"
           "  xmlns:dc='http://purl.org/dc/elements/1.1/'\n"
           "  xmlns:vnk='urn:x-vornak:catalog'\n"
           "  version='1.0'>\n"
           "  <metadata>\n"
           "    <dc:type>Disk Image</dc:type>\n"
           "  </metadata>\n"
           "  <creator version='1.0'>\n"
        << "    <program>" << Xml(creator_.program) << "</program>\n"
        << "    <version>" << Xml(creator_.version) << "</version>\n"
        << "    <execution_environment>\n"
        << "      <command_line>" << Xml(creator_.commandLine) << "</command_line>\n"
        << "      <start_time>" << Xml(creator_.startTime) << "</start_time>\n"
        << "    </execution_environment>\n"
           "  </creator>\n"
           "  <source>\n";
    for (const std::string& name : imageNames) out << "    <image_filename>" << Xml(name) << "</image_filename>\n";
    out << "  </source>\n";
    return out.str();
  }

  std::string Image(const ImageRecord& image) override {
    std::ostringstream out;
    // Offset 0 and 512-byte sectors are written for every volume.
    out << "  <volume offset='0'>\n"
           "    <partition_offset>0</partition_offset>\n"
           "    <sector_size>512</sector_size>\n"
           "    <block_size>512</block_size>\n";
    if (image.fat12) out << "    <ftype_str>fat12</ftype_str>\n";
    // Guarded because `sectorCount - 1` is unsigned and would wrap at 0. For 2880 sectors, the
    // blocks run from 0 to 2879.
    if (image.sectorCount > 0) {
      out << "    <block_count>" << image.sectorCount << "</block_count>\n"
          << "    <first_block>0</first_block>\n"
          << "    <last_block>" << image.sectorCount - 1 << "</last_block>\n";
    }
    out << "    <vnk:image>\n";
    Element(out, 6, "vnk:image_filename", image.name);
    Element(out, 6, "vnk:kind", image.kind);
    Element(out, 6, "vnk:format", image.formatName);
    out << "      <vnk:sector_count>" << image.sectorCount << "</vnk:sector_count>\n"
        << "      <vnk:compressed>" << (image.compressed ? 1 : 0) << "</vnk:compressed>\n";
    // Optional facts are left out when they are empty or absent. Each problem gets its own
    // vnk:damaged element.
    if (!image.description.empty()) Element(out, 6, "vnk:description", image.description);
    if (image.sectors) Digests(out, 6, *image.sectors);
    if (!image.label.empty()) Element(out, 6, "vnk:volume_label", image.label);
    if (image.serial) Element(out, 6, "vnk:serial_number", SerialText(*image.serial));
    if (!image.error.empty()) Element(out, 6, "vnk:error", image.error);
    for (const std::string& problem : image.problems) Element(out, 6, "vnk:damaged", problem);
    out << "    </vnk:image>\n";
    for (const FileRecord& file : image.files) FileObject(out, file);
    out << "  </volume>\n";
    return out.str();
  }

  std::string End() override { return "</dfxml>\n"; }

 private:
  // Only the text is escaped; element names are always literals in this file.
  static void Element(std::ostringstream& out, int indent, std::string_view name, std::string_view text) {
    out << std::string(std::size_t(indent), ' ') << '<' << name << '>' << Xml(text) << "</" << name << ">\n";
  }

  // The digest strings are written unescaped.
  static void Digests(std::ostringstream& out, int indent, const SectorChecksums& sums) {
    const std::string pad(std::size_t(indent), ' ');
    out << pad << "<hashdigest type='md5'>" << sums.md5 << "</hashdigest>\n"
        << pad << "<hashdigest type='sha1'>" << sums.sha1 << "</hashdigest>\n"
        << pad << "<hashdigest type='sha256'>" << sums.sha256 << "</hashdigest>\n";
  }

  // Writes nothing when the time is absent or cannot be converted to UTC.
  static void Time(std::ostringstream& out, std::string_view name, std::string_view precision,
                   const std::optional<FatDateTime>& when) {
    if (!when) return;
    if (std::optional<std::string> text = DfxmlTimeText(*when)) {
      out << "      <" << name << " prec=\"" << precision << "\">" << *text << "</" << name << ">\n";
    }
  }

  static void FileObject(std::ostringstream& out, const FileRecord& file) {
    out << "    <fileobject>\n";
    Element(out, 6, "filename", file.path);
    // The name type is 'd' for a folder and 'r' otherwise. Deleted entries are marked unalloc, and
    // all others alloc.
    out << "      <name_type>" << (file.folder ? 'd' : 'r') << "</name_type>\n"
        << "      <filesize>" << file.size << "</filesize>\n"
        << (file.deleted ? "      <unalloc>1</unalloc>\n" : "      <alloc>1</alloc>\n");
    // The seconds of a modification or creation time are even, and an
    // access time is a date alone.
    Time(out, "mtime", "2", file.modified);
    // 86400 is one day in seconds.
    Time(out, "atime", "86400", file.accessed);
    Time(out, "crtime", "2", file.created);
    if (file.digests) Digests(out, 6, *file.digests);
    Element(out, 6, "vnk:short_name", file.shortName);
    Element(out, 6, "vnk:attributes", fat::AttributeLetters(file.attributes));
    out << "      <vnk:first_cluster>" << file.firstCluster << "</vnk:first_cluster>\n";
    if (!file.damage.empty()) Element(out, 6, "vnk:damaged", file.damage);
    out << "    </fileobject>\n";
  }

  Creator creator_;
};

// CSV

std::string CsvField(std::string_view text) {
  // A field is quoted only when it holds a comma, a quote, CR or LF, and each quote inside is
  // doubled: a"b becomes "a""b".
  std::string shown = Shown(text);
  if (shown.find_first_of(",\"\r\n") == std::string::npos) return shown;
  std::string quoted = "\"";
  for (char c : shown) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// An absent time gives an empty field.
std::string OptionalTime(const std::optional<FatDateTime>& when) { return when ? LocalTimeText(*when) : ""; }

// Writes a header row in Begin and CRLF-ended rows per image; End adds nothing.
class CsvWriter final : public CatalogWriter {
 public:
  std::string Begin(std::span<const std::string>) override {
    return "image,path,short_name,type,size,modified,created,accessed,attributes,first_cluster,md5,sha1,sha256,"
           "deleted,damaged\r\n";
  }

  std::string Image(const ImageRecord& image) override {
    std::string rows;
    const std::string name = CsvField(image.name);
    auto diskRow = [&](const std::string& message) {
      // A disk-level row holds only the image name and the message in the last, damaged, column.
      // The 14 commas give the header's 15 columns.
      rows += name + ",,,,,,,,,,,,,," + CsvField(message) + "\r\n";
    };
    if (!image.error.empty()) diskRow(image.error);
    for (const std::string& problem : image.problems) diskRow(problem);
    for (const FileRecord& file : image.files) {
      // A default SectorChecksums supplies the digest columns for a file with no digests, such as
      // a folder or an unreadable file.
      const SectorChecksums none;
      const SectorChecksums& sums = file.digests ? *file.digests : none;
      // Path, short name and damage go through CsvField; the other columns are written as they
      // are.
      rows += name + "," + CsvField(file.path) + "," + CsvField(file.shortName) + "," +
              (file.folder ? "folder" : "file") + "," + std::to_string(file.size) + "," +
              OptionalTime(file.modified) + "," + OptionalTime(file.created) + "," + OptionalTime(file.accessed) +
              "," + fat::AttributeLetters(file.attributes) + "," + std::to_string(file.firstCluster) + "," +
              sums.md5 + "," + sums.sha1 + "," + sums.sha256 + "," + (file.deleted ? "yes" : "no") + "," +
              CsvField(file.damage) + "\r\n";
    }
    return rows;
  }

  std::string End() override { return ""; }
};

// JSON

std::string Json(std::string_view text) {
  // Only quotes and backslashes are escaped here: a"b\c becomes "a\"b\\c". Other characters pass
  // on as Shown returns them.
  std::string quoted = "\"";
  for (char c : Shown(text)) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// An absent time is the JSON literal null.
std::string JsonTime(const std::optional<FatDateTime>& when) { return when ? Json(LocalTimeText(*when)) : "null"; }

void JsonDigests(std::ostringstream& out, const std::optional<SectorChecksums>& sums) {
  // The same three keys appear either way, with null values when there are no checksums.
  if (!sums) {
    out << "\"md5\": null, \"sha1\": null, \"sha256\": null";
    return;
  }
  out << "\"md5\": " << Json(sums->md5) << ", \"sha1\": " << Json(sums->sha1) << ", \"sha256\": " << Json(sums->sha256);
}

// The whole output is one JSON array with one object per image. `first_` stays true until the
// first image is written.
class JsonWriter final : public CatalogWriter {
 public:
  std::string Begin(std::span<const std::string>) override { return "["; }

  std::string Image(const ImageRecord& image) override {
    std::ostringstream out;
    // The first object follows a bare newline; each later one follows a comma and a newline.
    out << (first_ ? "\n" : ",\n");
    first_ = false;
    out << "  {\"image\": " << Json(image.name) << ", \"kind\": " << Json(image.kind)
        << ", \"format\": " << Json(image.formatName) << ", \"sector_count\": " << image.sectorCount
        << ", \"compressed\": " << (image.compressed ? "true" : "false")
        << ", \"description\": " << Json(image.description) << ",\n   ";
    JsonDigests(out, image.sectors);
    out << ", \"volume_label\": " << Json(image.label)
        << ", \"serial_number\": " << (image.serial ? Json(SerialText(*image.serial)) : "null")
        << ",\n   \"error\": " << (image.error.empty() ? "null" : Json(image.error)) << ", \"damaged\": [";
    // Problems are joined with ", ", so none gives [].
    for (std::size_t i = 0; i < image.problems.size(); ++i) out << (i ? ", " : "") << Json(image.problems[i]);
    out << "],\n   \"files\": [";
    for (std::size_t i = 0; i < image.files.size(); ++i) {
      const FileRecord& file = image.files[i];
      out << (i ? ",\n" : "\n") << "    {\"path\": " << Json(file.path) << ", \"short_name\": " << Json(file.shortName)
          << ", \"type\": " << (file.folder ? "\"folder\"" : "\"file\"") << ", \"size\": " << file.size
          << ", \"modified\": " << JsonTime(file.modified) << ", \"created\": " << JsonTime(file.created)
          << ", \"accessed\": " << JsonTime(file.accessed)
          << ", \"attributes\": " << Json(fat::AttributeLetters(file.attributes))
          << ", \"first_cluster\": " << file.firstCluster << ", ";
      JsonDigests(out, file.digests);
      out << ", \"deleted\": " << (file.deleted ? "true" : "false")
          << ", \"damaged\": " << (file.damage.empty() ? "null" : Json(file.damage)) << "}";
    }
    // An empty file list closes on the same line as "[]}".
    out << (image.files.empty() ? "]}" : "\n   ]}");
    return out.str();
  }

  // With no images the output is "[" then "]\n", an empty array; otherwise the closing bracket
  // goes on its own line.
  std::string End() override { return first_ ? "]\n" : "\n]\n"; }

 private:
  bool first_ = true;
};

}  // namespace

std::optional<CatalogFormat> ParseCatalogFormat(std::string_view word) {
  // Only exact lower-case words match; anything else gives nothing.
  if (word == "dfxml") return CatalogFormat::Dfxml;
  if (word == "csv") return CatalogFormat::Csv;
  if (word == "json") return CatalogFormat::Json;
  return std::nullopt;
}

std::unique_ptr<CatalogWriter> MakeCatalogWriter(CatalogFormat format, const Creator& creator) {
  // Only DFXML uses the creator. The Dfxml case breaks out of the switch, so a value outside the
  // enum also gives DFXML.
  switch (format) {
    case CatalogFormat::Csv: return std::make_unique<CsvWriter>();
    case CatalogFormat::Json: return std::make_unique<JsonWriter>();
    case CatalogFormat::Dfxml: break;
  }
  return std::make_unique<DfxmlWriter>(creator);
}

// 'T' is passed to DateTimeText as the separator between date and time.
std::string LocalTimeText(const FatDateTime& when) { return fat::DateTimeText(when, 'T'); }

std::optional<std::string> DfxmlTimeText(const FatDateTime& when) {
  // The directory entry's local time becomes a moment; -1 means it could not be formed. gmtime_r
  // then turns it into UTC, which strftime writes without a zone suffix.
  const std::time_t seconds = fat::LocalMoment(when);
  std::tm utc{};
  if (seconds == static_cast<std::time_t>(-1) || gmtime_r(&seconds, &utc) == nullptr) return std::nullopt;
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  return std::string(text);
}

}  // namespace vornak::catalog
