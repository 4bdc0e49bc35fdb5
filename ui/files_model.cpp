/*
 * Presents a disk::FileTree to Qt's item views, then sorts and filters it. FilesModel stores each
 * node's position in tree_.nodes as the internal id of its model indexes. index() finds a node
 * through its parent's child list, while parent() and IndexOf find a node's row through row_,
 * which the constructor fills once. data() answers per role and column, and kSortRole gives
 * FilesFilter raw values to compare. FilesFilter reads the tree back through its source model to
 * hide deleted rows and put folders first, and mimeData passes the outermost dragged nodes to the
 * hook set with SetDragData.
 */
#include "ui/files_model.h"

#include <QApplication>
#include <QMimeData>
#include <QPalette>
#include <QStyle>
#include <algorithm>
#include <unordered_set>

#include "fat/fat_directory.h"
#include "ui/text.h"

namespace vornak {

using disk::FileNode;
using ui::FromText;

namespace {

// Indexed by the Column enum, so the order must match it; headerData checks the section against
// kColumnCount before indexing.
constexpr const char* kColumnTitles[] = {"Name", "Size", "Modified", "Attributes"};
constexpr const char* kLostMark = " (lost)";

// A deleted file whose clusters are gone.
bool IsLost(const FileNode& node) { return node.entry.deleted && !node.recoverable; }

// Decodes the entry's packed DOS date and time, then renders them as the fat library's date-time
// text.
QString ModifiedText(const fat::FatEntry& entry) {
  return FromText(fat::DateTimeText(fat::DecodeFatDateTime(entry.date, entry.time)));
}

}  // namespace

// row_ has one slot per node. Numbering the roots, then every node's children, gives each node its
// position in the list that holds it. Example: roots {4, 7} give row_[4] = 0 and row_[7] = 1. A
// node listed nowhere keeps row 0.
FilesModel::FilesModel(disk::FileTree tree, QObject* parent)
    : QAbstractItemModel(parent), tree_(std::move(tree)), row_(tree_.nodes.size(), 0) {
  auto number = [this](const std::vector<int>& children) {
    for (std::size_t row = 0; row < children.size(); ++row) row_[std::size_t(children[row])] = int(row);
  };
  number(tree_.roots);
  for (const FileNode& node : tree_.nodes) number(node.children);
}

// The id is the node's position in tree_.nodes, as set by createIndex in index() and IndexOf.
int FilesModel::NodeOf(const QModelIndex& index) { return index.isValid() ? static_cast<int>(index.internalId()) : -1; }

QModelIndex FilesModel::IndexOf(int node, int column) const {
  // Any node outside tree_.nodes, including a negative parent, gives the invalid index. This is
  // how parent() reports a top-level node.
  if (node < 0 || std::size_t(node) >= tree_.nodes.size()) return {};
  return createIndex(row_[std::size_t(node)], column, quintptr(node));
}

const std::vector<int>& FilesModel::ChildrenOf(int node) const {
  // A negative node stands for the invisible root, whose children are tree_.roots.
  return node < 0 ? tree_.roots : tree_.nodes[std::size_t(node)].children;
}

QModelIndex FilesModel::index(int row, int column, const QModelIndex& parent) const {
  // Only column-0 items have children, as Qt's tree views expect.
  if (column < 0 || column >= kColumnCount || row < 0 || parent.column() > 0) return {};
  const std::vector<int>& children = ChildrenOf(NodeOf(parent));
  if (std::size_t(row) >= children.size()) return {};
  return createIndex(row, column, quintptr(children[std::size_t(row)]));
}

QModelIndex FilesModel::parent(const QModelIndex& child) const {
  const int node = NodeOf(child);
  if (node < 0) return {};
  // The parent index is always in the name column, the default of IndexOf.
  return IndexOf(tree_.nodes[std::size_t(node)].parent);
}

int FilesModel::rowCount(const QModelIndex& parent) const {
  if (parent.column() > 0) return 0;
  return static_cast<int>(ChildrenOf(NodeOf(parent)).size());
}

int FilesModel::columnCount(const QModelIndex&) const { return kColumnCount; }

QVariant FilesModel::data(const QModelIndex& index, int role) const {
  const int at = NodeOf(index);
  if (at < 0) return {};
  const FileNode& node = tree_.nodes[std::size_t(at)];
  const fat::FatEntry& entry = node.entry;
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole:
      switch (column) {
        case kNameColumn:
          // Only the shown name carries the lost mark; the sort value below is the bare name.
          return FromText(entry.name) + (IsLost(node) ? kLostMark : "");
        case kSizeColumn:
          return entry.IsFolder() ? QString() : QString::number(entry.size);
        case kModifiedColumn:
          return ModifiedText(entry);
        case kAttributesColumn:
          return FromText(fat::AttributeLetters(entry.attributes));
      }
      break;
    case kSortRole:
      switch (column) {
        case kNameColumn:
          return FromText(entry.name);
        case kSizeColumn:
          // Folders count as size 0, although lessThan already puts them apart from files.
          return entry.IsFolder() ? qulonglong{0} : qulonglong{entry.size};
        // DOS packs the year, month and day above the hour, minute and seconds.
        case kModifiedColumn:
          // The date fills the upper 16 bits, so any later day outranks every time of an earlier
          // day. Example: date 0x5A21 and time 0x6000 give 0x5A216000.
          return qulonglong{entry.date} << 16 | entry.time;
        case kAttributesColumn:
          return FromText(fat::AttributeLetters(entry.attributes));
      }
      break;
    case Qt::ToolTipRole:
      if (column != kNameColumn) break;
      // Shows the 8.3 short name, with the node's problem on a second line when there is one.
      return node.problem.empty() ? FromText(entry.shortName)
                                  : FromText(entry.shortName) + "\n" + FromText(node.problem);
    case Qt::ForegroundRole:
      // Every column of a deleted row takes the disabled text colour.
      if (entry.deleted) return QApplication::palette().brush(QPalette::Disabled, QPalette::Text);
      break;
    case Qt::DecorationRole: {
      if (column != kNameColumn) break;
      QStyle* style = QApplication::style();
      // A deleted file's problem is why it cannot come back: its mark is the name's.
      if (!node.problem.empty() && !entry.deleted) return style->standardIcon(QStyle::SP_MessageBoxWarning);
      return style->standardIcon(entry.IsFolder() ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
    }
    case Qt::TextAlignmentRole:
      // Sizes are right-aligned so their digits line up.
      if (column == kSizeColumn) return int(Qt::AlignRight | Qt::AlignVCenter);
      break;
  }
  return {};
}

QVariant FilesModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumnCount) return {};
  return QString(kColumnTitles[section]);
}

Qt::ItemFlags FilesModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // Every valid item may start a drag; mimeData decides whether one really begins.
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QMimeData* FilesModel::mimeData(const QModelIndexList& indexes) const {
  if (!dragData_) return nullptr;
  std::vector<int> nodes;
  // Qt passes one index per selected cell, so each row appears once per column. OutermostNodes
  // drops these repeats, along with nodes inside a dragged folder.
  for (const QModelIndex& index : indexes) nodes.push_back(NodeOf(index));
  return dragData_(OutermostNodes(tree_, nodes));
}

void FilesFilter::SetShowDeleted(bool show) {
  showDeleted_ = show;
  // Re-runs filterAcceptsRow over all rows, so the change shows at once.
  invalidateFilter();
}

const FilesModel* FilesFilter::Files() const { return qobject_cast<const FilesModel*>(sourceModel()); }

bool FilesFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  if (showDeleted_) return true;
  const int node = FilesModel::NodeOf(sourceModel()->index(sourceRow, 0, sourceParent));
  // A rejected folder also hides everything under it, because the proxy never asks about rows
  // below a rejected parent.
  return node >= 0 && !Files()->Tree().nodes[std::size_t(node)].entry.deleted;
}

bool FilesFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  const disk::FileTree& tree = Files()->Tree();
  const bool leftFolder = tree.nodes[std::size_t(FilesModel::NodeOf(left))].entry.IsFolder();
  const bool rightFolder = tree.nodes[std::size_t(FilesModel::NodeOf(right))].entry.IsFolder();
  // Folders come first in either order of sorting, which reverses this answer.
  if (leftFolder != rightFolder) return (sortOrder() == Qt::AscendingOrder) == leftFolder;
  const QVariant a = left.data(FilesModel::kSortRole);
  const QVariant b = right.data(FilesModel::kSortRole);
  // The name and attribute columns give strings, compared without regard to case. The size and
  // time columns give numbers.
  if (a.typeId() == QMetaType::QString) {
    return QString::compare(a.toString(), b.toString(), Qt::CaseInsensitive) < 0;
  }
  return a.toULongLong() < b.toULongLong();
}

// given holds every requested node for the ancestor test, and taken keeps the first copy of a
// repeated node. Example: nodes {3, 8, 3}, where 8's parent is 3, give {3}.
std::vector<int> OutermostNodes(const disk::FileTree& tree, const std::vector<int>& nodes) {
  const std::unordered_set<int> given(nodes.begin(), nodes.end());
  std::unordered_set<int> taken;
  std::vector<int> outermost;
  for (int node : nodes) {
    if (node < 0 || std::size_t(node) >= tree.nodes.size() || taken.count(node) != 0) continue;
    bool inside = false;
    // Walks up the parent chain until a negative parent, stopping at the first ancestor that was
    // also requested.
    for (int above = tree.nodes[std::size_t(node)].parent; above >= 0 && !inside;
         above = tree.nodes[std::size_t(above)].parent) {
      inside = given.count(above) != 0;
    }
    if (inside) continue;
    taken.insert(node);
    outermost.push_back(node);
  }
  return outermost;
}

}  // namespace vornak
