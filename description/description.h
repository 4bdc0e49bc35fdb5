#pragma once

// The description of an image file: finding, reading, replacing and removing
// the description block (image/description_block.h) of a named file. The block
// is looked for only after the payload, so every operation here first checks
// the file as every reader of images does, and a file that is no image has no
// description and is never rewritten.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "image/description_block.h"
#include "image/image_format.h"
#include "files/files.h"
#include "core/status.h"

namespace vornak {

// The description block of an open image file, nothing when it has none;
// kNotAnImageFile when the file is no image.
Result<std::optional<DescriptionBlock>> FindImageDescription(files::ReadableFile& file);
// The same by name; kErrorOpeningFile and the name when it cannot be opened.
Result<std::optional<DescriptionBlock>> FindImageDescription(
    const std::string& fileName, files::FileSystem& fs = files::RealFileSystem());

// True when the file is an image with a description.
bool HasDescription(const std::string& fileName,
                    files::FileSystem& fs = files::RealFileSystem());

// The description of a file in UTF-8, empty when it has none, is no image or
// cannot be read. Also shows the text in the description editor's box (see
// SetDescriptionBoxHook).
std::string ReadDescription(const std::string& fileName,
                            files::FileSystem& fs = files::RealFileSystem());
// The same for an image just read from the open `file`: only the bytes after
// its payload are read again.
std::string ReadDescription(files::ReadableFile& file, const Image& image);

// Cuts the block off an image, leaving its other bytes unchanged. An image
// without a block is left as it is; a file that is no image is refused with
// kNotAnImageFile and left as it is.
Status RemoveDescription(const std::string& fileName,
                         files::FileSystem& fs = files::RealFileSystem());

// Gives an image the UTF-8 `text` as its only description: its bytes before any old
// block (the header, the whole payload and whatever follows it), then the new
// block (none for an empty text). A file that is no image is refused with
// kNotAnImageFile. The file is rewritten through ReplaceFile, so on any
// failure it keeps its old bytes, old description included; it is locked for
// writing (files::WriteLock) from its read to its rename, and another
// program writing it makes the replacement fail at once.
Status ReplaceDescription(const std::string& fileName, std::string_view text,
                          files::FileSystem& fs = files::RealFileSystem());

// The description editor registers here to have its box show every text that
// ReadDescription reads (an empty text clears the box).
void SetDescriptionBoxHook(std::function<void(const std::string& text)> hook);

}  // namespace vornak
