#pragma once

// The two kinds of text the windows show besides their own captions: the
// libraries' text (names and descriptions read from disks and images, already
// converted from their code pages to UTF-8, see core/codepage.h) and file
// names (Linux paths, in the locale's encoding).

#include <QFile>
#include <QString>
#include <string>

namespace vornak::ui {

inline QString FromText(const std::string& text) { return QString::fromStdString(text); }
inline std::string ToText(const QString& text) { return text.toStdString(); }

inline QString FromPath(const std::string& path) {
  return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}
inline std::string ToPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace vornak::ui
