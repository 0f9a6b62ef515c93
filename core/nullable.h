// A value with a presence flag, for values that may not be known yet (a board version not read,
// a status not fetched). Reading an empty one raises HV::Exception("Read null Nullable").
// A Nullable is a plain value: any thread may use its own copy; shared copies need the owner's lock.
#pragma once

#include <utility>

#include "platform/std/exception.h"

namespace HV {

template <typename T>
class Nullable {
 public:
  Nullable() = default;
  Nullable(const T& value) : value_(value), hasValue_(true) {}  // NOLINT: implicit by design
  Nullable(T&& value) : value_(std::move(value)), hasValue_(true) {}  // NOLINT

  Nullable& operator=(const T& value) {
    value_ = value;
    hasValue_ = true;
    return *this;
  }
  Nullable& operator=(T&& value) {
    value_ = std::move(value);
    hasValue_ = true;
    return *this;
  }

  bool HasValue() const { return hasValue_; }

  // The value; throws HV::Exception("Read null Nullable") when empty.
  const T& Value() const {
    if (!hasValue_) throw Exception("Read null Nullable");
    return value_;
  }
  T& Value() {
    if (!hasValue_) throw Exception("Read null Nullable");
    return value_;
  }

  // Clears the flag; the stored value is kept but no longer readable.
  void Reset() { hasValue_ = false; }

  // Two empty values are equal; an empty and a present one are not; two present ones compare
  // their values. Instantiated only for types that have operator==.
  bool operator==(const Nullable& other) const {
    if (hasValue_ != other.hasValue_) return false;
    if (!hasValue_) return true;
    return value_ == other.value_;
  }

 private:
  T value_{};  // value-initialised so an empty Nullable never holds indeterminate bytes
  bool hasValue_ = false;
};

}  // namespace HV
