#pragma once
// The file chooser of a window, for opening and saving projects and pictures: Qt's own
// dialog (never the desktop's, so it looks and behaves the same everywhere and can be driven
// like any widget), owned by its window for the window's life, so that it proposes the name
// last chosen in it unless told what to propose. It opens with its chosen filter selected,
// the first unless told otherwise.

#include <QFileDialog>
#include <QList>
#include <QString>
#include <optional>

class FileDialog : public QFileDialog {
  Q_OBJECT

 public:
  enum class Purpose {
    // Accepts a typed name whether or not such a file exists.
    Open,
    // Never asks before overwriting.
    Save,
  };

  // A filter as the user sees it and the patterns it selects, separated by ";"
  // ("*.jpg;*.jpeg").
  struct Filter {
    QString shown;
    QString patterns;
  };

  FileDialog(Purpose purpose, QWidget* owner);

  // The filter entries in the order shown; the first is selected whenever the dialog opens,
  // until SelectFilterOnOpen chooses another.
  void SetFilters(const QList<Filter>& filters);
  // The filter entry (0 for the first) selected whenever the dialog opens; an index outside
  // the entries selects the first.
  void SelectFilterOnOpen(int index);
  // The extension (without its point) that a name typed without any gets.
  void SetDefaultExtension(const QString& extension);

  // Shows the dialog modally, proposing the name last chosen. Returns the chosen path, or
  // nullopt when the user cancels.
  std::optional<QString> Execute();
  // The same, proposing `proposed` instead (a path; empty proposes no name). The name chosen
  // is still the one that Execute() proposes next.
  std::optional<QString> Execute(const QString& proposed);
  // The name last chosen; empty until a choice was confirmed.
  QString FileName() const { return fileName_; }

 public slots:
  void accept() override;

 private:
  QStringList filters_;
  int filterOnOpen_ = 0;
  QString fileName_;
};
