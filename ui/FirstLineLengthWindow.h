#pragma once
// The first-line-length window: asks for the real length of the first line. objectName "Form3".

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

class FirstLineLengthWindow : public QWidget {
  Q_OBJECT

 public:
  explicit FirstLineLengthWindow(QWidget* parent = nullptr);

  QLabel* Label1;
  QLineEdit* Edit1;
  QPushButton* Button1;

  void Button1Click();
};
