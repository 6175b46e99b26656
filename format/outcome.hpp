// A value, or the fault that stopped it from being worked out.
#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace nimbo {

template <class T, class Fault>
class Outcome {
 public:
  Outcome(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit
  // A fault, or any one kind of fault the fault type holds.
  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, T> && std::is_convertible_v<F, Fault>)
      Outcome(F&& fault)
      : v_(std::in_place_index<1>, std::forward<F>(fault)) {}  // NOLINT: implicit

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const T& value() const {
    assert(ok());
    return *std::get_if<0>(&v_);
  }
  const T& operator*() const { return value(); }
  const T* operator->() const { return &value(); }
  const Fault& fault() const {
    assert(!ok());
    return *std::get_if<1>(&v_);
  }

 private:
  std::variant<T, Fault> v_;
};

}  // namespace nimbo
