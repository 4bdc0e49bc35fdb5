#pragma once

// The fixed texts of the main window: captions, menu items, hints and
// messages, exactly as the user sees them.

#include <string>
#include <string_view>

namespace vornak {

inline constexpr const char* kApplicationTitle = "Vornak";

// Controls.
inline constexpr const char* kSaveImageTo = "Save Image to...";
inline constexpr const char* kRestoreImageFrom = "Restore Image from...";
inline constexpr const char* kBrowse = "Browse...";
inline constexpr const char* kActionGroupCaption = "Action To Perform";
inline constexpr const char* kSaveImageItem = "Save Image";
inline constexpr const char* kRestoreImageItem = "Restore Image";
inline constexpr const char* kActionGroupHint = "Save Image to file or Restore  image to disk.";
inline constexpr const char* kDriveGroupCaption = "Drive";
inline constexpr const char* kDriveGroupHint = "Select drive to use.";
inline constexpr const char* kDriveAItem = "A:";
inline constexpr const char* kDriveBItem = "B:";
inline constexpr const char* kStartButtonDesignCaption = "Save Image of DRIVE A: To File";
inline constexpr const char* kDiskFilesHeading = "Disk Files...";

// The captions that follow the selected action and drive: startButton's, and
// the progress dialog's as actionGroup sets it and as every other trigger
// sets it.
struct SelectionCaptions {
  const char* button;
  const char* progressByActionGroup;
  const char* progress;
};
// Indexed [action][drive].
inline constexpr SelectionCaptions kSelectionCaptions[2][2] = {
    {{"SAVE Image of DRIVE A: To File", "Saving Image of DRIVE A: to File.", "Saving Image of DRIVE A:"},
     {"SAVE Image of DRIVE B: To File", "Saving Image of DRIVE B: to File.", "Saving Image of DRIVE B:"}},
    {{"RESTORE Image To DRIVE A:", "Restoring Image to DRIVE A:", "Restoring Image to DRIVE A:"},
     {"RESTORE Image To DRIVE B:", "Restoring Image to DRIVE B:", "Restoring Image to DRIVE B:"}},
};

// The files windows.
inline constexpr const char* kNoDriveThere = "There is no drive ";
inline constexpr const char* kFilesWindowReadsTheDrive =
    "A files window is still reading a disk. Wait until it shows the files, or close it.";

// File names.
inline constexpr std::string_view kDefaultExtension = "vnk";
inline constexpr const char* kSaveDialogFilter = "Vornak files (*.vnk)|*.vnk|All files (*.*)|*.*";
inline constexpr const char* kOpenDialogFilter = "Vornak files(*.vnk)|*.vnk|All files (*.*)|*.*";

// The rescue's map beside the image: its name is the image's with this added.
inline constexpr std::string_view kMapExtension = ".map";
inline std::string MapOverwriteQuestionText(const std::string& map) {
  return "The map kept beside the image already exists:\n\n" + map + "\n\nDo you wish to over write it ?";
}
inline std::string MapIsTheImageText(const std::string& map) {
  return "\"" + map + "\" is the image itself: the map and the image must be two files.";
}
inline std::string MapNotAFileText(const std::string& map) {
  return "Cannot write \"" + map + "\": it is not a file.";
}

}  // namespace vornak
