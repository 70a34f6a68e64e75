#pragma once
// The windows are designed at 120 pixels per inch; on a screen of another resolution every
// design size is scaled by its logical resolution, rounded to nearest.

#include <QRect>
#include <QString>
#include <QWidget>

class DesignScale {
 public:
  explicit DesignScale(const QWidget* w) : dpi_(w->logicalDpiX() > 0 ? w->logicalDpiX() : 96) {}
  int operator()(int designPixels) const { return (designPixels * dpi_ + 60) / 120; }
  QRect Rect(int left, int top, int width, int height) const {
    return {(*this)(left), (*this)(top), (*this)(width), (*this)(height)};
  }

 private:
  int dpi_;
};

// Gives a window or control its design name.
template <class W>
W* Named(W* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// A small window: its name, caption, 8-point font and fixed client size (design pixels).
inline void SetUpWindow(QWidget* window, const char* name, const QString& caption, int designWidth,
                        int designHeight) {
  const DesignScale s(window);
  Named(window, name);
  window->setWindowTitle(caption);
  QFont f = window->font();
  f.setPointSize(8);
  window->setFont(f);
  window->setFixedSize(s(designWidth), s(designHeight));
}
