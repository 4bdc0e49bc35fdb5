// vnk commands that work on image files alone: list, info, describe, import, export.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <variant>

#include "cli/command.h"
#include "cli/json.h"
#include "cli/streams.h"
#include "cli/terminal.h"
#include "description/description.h"
#include "image/checksums.h"
#include "image/image_facts.h"
#include "image/image_format.h"
#include "listing/image_listing.h"
#include "core/codepage.h"

namespace vornak::cli {
namespace {

// Listing lines on stdout, one per line.
class StdoutListing final : public ListingOutput {
 public:
  // Passes each line through ForStdout, then writes it and a newline with stdio.
  void AppendLine(const std::string& line) override {
    const std::string shown = ForStdout(line);
    std::fwrite(shown.data(), 1, shown.size(), stdout);
    std::fputc('\n', stdout);
  }
  // Headings are dropped, so stdout gets only the listing lines.
  void ShowHeading(const std::string&) override {}
};

// `word` as it is typed into a shell: quoted when it holds anything but
// letters, digits and the marks no shell reads.
std::string ShellWord(const std::string& word) {
  // An empty word is never plain, so it comes out as ''.
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("._/-+:,@%=").find(c) != std::string_view::npos;
  });
  if (plain) return word;
  std::string quoted = "'";
  // Inside single quotes only the quote itself needs care: each ' becomes '\'' (close, escaped
  // quote, reopen), so it's becomes 'it'\''s'.
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The image `fileName`, read and checked whole; or the exit status after
// saying why it cannot be: the system's reason when the file cannot be
// opened, and for a raw floppy image the commands that take one.
std::variant<Image, int> OpenImage(const Command& command, const std::string& fileName) {
  const std::string prefix = "vnk " + std::string(command.name) + ": ";
  // Opening the file first gives the system's own reason when it cannot be opened, and the byte
  // size used for the raw-image hint.
  auto opened = files::RealFileSystem().OpenForReading(fileName);
  if (!opened) return Fail(prefix + opened.message());
  const uint64_t size = opened.value()->Size();
  Result<Image> image = ReadImageFile(fileName);
  if (image) return std::move(*image);
  const std::string name = core::EscapeControls(fileName);
  // Any failure other than kNotAnImageFile is passed on with the escaped name.
  if (image.message() != kNotAnImageFile) return Fail(prefix + "\"" + name + "\": " + image.message());
  std::cerr << prefix << "\"" << name << "\" is no Vornak image: its header or its sectors are not those of one\n";
  if (FindDiskFormatByBytes(size) != nullptr) {
    // A name with control characters is not repeated raw onto a terminal.
    const std::string typed = name == fileName ? ShellWord(fileName) : "FILE";
    std::cerr << prefix << "it has the size of a raw floppy image: \"vnk ls " << typed
              << "\" lists its files, \"vnk import " << typed << " IMAGE\" makes an image of it\n";
  }
  // After the hint, a file that is not a Vornak image ends with kExitFailure, hint or not.
  return kExitFailure;
}

// OpenImage is used only to check the file and to explain a non-image; ListImageFiles then lists
// it again by name, and its failure is shown through the terminal dialogs.
int List(const Command& command, const Arguments& arguments) {
  std::variant<Image, int> opened = OpenImage(command, arguments.positional[0]);
  if (const int* status = std::get_if<int>(&opened)) return *status;
  StdoutListing listing;
  if (Result<std::string> listed = ListImageFiles(arguments.positional[0], listing); !listed) {
    TerminalDialogs().ShowMessage(listed.message());
    return kExitFailure;
  }
  return kExitSuccess;
}

int Info(const Command& command, const Arguments& arguments) {
  const std::string& fileName = arguments.positional[0];
  std::variant<Image, int> opened = OpenImage(command, fileName);
  if (const int* status = std::get_if<int>(&opened)) return *status;
  // Sector count, payload, ratio and checksums all come from FactsOf on the image read whole.
  const ImageFacts facts = FactsOf(std::get<Image>(opened));
  const SectorChecksums& sums = facts.checksums;

  std::ostringstream out;
  out << "File:         " << fileName << "\n"
      << "Format:       " << facts.formatName << "\n"
      << "FormatCode:   " << facts.formatCode << "\n"
      << "FormatClass:  " << facts.formatClass << "\n"
      << "SectorCount:  " << SectorsText(facts) << "\n"
      << "Compressed:   " << int{facts.compressed} << "\n"
      << "Payload:      " << PayloadText(facts) << "\n"
      << "Ratio:        " << RatioText(facts) << "\n";
  // The description is read separately, by file name; an empty string means there is none.
  const std::string description = ReadDescription(fileName);
  if (arguments.Has("--json")) {
    JsonObject json;
    json.String("file", fileName)
        .String("format", facts.formatName)
        .Number("formatCode", facts.formatCode)
        .Number("formatClass", facts.formatClass)
        .Number("sectorCount", facts.sectorCount)
        .Number("sectorBytes", facts.sectorBytes)
        .Bool("compressed", facts.compressed)
        .Number("payloadBytes", facts.payloadBytes)
        .String("md5", sums.md5)
        .String("sha1", sums.sha1)
        .String("sha256", sums.sha256)
        .StringOrNull("description", description);
    // The JSON branch returns here, so the text already put into `out` is dropped.
    std::cout << json.Text() << "\n";
    return kExitSuccess;
  }
  out << "MD5:          " << sums.md5 << "\n"
      << "SHA-1:        " << sums.sha1 << "\n"
      << "SHA-256:      " << sums.sha256 << "\n";
  // kNoneText stands in for a missing description.
  out << "Description:  " << (description.empty() ? std::string(kNoneText) : ForStdout(description)) << "\n";
  std::cout << out.str();
  return kExitSuccess;
}

// A failure of describe on `fileName`: a file that is no image is told as
// the other commands on images tell it.
int FailDescribe(const Command& command, const std::string& fileName, const std::string& message) {
  // For kNotAnImageFile, OpenImage is run again so that describe prints the same explanation and
  // raw-image hint as the other image commands. Should it open after all, the original message is
  // reported.
  if (message != kNotAnImageFile) return FailIn(command, message);
  std::variant<Image, int> opened = OpenImage(command, fileName);
  if (const int* status = std::get_if<int>(&opened)) return *status;
  return FailIn(command, message);
}

// With neither option it only reads the description. --set and --remove both go through
// ReplaceDescription, and --remove simply passes empty text.
int Describe(const Command& command, const Arguments& arguments) {
  const std::string& fileName = arguments.positional[0];
  const bool set = arguments.Has("--set");
  const bool remove = arguments.Has("--remove");
  if (set && remove) {
    std::cerr << "vnk describe: --set and --remove cannot be used together\n";
    return kExitUsage;
  }
  if (!set && !remove) {
    // Prints nothing for a missing or empty description, and still exits with success.
    Result<std::optional<DescriptionBlock>> block = FindImageDescription(fileName);
    if (!block) return FailDescribe(command, fileName, block.message());
    if (block->has_value() && !(*block)->text.empty()) {
      // The stored text is converted from Windows-1252 to UTF-8 before ForStdout escapes it for
      // the terminal.
      const std::string text = ForStdout(core::Cp1252ToUtf8((*block)->text));
      std::fwrite(text.data(), 1, text.size(), stdout);
      std::fputc('\n', stdout);
    }
    return kExitSuccess;
  }
  std::string text;
  if (set) {
    // DescriptionText checks and converts the typed text; a refusal counts as a usage error.
    Result<std::string> typed = DescriptionText(*arguments.Value("--set"));
    if (!typed) {
      std::cerr << "vnk describe: " << typed.message() << "\n";
      return kExitUsage;
    }
    text = typed.value();
  }
  Status replaced = ReplaceDescription(fileName, text);
  return replaced ? kExitSuccess : FailDescribe(command, fileName, replaced.message());
}

// A 1.44 MB disk, the largest of the formats.
constexpr std::size_t kLargestDisk = 2880 * kSectorSize;

// The bytes of a raw disk image: a whole floppy disk of one of the formats.
Result<ByteBuffer> ReadRawDisk(const std::string& rawName) {
  // Reads the raw disk from stdin (when rawName names it) or from a file, checks its size, and
  // returns it in a freshly allocated buffer.
  std::vector<uint8_t> piped;
  uint64_t size = 0;
  std::unique_ptr<files::ReadableFile> raw;
  if (NamesStandardStream(rawName, 0)) {
    // The stdin read is bounded by kLargestDisk, the size of a 2880-sector disk.
    Result<std::vector<uint8_t>> read = ReadStdin(kLargestDisk);
    if (!read) return read.failure();
    piped = std::move(read.value());
    size = piped.size();
  } else {
    auto opened = files::RealFileSystem().OpenForReading(rawName);
    if (!opened) return opened.failure();
    raw = std::move(opened.value());
    size = raw->Size();
  }
  // The size is checked against the formats before any buffer is allocated: 1474560 passes,
  // 1474561 does not.
  if (FindDiskFormatByBytes(size) == nullptr) {
    return Failure{"\"" + rawName + "\" is " + std::to_string(size) +
                   " bytes long, which is not a whole floppy disk: a raw image has 1474560, "
                   "1228800, 737280 or 368640 bytes"};
  }
  std::optional<ByteBuffer> sectors = ByteBuffer::Allocate(static_cast<std::size_t>(size));
  if (!sectors) return Failure{std::string(kMemoryAllocationError)};
  if (raw) {
    // One read at offset 0 fills the whole buffer, which has exactly the file's size.
    if (Status read = raw->ReadAt(0, sectors->bytes()); !read) return read.failure();
  } else {
    std::copy(piped.begin(), piped.end(), sectors->data());
  }
  return std::move(*sectors);
}

// Before a command writes `output` from `input`: nothing when it may go on
// (the output is stdout and no terminal, or a file it may replace that is not
// the input), else the exit status.
std::optional<int> CheckOutput(const Command& command, const Arguments& arguments, const std::string& input,
                               const std::string& output) {
  // When the output is stdout, RefuseTerminalOutput alone decides, and neither the own-input check
  // nor the replace question runs.
  if (NamesStandardStream(output, 1)) return RefuseTerminalOutput(command);
  // Only a named input file can be the same file as the output; stdin is skipped.
  if (!NamesStandardStream(input, 0)) {
    if (std::optional<int> refused = RefuseOwnInput(input, output)) return refused;
  }
  return ConfirmReplacing(command, arguments, output);
}

int Import(const Command& command, const Arguments& arguments) {
  const std::string& rawName = arguments.positional[0];
  const std::string& imageName = arguments.positional[1];
  std::string description;
  // The description is checked before any file is touched, so a bad TEXT fails as a usage error.
  if (auto typed = arguments.Value("--description")) {
    Result<std::string> text = DescriptionText(*typed);
    if (!text) return UsageError(command, text.message());
    description = text.value();
  }
  if (std::optional<int> refused = CheckOutput(command, arguments, rawName, imageName)) return *refused;

  Result<ByteBuffer> sectors = ReadRawDisk(rawName);
  if (!sectors) return FailIn(command, sectors.message());
  // The lookup cannot fail here, because ReadRawDisk already accepted the same size.
  ImageHeader header = FindDiskFormatByBytes(sectors->size())->Header();
  // The header and description are written either through WriteToStdout or to the named file.
  Status written = NamesStandardStream(imageName, 1)
                       ? WriteToStdout([&](files::WritableFile& file) {
                           return WriteImage(file, header, *sectors, &description);
                         })
                       : WriteImageFile(imageName, header, *sectors, &description);
  return written ? kExitSuccess : FailIn(command, written.message());
}

int Export(const Command& command, const Arguments& arguments) {
  const std::string& imageName = arguments.positional[0];
  const std::string& rawName = arguments.positional[1];
  // The output is checked before the image is opened, so a refused output costs no read of the
  // image.
  if (std::optional<int> refused = CheckOutput(command, arguments, imageName, rawName)) return *refused;
  std::variant<Image, int> opened = OpenImage(command, imageName);
  if (const int* status = std::get_if<int>(&opened)) return *status;
  const Image* image = &std::get<Image>(opened);
  // Writes exactly the image's sector bytes, with no header.
  Status written = NamesStandardStream(rawName, 1)
                       ? WriteToStdout([&](files::WritableFile& file) { return file.Write(image->sectors.bytes()); })
                       : files::WriteWholeFile(rawName, image->sectors.bytes());
  return written ? kExitSuccess : FailIn(command, written.message());
}

// Import and export accept -f as the short form of --force; the last two numbers bound the
// positional words.
const Command kImageCommands[] = {
    {"list", "list IMAGE", "List the files in the root directory stored in an image",
     "Prints one line per file or folder of the disk's root directory (folders end in\n"
     "\"   <DIR>\"), then the image's description, exactly as the window lists them.",
     {}, 1, 1, List},
    {"info", "info IMAGE [--json]", "Show an image's header, payload and description",
     "--json      prints one JSON object instead: file, format, formatCode,\n"
     "            formatClass, sectorCount, sectorBytes, compressed, payloadBytes,\n"
     "            md5, sha1, sha256 and description (or null); see vnk(1)",
     {{"--json", false}}, 1, 1, Info},
    {"describe", "describe IMAGE [--set TEXT | --remove]",
     "Print, replace or remove an image's description",
     "Without options prints the description (nothing when there is none).\n"
     "--set TEXT   gives the image TEXT as its description (a line break becomes a\n"
     "             blank, at most 256 characters, each one of Windows-1252; an empty TEXT\n"
     "             removes the description)\n"
     "--remove     removes the description\n"
     "The image is rewritten in one step: on any failure it keeps its old bytes.\n"
     "A file that is not an image is refused and left as it is, and so is one that\n"
     "another program is rewriting.\n"
     "On a terminal, control characters in the description are printed escaped\n"
     "(\\x1B); see TEXT in vnk(1).",
     {{"--set", true}, {"--remove", false}}, 1, 1, Describe},
    {"import", "import RAW IMAGE [--description TEXT] [--force]",
     "Make an image file from a raw floppy image (dd, mtools, emulators)",
     "RAW must hold a whole disk: 1474560, 1228800, 737280 or 368640 bytes; \"-\"\n"
     "reads it from stdin. IMAGE is written as a save writes it, or to stdout for\n"
     "\"-\" (never to a terminal); it must be another file than RAW.\n"
     "--force      replaces an existing IMAGE without asking (on a terminal vnk\n"
     "             asks; elsewhere an existing IMAGE is refused without it)",
     {{"--description", true}, {"--force", false, 'f'}}, 2, 2, Import},
    {"export", "export IMAGE RAW [--force]", "Write an image's sectors as a raw floppy image",
     "RAW receives the image's SectorCount x 512 bytes; \"-\" or /dev/stdout sends\n"
     "them to stdout (never to a terminal). RAW must be another file than IMAGE.\n"
     "--force      replaces an existing RAW without asking (on a terminal vnk\n"
     "             asks; elsewhere an existing RAW is refused without it)",
     {{"--force", false, 'f'}}, 2, 2, Export},
};

}  // namespace

// Hands out the command table as a span.
std::span<const Command> ImageCommands() { return kImageCommands; }

}  // namespace vornak::cli
