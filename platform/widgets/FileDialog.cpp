#include "platform/widgets/FileDialog.h"

#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>

FileDialog::FileDialog(Purpose purpose, QWidget* owner) : QFileDialog(owner) {
  setOption(QFileDialog::DontUseNativeDialog, true);
  // Qt shows a filter's patterns after its text unless told not to; the texts given here
  // already name their patterns the way the user should see them.
  setOption(QFileDialog::HideNameFilterDetails, true);
  setFileMode(QFileDialog::AnyFile);
  if (purpose == Purpose::Open) {
    setAcceptMode(QFileDialog::AcceptOpen);
    setLabelText(QFileDialog::Accept, QStringLiteral("Открыть"));
  } else {
    setAcceptMode(QFileDialog::AcceptSave);
    setOption(QFileDialog::DontConfirmOverwrite, true);
  }
}

void FileDialog::SetFilters(const QList<Filter>& filters) {
  // Qt separates patterns by spaces and takes them from the last parentheses; with the
  // details hidden it shows the text before them, which keeps the given text exactly.
  filters_.clear();
  for (const Filter& f : filters) {
    const QStringList patterns = f.patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    filters_.append(f.shown + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                    QLatin1Char(')'));
  }
  setNameFilters(filters_);
}

void FileDialog::SetDefaultExtension(const QString& extension) { setDefaultSuffix(extension); }

void FileDialog::SelectFilterOnOpen(int index) { filterOnOpen_ = index; }

std::optional<QString> FileDialog::Execute() { return Execute(fileName_); }

std::optional<QString> FileDialog::Execute(const QString& proposed) {
  // The filter first: in a save dialog choosing a filter rewrites the extension of the name
  // shown, and the proposed name must stay as it was chosen.
  if (!filters_.isEmpty()) {
    selectNameFilter(filters_.value(filterOnOpen_, filters_.first()));
  }
  if (!proposed.isEmpty()) {
    selectFile(proposed);
  } else if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
    // Qt keeps whatever the field showed when the dialog last closed.
    name->clear();
  }
  if (exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = selectedFiles();
  if (chosen.isEmpty() || chosen.first().isEmpty()) return std::nullopt;
  fileName_ = chosen.first();
  return fileName_;
}

void FileDialog::accept() {
  // While a path is typed, Qt selects in its list every folder on the way that exists, the
  // folder shown included, and may leave one of them selected; a selected folder then takes
  // the place of the typed name, and Enter only shows that folder again. Rows of the folder
  // shown are what the user picked; anything else selected is such a leftover.
  if (auto* list = findChild<QListView*>(QStringLiteral("listView"))) {
    if (QItemSelectionModel* selection = list->selectionModel()) {
      const QModelIndex shown = list->rootIndex();
      for (const QModelIndex& row : selection->selectedRows()) {
        if (row.parent() != shown) {
          selection->select(row, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        }
      }
    }
  }
  QFileDialog::accept();
}
