#pragma once
// The help window (F1): the README's "Using it", the part that says what the user sees, in a
// window of its own beside the main window. objectName "HelpWindow".

#include <QString>
#include <QWidget>

class QTextBrowser;

class HelpWindow : public QWidget {
  Q_OBJECT

 public:
  explicit HelpWindow(QWidget* parent = nullptr);

  QTextBrowser* HelpText;

  // Shows the "Using it" part of the README at `readmePath`; a README that cannot be read or
  // has no such part leaves a few lines that point at the manual page instead.
  void ShowFile(const QString& readmePath);
};

// The part of the Markdown text `markdown` under the heading "## Using it", the heading
// included, up to the next heading of the same or a higher level; empty when there is none.
QString UsingItSection(const QString& markdown);
