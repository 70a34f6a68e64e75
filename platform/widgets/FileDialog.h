#pragma once
// The file chooser of a window, for opening and saving projects and pictures: Qt's own
// dialog (never the desktop's, so it looks and behaves the same everywhere and can be driven
// like any widget), owned by its window for the window's life, so that it proposes the name
// last chosen in it. It opens with its first filter selected.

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

  // The filter entries in the order shown; the first is selected whenever the dialog opens.
  void SetFilters(const QList<Filter>& filters);
  // The extension (without its point) that a name typed without any gets.
  void SetDefaultExtension(const QString& extension);

  // Shows the dialog modally, proposing the name last chosen. Returns the chosen path, or
  // nullopt when the user cancels.
  std::optional<QString> Execute();
  // The name last chosen; empty until a choice was confirmed.
  QString FileName() const { return fileName_; }

 public slots:
  void accept() override;

 private:
  QStringList filters_;
  QString fileName_;
};
