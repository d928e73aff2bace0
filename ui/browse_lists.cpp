/*
 * Three widgets fill themselves from the drive map and the disk, and report what the user picks by
 * signals. A folder change resolves the path, reads the folder and only then replaces what the
 * list shows, so a failure leaves the old content in place. The folder list keeps a full path for
 * each row beside the visible items, and the two must stay in step. The file list keeps stored
 * names in its model and turns them into readable text only for display, so its callers get names
 * that still match the disk.
 */
#include "ui/browse_lists.h"

#include "platform/host_name.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPainter>
#include <QStringListModel>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>

namespace kavrel::ui {

namespace {
// The file names as stored (bytes that are not UTF-8 kept as escapes), shown
// in their readable form; the selection reads the stored names.
class HostNameListModel : public QStringListModel {
 public:
  using QStringListModel::QStringListModel;
  // Only the display role is translated. stringList() and the other roles keep the stored name,
  // which may differ from the text on screen.
  QVariant data(const QModelIndex& index, int role) const override {
    QVariant value = QStringListModel::data(index, role);
    if (role == Qt::DisplayRole) return readableName(value.toString());
    return value;
  }
};
}  // namespace

// ---- drvLB

DriveListBox::DriveListBox(const DriveMap& drives, QWidget* parent) : QComboBox(parent) {
  // Each entry must have at least one character, since its first one is taken as the letter.
  for (const QString& drive : drives.drives()) addItem(drive, QVariant(drive[0].toUpper()));
  // activated fires only on a user's choice, not on setCurrentIndex, which is why showDrive can
  // move the selection without driveChosen being emitted.
  connect(this, &QComboBox::activated, this, [this](int) { Q_EMIT driveChosen(drive()); });
}

// Gives a null QChar while nothing is selected, for instance when no drive is mapped.
QChar DriveListBox::drive() const {
  const QString text = currentText();
  return text.isEmpty() ? QChar() : text[0].toUpper();
}

// Compares letters without regard to case. A letter that is not in the list leaves the selection
// as it was.
void DriveListBox::showDrive(QChar letter) {
  for (int i = 0; i < count(); ++i) {
    if (itemText(i)[0].toUpper() == letter.toUpper()) {
      setCurrentIndex(i);
      return;
    }
  }
}

// ---- dirLB

namespace {

constexpr int kLevelRole = Qt::UserRole + 1;

// Indents each entry by its level, as a folder tree would.
class LevelDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem indented = option;
    // Only the left edge moves, so the right edge stays inside the row and the icon and text shift
    // together.
    indented.rect.adjust(indentOf(index, option), 0, 0, 0);
    QStyledItemDelegate::paint(painter, indented, index);
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.rwidth() += indentOf(index, option);
    return size;
  }

 private:
  // Pixels for an entry's level: two thirds of the font height per level, but at least 6. With a
  // height of 15, level 2 gives 2 * 10 = 20. An item without the role counts as level 0.
  static int indentOf(const QModelIndex& index, const QStyleOptionViewItem& option) {
    return index.data(kLevelRole).toInt() * std::max(6, option.fontMetrics.height() * 2 / 3);
  }
};

}  // namespace

// drives is kept by reference for later setPath calls, so it must outlive the list.
FolderListBox::FolderListBox(const DriveMap& drives, QWidget* parent) : QListWidget(parent), drives_(drives) {
  setItemDelegate(new LevelDelegate(this));
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  connect(this, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { Q_EMIT entryClicked(row(item)); });
}

void FolderListBox::keyPressEvent(QKeyEvent* event) {
  // Enter on an entry opens it, as a click does; on the folder already open
  // it goes to the window (a dialog's default button).
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // currentRow() is the highlighted row, while currentRow_ is the row of the open folder; they
    // differ once the arrow keys have moved the highlight.
    if (currentRow() >= 0 && currentRow() != currentRow_) {
      Q_EMIT entryClicked(currentRow());
      return;
    }
    // An ignored key event travels on to the parent widget, which lets the dialog see Enter.
    event->ignore();
    return;
  }
  QListWidget::keyPressEvent(event);
}

QString FolderListBox::entryPath(int row) const {
  if (row < 0 || row >= static_cast<int>(entryPaths_.size())) return QString();
  return entryPaths_[row];
}

Status FolderListBox::setPath(const QString& path) {
  // The current folder serves as the base, so a path without a drive is relative to it and a blank
  // path means the folder already open.
  auto resolved = resolveFolder(drives_, path, folder_.windowsPath);
  if (!resolved.ok()) {
    // A click or key may have moved the highlight to the entry that failed; this puts it back on
    // the open folder.
    setCurrentRow(currentRow_);
    return resolved.status();
  }
  auto listing = listFolder(resolved.value().hostPath);
  if (!listing.ok()) {
    setCurrentRow(currentRow_);
    return listing.status();
  }
  // refresh() passes a reference to folder_.windowsPath as path, so path must not be read from
  // here on.
  folder_ = std::move(resolved).value();

  const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
  const QString root = folder_.windowsPath.left(3);
  clear();
  entryPaths_.clear();
  // Adds the item and its full path together, which keeps entryPaths_[row] valid for each row.
  auto add = [this](const QString& text, const QIcon& icon, int level, const QString& fullPath) {
    auto* item = new QListWidgetItem(icon, readableName(text));
    item->setData(kLevelRole, level);
    addItem(item);
    entryPaths_.push_back(fullPath);
  };
  add(root.toLower(), open, 0, root);
  QString chainPath = root;
  for (int level = 0; level < folder_.chain.size(); ++level) {
    // root already ends in a backslash, so the first name is joined without one. C:\tmp\sub gives
    // the rows c:\, tmp and sub, with currentRow_ 2 and its sub-folders at level 3.
    chainPath = level == 0 ? root + folder_.chain[0] : chainPath + QLatin1Char('\\') + folder_.chain[level];
    add(folder_.chain[level], open, level + 1, chainPath);
  }
  currentRow_ = static_cast<int>(entryPaths_.size()) - 1;
  const int subLevel = static_cast<int>(folder_.chain.size()) + 1;
  const QString prefix = folder_.chain.isEmpty() ? root : folder_.windowsPath + QLatin1Char('\\');
  for (const QString& name : listing.value().folders) add(name, closed, subLevel, prefix + name);
  setCurrentRow(currentRow_);
  scrollToItem(item(currentRow_));
  // Emitted last, so that a slot finds the rows, the paths and the highlight already renewed.
  Q_EMIT pathChanged(folder_.windowsPath);
  return Status::success();
}

// ---- filLB

FileListBox::FileListBox(QWidget* parent) : QListView(parent), model_(new HostNameListModel(this)) {
  setModel(model_);
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
}

Status FileListBox::setHostFolder(const QString& hostFolder) {
  auto listing = listFolder(hostFolder);
  // Returning before hostFolder_ is assigned keeps it naming the folder whose files are on show,
  // which is the one refresh() reads again.
  if (!listing.ok()) return listing.status();
  hostFolder_ = hostFolder;
  model_->setStringList(listing.value().files);
  clearSelection();
  scrollToTop();
  return Status::success();
}

QStringList FileListBox::names() const { return model_->stringList(); }

QStringList FileListBox::selectedNames() const {
  QModelIndexList rows = selectionModel()->selectedRows();
  // The selection model promises no order for its rows, so they are sorted to match the list.
  std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  QStringList names;
  names.reserve(rows.size());
  const QStringList& all = model_->stringList();
  for (const QModelIndex& index : rows) names << all.at(index.row());
  return names;
}

void FileListBox::selectName(const QString& name, bool select) {
  // Looks for the stored name, exact in case, not the readable text. An unknown name changes
  // nothing.
  const int row = static_cast<int>(model_->stringList().indexOf(name));
  if (row < 0) return;
  // Neither flag clears the rest of the selection, so repeated calls build up a set of files.
  selectionModel()->select(model_->index(row),
                           select ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
}

}  // namespace kavrel::ui
