/*
 * Holds either a success value or an error in one object, so a caller must test it before using
 * it. A function returns a plain value for success, or wraps its error with fail(), whose
 * Unexpected converts into a Result of whatever value type the function declares. The void form
 * stores only an optional error, and empty means success.
 */
#pragma once
// Result<T, E>: either a value or an error, returned instead of throwing.

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace vx {

class AuditError;

template <class E>
struct Unexpected {
  E error;
};

// Decay strips references and const, so the wrapper owns its error: an lvalue is copied, an rvalue
// is moved.
template <class E>
Unexpected<std::decay_t<E>> fail(E&& e) {
  return {std::forward<E>(e)};
}

template <class T, class E = AuditError>
class [[nodiscard]] Result {
 public:
  Result(const T& v) : v_(std::in_place_index<0>, v) {}
  Result(T&& v) : v_(std::in_place_index<0>, std::move(v)) {}
  template <class G>
  Result(Unexpected<G> u) : v_(std::in_place_index<1>, std::move(u.error)) {}
  // Without the constraint, T and E being the same type would give two constructors with one
  // signature.
  Result(const E& e) requires(!std::is_same_v<T, E>) : v_(std::in_place_index<1>, e) {}
  Result(E&& e) requires(!std::is_same_v<T, E>) : v_(std::in_place_index<1>, std::move(e)) {}

  bool ok() const { return v_.index() == 0; }
  // Tests success, not the value: a Result<bool> holding false is still true here, so the value
  // needs `*r`.
  explicit operator bool() const { return ok(); }

  // Requires ok(); on an error std::get throws std::bad_variant_access.
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { return std::get<1>(v_); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

// A result that carries no value.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  template <class G>
  Result(Unexpected<G> u) : e_(std::move(u.error)) {}
  Result(const E& e) : e_(e) {}
  Result(E&& e) : e_(std::move(e)) {}

  bool ok() const { return !e_.has_value(); }
  explicit operator bool() const { return ok(); }
  // Requires !ok(), since dereferencing an empty optional is undefined.
  E& error() & { return *e_; }
  const E& error() const& { return *e_; }
  E&& error() && { return std::move(*e_); }

 private:
  std::optional<E> e_;
};

template <class E = AuditError>
using Status = Result<void, E>;

}  // namespace vx
