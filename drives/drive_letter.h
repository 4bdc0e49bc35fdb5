#pragma once

// The letter of a floppy drive: A: or B:, the two drives a PC's floppy
// controller serves. Every layer names a drive by its letter; the place of a
// drive in a table or a bit of a drive mask comes from IndexOf alone.

#include <cstdint>
#include <optional>
#include <string>

namespace vornak::drives {

enum class DriveLetter : uint8_t { A, B };

inline constexpr DriveLetter kDriveLetters[] = {DriveLetter::A, DriveLetter::B};

// 0 for A:, 1 for B:.
constexpr int IndexOf(DriveLetter letter) { return static_cast<int>(letter); }

// The letter at place `index` (0 or 1); nothing for any other.
constexpr std::optional<DriveLetter> DriveLetterAt(int index) {
  if (index == 0) return DriveLetter::A;
  if (index == 1) return DriveLetter::B;
  return std::nullopt;
}

// "A:" or "B:".
inline std::string DriveText(DriveLetter letter) { return letter == DriveLetter::A ? "A:" : "B:"; }

}  // namespace vornak::drives
