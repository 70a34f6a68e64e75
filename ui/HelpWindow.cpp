#include "ui/HelpWindow.h"

#include <QDir>
#include <QFile>
#include <QKeySequence>
#include <QShortcut>
#include <QStringList>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "ui/DesignScale.h"

namespace {

// A heading of level 1 or 2 ("# …", "## …") ends the part; deeper ones belong to it.
bool EndsSection(const QString& line) {
  return line.startsWith(QLatin1String("# ")) || line.startsWith(QLatin1String("## "));
}

}  // namespace

QString UsingItSection(const QString& markdown) {
  const QStringList lines = markdown.split(QLatin1Char('\n'));
  QStringList part;
  bool inside = false;
  bool fenced = false;
  for (QString line : lines) {
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    // Lines of a code block are never headings.
    const bool fence = line.startsWith(QLatin1String("```"));
    if (!fenced && !fence) {
      if (inside && EndsSection(line)) break;
      if (!inside && line.trimmed() == QLatin1String("## Using it")) inside = true;
    }
    if (fence) fenced = !fenced;
    if (inside) part << line;
  }
  while (!part.isEmpty() && part.last().trimmed().isEmpty()) part.removeLast();
  return part.join(QLatin1Char('\n'));
}

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("HelpWindow"));
  setWindowTitle(QStringLiteral("Справка"));
  const DesignScale s(this);
  resize(s(760), s(820));
  HelpText = new QTextBrowser(this);
  HelpText->setObjectName(QStringLiteral("HelpText"));
  HelpText->setOpenLinks(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(HelpText);
  // Read and put away as any help window is: Escape closes it, wherever its focus is.
  auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  close->setContext(Qt::WindowShortcut);
  connect(close, &QShortcut::activated, this, &QWidget::close);
}

void HelpWindow::ShowFile(const QString& readmePath) {
  QFile file(readmePath);
  QString part;
  if (file.open(QIODevice::ReadOnly)) part = UsingItSection(QString::fromUtf8(file.readAll()));
  if (part.isEmpty()) {
    // A system without the package's documents (some installations leave /usr/share/doc out)
    // still has the manual page.
    HelpText->setPlainText(
        QStringLiteral("Справка не найдена: нет файла %1 или в нём нет раздела «Using it».\n\n"
                       "Окно, инструменты, таблицы и меню программы описаны на её странице "
                       "руководства: выполните в терминале\n\n    man settlemark")
            .arg(QDir::toNativeSeparators(readmePath)));
    return;
  }
  HelpText->setMarkdown(part);
}
