#pragma once
// The settings window: marker size, marker colour and the length of one unit. Every change
// of a field goes straight into the plan, through the window that hosts it. objectName "Form4".

#include <QWidget>

#include "core/Figures.h"

class ColorDialog;
class QLabel;
class QLineEdit;
class QPushButton;

// What the settings window may ask of the window that shows the plan, and no more.
class SettingsHost {
 public:
  // A field's text changed, whether or not its value was taken: the fields are marked anew.
  virtual void SettingsFieldEdited() = 0;
  // The marker comes off the picture, before its size changes.
  virtual void TakeMarkerOff() = 0;
  virtual void SetCursorSize(int size) = 0;
  virtual void SetCursorColor(TColor color) = 0;
  // The unit length, with the lines evaluated anew.
  virtual void SetUnitLength(double length) = 0;
  // The rate limit of the measurement cycles; kNotSet for none.
  virtual void SetRateLimit(double limit) = 0;
  // The keyboard goes back to the plan's window.
  virtual void ReturnFromSettings() = 0;

 protected:
  ~SettingsHost() = default;
};

class SettingsWindow : public QWidget {
  Q_OBJECT

 public:
  explicit SettingsWindow(SettingsHost& host, QWidget* parent = nullptr);

  QPushButton* Button1;
  QLineEdit* Edit1;
  QLabel* Label1;
  QLineEdit* Edit2;
  QLabel* Label4;
  QLineEdit* Edit5;
  QLabel* Label7;
  // Empty: no rate limit.
  QLineEdit* RateLimitEdit;
  QLabel* RateLimitLabel;
  ColorDialog* ColorDialog1;

  void Button1Click();
  void Edit1Change();
  void Edit2Change();
  void Edit2Enter();
  void Edit5Change();
  void RateLimitEditChange();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  SettingsHost& host_;
};
