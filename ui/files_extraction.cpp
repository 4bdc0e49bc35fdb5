#include "ui/files_extraction.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <QDir>
#include <QList>
#include <QMimeData>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "fat/fat_volume.h"
#include "files/folder_writer.h"
#include "ui/text.h"

namespace vornak::ui {

using core::Button;
using core::DialogKind;
using disk::Found;

namespace {

// "1 file", "N files".
QString Files(int count) { return count == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(count); }

// One message of an extraction.
struct Said {
  std::string text;
  bool failure = false;
};

// An extraction of some nodes of a tree from the window.
class NodeExtraction {
 public:
  NodeExtraction(const disk::SourceDisk& source, const disk::FileTree& tree, const std::vector<int>& nodes,
                 bool withDeleted)
      : source_(source), writer_(source.file) {
    std::vector<Found> named;
    for (int node : nodes) named.push_back(disk::TargetOf(tree, node));
    targets_ = disk::TakenOnce(named);
    // Files still there first, as in a folder: a deleted file's clusters are
    // free for them.
    std::stable_partition(targets_.begin(), targets_.end(), [](const Found& found) { return !found.entry->deleted; });
    Result<fat::FatVolume> volume = fat::FatVolume::Open(source.bytes.bytes());
    if (!volume) {
      problem_ = volume.message();
      return;
    }
    volume_.emplace(std::move(*volume));
    volume_->MarkUnreadable(source.unreadable);
    extractor_.emplace(*volume_, writer_, [this](const std::string& text, bool failure) {
      said_.push_back({text, failure});
    });
    extractor_->withDeleted = withDeleted;
  }

  // Why nothing can be extracted; empty when the disk can be read.
  const std::string& Problem() const { return problem_; }
  disk::Extractor& Extractor() { return *extractor_; }
  const std::vector<Found>& Targets() const { return targets_; }
  std::vector<Said>& Messages() { return said_; }

  // Extracts into the folder `dest`, made when missing; false when it
  // cannot be opened (Problem says why).
  bool Into(const std::string& dest) {
    extractor_->failed = !source_.unreadable.empty();
    Status done = extractor_->Extract(targets_, dest);
    if (!done) problem_ = done.message();
    return static_cast<bool>(done);
  }

 private:
  const disk::SourceDisk& source_;
  files::FolderWriter writer_;
  std::vector<Found> targets_;
  std::optional<fat::FatVolume> volume_;
  std::optional<disk::Extractor> extractor_;
  std::vector<Said> said_;
  std::string problem_;
};

// The lines of `said`, one a line.
QString Lines(const std::vector<Said>& said) {
  QStringList lines;
  for (const Said& one : said) lines << FromText(one.text);
  return lines.join('\n');
}

void TellNothingExtracted(core::Dialogs& dialogs, const QString& why) {
  dialogs.Ask({DialogKind::Warning, "", ToText(QString(kNothingExtracted) + '\n' + why), {Button::Ok}});
}

// The one message that tells how an extraction into `dest` went.
void TellOutcome(core::Dialogs& dialogs, NodeExtraction& extraction, const std::string& dest, bool unreadable) {
  const disk::Extractor& extractor = extraction.Extractor();
  const QString count = Files(extractor.filesWritten);
  const QString folder = FromPath(dest);
  QStringList lines;
  if (unreadable) lines << kUnreadableSectors;
  if (!extraction.Messages().empty()) lines << Lines(extraction.Messages());
  if (!extractor.kept.empty()) lines << QString(kKept).arg(Files(static_cast<int>(extractor.kept.size())));
  if (lines.isEmpty()) {
    dialogs.ShowMessage(ToText(QString(kExtracted).arg(count, folder)));
    return;
  }
  const DialogKind kind = extractor.failed ? DialogKind::Warning : DialogKind::Information;
  const QString text = QString(kExtractedWithProblems).arg(count, folder) + '\n' + lines.join('\n');
  dialogs.Ask({kind, "", ToText(text), {Button::Ok}});
}

}  // namespace

void ExtractNodes(core::Dialogs& dialogs, const disk::SourceDisk& source, const disk::FileTree& tree,
                  const std::vector<int>& nodes, bool withDeleted) {
  core::FileDialogRequest request;
  request.type = core::FileDialogType::Folder;
  request.noReadOnlyReturn = true;
  request.title = kExtractToFolder;
  const std::optional<std::string> dest = dialogs.ChooseFile(request);
  if (!dest) return;

  NodeExtraction extraction(source, tree, nodes, withDeleted);
  if (!extraction.Problem().empty()) return TellNothingExtracted(dialogs, FromText(extraction.Problem()));
  disk::Extractor& extractor = extraction.Extractor();

  // Before anything is written: what would be written over, and whether
  // that is the file being read.
  const disk::ExtractionCheck check = extractor.Check(extraction.Targets(), *dest);
  if (!check.existing.empty()) {
    const int count = static_cast<int>(check.existing.size());
    const QString question = count == 1 ? QString(kOneAlreadyThere).arg(FromPath(*dest))
                                        : QString(kManyAlreadyThere).arg(count).arg(FromPath(*dest));
    switch (dialogs.Ask({DialogKind::Warning, "", ToText(question), {Button::Yes, Button::No, Button::Cancel}})) {
      case Button::Yes:
        if (check.refused) return TellNothingExtracted(dialogs, Lines(extraction.Messages()));
        extractor.replace = true;
        break;
      case Button::No: extractor.keepExisting = true; break;
      default: return;
    }
  }
  extraction.Messages().clear();  // a refusal of files now left alone

  if (!extraction.Into(*dest)) return TellNothingExtracted(dialogs, FromText(extraction.Problem()));
  TellOutcome(dialogs, extraction, *dest, !source.unreadable.empty());
}

DragCache::~DragCache() {
  if (folder_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::string DragCache::NewDragFolder() {
  if (folder_.empty()) {
    // mkdtemp makes it 0700: only this user may look into what is dragged.
    std::string pattern = ToPath(QDir::tempPath()) + "/vornak-drag-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return "";
    folder_ = pattern;
  }
  std::string pattern = folder_ + "/XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return "";
  return pattern;
}

QMimeData* DragDataFor(DragCache& cache, const disk::SourceDisk& source, const disk::FileTree& tree,
                       const std::vector<int>& nodes, bool withDeleted) {
  const std::string folder = cache.NewDragFolder();
  if (folder.empty()) return nullptr;
  NodeExtraction extraction(source, tree, nodes, withDeleted);
  if (!extraction.Problem().empty() || !extraction.Into(folder)) return nullptr;
  // The folder was made for this drag: all it holds is what was dragged.
  QList<QUrl> urls;
  const QDir dragged(FromPath(folder));
  for (const QString& name : dragged.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                               QDir::Name)) {
    urls << QUrl::fromLocalFile(dragged.filePath(name));
  }
  if (urls.isEmpty()) return nullptr;
  auto* data = new QMimeData;
  data->setUrls(urls);
  return data;
}

}  // namespace vornak::ui
