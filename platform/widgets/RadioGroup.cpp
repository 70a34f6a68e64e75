#include "platform/widgets/RadioGroup.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <algorithm>

RadioGroup::RadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this)) {
  group_->setExclusive(true);
  for (int i = 0; i < items.size(); ++i) {
    auto* button = new QRadioButton(items[i], this);
    group_->addButton(button, i);
    buttons_.push_back(button);
  }
  connect(group_, &QButtonGroup::idClicked, this, &RadioGroup::itemChosen);
  LayOut();
}

int RadioGroup::ItemIndex() const { return group_->checkedId(); }

void RadioGroup::setItemIndex(int index) {
  if (index >= 0 && index < Count()) {
    buttons_[static_cast<std::size_t>(index)]->setChecked(true);
    return;
  }
  // An exclusive group never unchecks its last button by itself.
  group_->setExclusive(false);
  for (QRadioButton* b : buttons_) b->setChecked(false);
  group_->setExclusive(true);
}

void RadioGroup::resizeEvent(QResizeEvent* event) {
  QGroupBox::resizeEvent(event);
  LayOut();
}

// The items share the height below the caption evenly, one column.
void RadioGroup::LayOut() {
  if (buttons_.empty()) return;
  // The contents rectangle already leaves out the caption and the frame.
  const QRect area = contentsRect().adjusted(4, 1, -2, -2);
  const int step = std::max(area.height(), 0) / Count();
  for (int i = 0; i < Count(); ++i) {
    QRadioButton* b = buttons_[static_cast<std::size_t>(i)];
    const int h = std::max(step, b->sizeHint().height());
    const int top = area.top() + i * step + (step - h) / 2;
    b->setGeometry(area.left(), top, area.width(), h);
  }
}
