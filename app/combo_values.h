// A combo box bound to a list of typed values, one per item, so that a form selects and reads
// values instead of item positions. With a text formatter the binder re-formats every item
// after each style change (sent after a language change too), so the texts follow the language
// with the same item selected. A member of its form; UI thread only.
#pragma once

#include <QComboBox>
#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "app/control_tag.h"
#include "platform/qt/style_manager.h"
#include "platform/std/exception.h"
#include "platform/std/message_bus.h"

// Reading the value of an item that is not there (no selection, or past the list).
class CRangeError : public HV::Exception {
 public:
  CRangeError(int index, int length)
      : HV::Exception("Range check error: index " + std::to_string(index) + ", length " + std::to_string(length)),
        index_(index),
        length_(length) {}
  int Index() const { return index_; }
  int Length() const { return length_; }

 private:
  int index_, length_;
};

template <typename T>
class CComboValues {
 public:
  using Formatter = std::function<QString(const T&)>;

  CComboValues() = default;
  ~CComboValues() {
    if (subscription_ != 0) plat::DefaultMessageBus().Unsubscribe(subscription_);
  }
  CComboValues(const CComboValues&) = delete;
  CComboValues& operator=(const CComboValues&) = delete;

  // Once, before any Add: clears the combo's items (its change handler sees tag -1) and keeps
  // the formatter, which may be empty (fixed texts).
  void Bind(QComboBox* combo, Formatter formatter) {
    combo_ = combo;
    {
      CodeChange change(combo_);
      combo_->clear();
    }
    formatter_ = std::move(formatter);
    if (formatter_ && subscription_ == 0)
      subscription_ = plat::DefaultMessageBus().Subscribe<plat::qt::StyleChangedMessage>(
          [this](const plat::qt::StyleChangedMessage&) { Retranslate(); });
  }

  // Appends an item showing text for value; the selection stays as it was.
  void Add(const T& value, const QString& text) {
    values_.push_back(value);
    texts_.push_back(text);
    CodeChange change(combo_);
    const int selected = combo_->currentIndex();
    combo_->addItem(text);
    combo_->setCurrentIndex(selected);  // a new item is not selected by itself
  }

  // The value of the selected item; CRangeError when none is selected.
  T GetSelectedValue() const {
    const int index = combo_->currentIndex();
    if (index < 0 || index >= static_cast<int>(values_.size()))
      throw CRangeError(index, static_cast<int>(values_.size()));
    return values_[static_cast<size_t>(index)];
  }

  // The first index holding value, or -1.
  int IndexOf(const T& value) const {
    for (size_t i = 0; i < values_.size(); ++i)
      if (values_[i] == value) return static_cast<int>(i);
    return -1;
  }

  // Selects the first item holding value (none when it is not in the list), unseen by the
  // form's change handler.
  void SelectValue(const T& value) {
    CodeChange change(combo_);
    combo_->setCurrentIndex(IndexOf(value));
  }

  // Every item's text anew from the formatter, in place: count, order and selection stay.
  void Retranslate() {
    if (!formatter_) return;
    CodeChange change(combo_);
    for (size_t i = 0; i < values_.size(); ++i) {
      texts_[i] = formatter_(values_[i]);
      combo_->setItemText(static_cast<int>(i), texts_[i]);
    }
  }

  QComboBox* Combo() const { return combo_; }
  const std::vector<QString>& Texts() const { return texts_; }
  bool Subscribed() const { return subscription_ != 0; }

 private:
  QComboBox* combo_ = nullptr;
  std::vector<T> values_;
  std::vector<QString> texts_;
  Formatter formatter_;
  int subscription_ = 0;
};
