#pragma once
// The label text window: asks for the text of a new label. objectName "Form2".

#include <QWidget>

class QKeyEvent;
class QLineEdit;
class QPushButton;

class LabelTextWindow : public QWidget {
  Q_OBJECT

 public:
  explicit LabelTextWindow(QWidget* parent = nullptr);

  QLineEdit* Edit1;
  QPushButton* Button1;

  void Button1Click();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};
