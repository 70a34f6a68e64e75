#pragma once
// A captioned group of radio buttons with one item index, -1 when no item is chosen.

#include <QGroupBox>
#include <QStringList>
#include <vector>

class QButtonGroup;
class QRadioButton;

class RadioGroup : public QGroupBox {
  Q_OBJECT

 public:
  RadioGroup(const QString& caption, const QStringList& items, QWidget* parent = nullptr);

  int ItemIndex() const;
  // Checks item `index` (none for -1 or any index outside the items). Fires no itemChosen.
  void setItemIndex(int index);
  int Count() const { return static_cast<int>(buttons_.size()); }
  QRadioButton* Button(int index) const { return buttons_.at(static_cast<std::size_t>(index)); }

 signals:
  // The user chose an item (mouse or keys); ItemIndex() is already the new one.
  void itemChosen();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void LayOut();

  QButtonGroup* group_;
  std::vector<QRadioButton*> buttons_;
};
