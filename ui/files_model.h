#pragma once

// The files of a disk as Qt's item views show them: every file and folder of
// a disk::FileTree with its name, size, time of last change and attributes,
// deleted entries greyed (and marked when they cannot be brought back), and
// damaged ones marked with the reason on hover. FilesFilter sorts the rows
// by any column, folders first, and hides the deleted ones unless asked.

#include <QAbstractItemModel>
#include <QSortFilterProxyModel>
#include <functional>
#include <vector>

#include "disk/file_tree.h"

class QMimeData;

namespace vornak {

// Builds the data of a drag of these nodes; nullptr starts no drag.
using DragDataHook = std::function<QMimeData*(const std::vector<int>& nodes)>;

class FilesModel final : public QAbstractItemModel {
  Q_OBJECT

 public:
  enum Column { kNameColumn, kSizeColumn, kModifiedColumn, kAttributesColumn, kColumnCount };
  // What a column sorts by: the size as a number, the time as DOS packs it
  // (date, then time: later is larger), the name without regard to case.
  static constexpr int kSortRole = Qt::UserRole + 1;

  explicit FilesModel(disk::FileTree tree, QObject* parent = nullptr);

  const disk::FileTree& Tree() const { return tree_; }
  // The node an index stands for; -1 for the invalid index.
  static int NodeOf(const QModelIndex& index);
  QModelIndex IndexOf(int node, int column = kNameColumn) const;
  // Called for a drag of the view's selection.
  void SetDragData(DragDataHook hook) { dragData_ = std::move(hook); }

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;

 private:
  const std::vector<int>& ChildrenOf(int node) const;

  disk::FileTree tree_;
  std::vector<int> row_;  // each node's row in its folder
  DragDataHook dragData_;
};

// Sorts the rows of a FilesModel, folders before files whichever way, and
// shows deleted entries only while asked to.
class FilesFilter final : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;
  void SetShowDeleted(bool show);

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

 private:
  const FilesModel* Files() const;

  bool showDeleted_ = false;
};

// The nodes among `nodes` that do not lie inside another of them, each once,
// in the order first given.
std::vector<int> OutermostNodes(const disk::FileTree& tree, const std::vector<int>& nodes);

}  // namespace vornak
