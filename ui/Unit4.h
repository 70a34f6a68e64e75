#pragma once
// The settings window: marker size, marker colour and the length of one unit. Every change
// of a field goes straight into the scene.

#include <QWidget>

class ColorDialog;
class QLabel;
class QLineEdit;
class QPushButton;

class TForm4 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm4(QWidget* parent = nullptr);
  // The main window marks this window's fields on every redraw: it must not reach a destroyed
  // one.
  ~TForm4() override;

  QPushButton* Button1;
  QLineEdit* Edit1;
  QLabel* Label1;
  QLineEdit* Edit2;
  QLabel* Label4;
  QLineEdit* Edit5;
  QLabel* Label7;
  ColorDialog* ColorDialog1;

  void Button1Click();
  void Edit1Change();
  void Edit2Change();
  void Edit2Enter();
  void Edit5Change();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
};

extern TForm4* Form4;
