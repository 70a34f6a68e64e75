#pragma once
// The label text window: asks for the text of a new label.

#include <QWidget>

class QKeyEvent;
class QLineEdit;
class QPushButton;
class QShowEvent;

class TForm2 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm2(QWidget* parent = nullptr);

  QLineEdit* Edit1;
  QPushButton* Button1;

  void Button1Click();
  // Whether the window was last closed by its button or by Enter. A close that the window
  // manager asks for (a close box it shows anyway, Alt+F4) is no answer.
  bool Confirmed() const { return confirmed_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  bool confirmed_ = false;
};

extern TForm2* Form2;
