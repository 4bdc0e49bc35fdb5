// The capacity query and the root-directory enumeration over a disk's first
// sectors, as a drive hands them over.

#include "fuzz/check.h"
#include "fat/fat12.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vornak::fat;
  std::span<const uint8_t> disk(data, size);
  // FatCapacity gives -1 when it has no capacity to report; any other value must come with a
  // parameter block that ParseBiosParameterBlock accepts over the same bytes.
  const int64_t capacity = FatCapacity(disk);
  std::optional<BiosParameterBlock> bpb = ParseBiosParameterBlock(disk);
  vornak::fuzz::Check(capacity == -1 || bpb.has_value(), "a capacity needs a parameter block");
  if (bpb) {
    // The sector count is widened to 64 bits before the multiplication, so the product of the two
    // fields cannot wrap.
    vornak::fuzz::Check(capacity >= 0 && static_cast<uint64_t>(capacity) <=
                                             uint64_t{bpb->totalSectors} * bpb->bytesPerSector,
                        "the capacity lies within the disk");
  }
  // A listing is checked only when RootDirectoryEntries gives one: it then needs a parameter
  // block, no more names than rootEntries, and each name must be non-empty and at most 255 times
  // three bytes long.
  std::optional<std::vector<DiskEntry>> entries = RootDirectoryEntries(disk);
  if (!entries) return 0;
  vornak::fuzz::Check(bpb.has_value(), "no listing without a parameter block");
  vornak::fuzz::Check(entries->size() <= bpb->rootEntries, "at most one name per entry");
  for (const DiskEntry& entry : *entries) {
    vornak::fuzz::Check(!entry.name.empty() && entry.name.size() <= 255 * 3, "sound names");
  }
  return 0;
}
