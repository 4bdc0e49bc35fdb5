// The FAT12 file reader on a whole hostile disk: every folder walked, every
// file read (deleted ones too). However the bytes lie, the walk ends, reads
// each cluster at most once, and gives no file more bytes than its size.

#include <functional>

#include "fuzz/check.h"
#include "fat/fat_volume.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vornak;
  using namespace vornak::fat;
  const std::span<const uint8_t> disk(data, size);
  Result<FatVolume> volume = FatVolume::Open(disk);
  if (!volume) return 0;
  (void)volume->Label();

  std::size_t entries = 0;
  std::size_t fileBytes = 0;
  std::function<void(const FatEntry*)> walk = [&](const FatEntry* folder) {
    FolderContents contents = volume->ReadFolder(folder, true);
    entries += contents.entries.size();
    for (const FatEntry& entry : contents.entries) {
      if (entry.IsFolder()) {
        if (!entry.deleted) walk(&entry);
        continue;
      }
      FileContents file = volume->ReadFile(entry);
      fuzz::Check(file.bytes.size() <= entry.size, "no file longer than its size");
      fuzz::Check(file.bytes.size() == entry.size || !file.problem.empty(), "a short file says why");
      fileBytes += file.bytes.size();
    }
  };
  walk(nullptr);
  // Each 32 bytes of the disk hold one entry at most, and each cluster is
  // read for one file or folder at most.
  fuzz::Check(entries <= size / 32, "each entry read once");
  fuzz::Check(fileBytes <= size, "each cluster read once");
  return 0;
}
