#pragma once
// A record's JSON form as a dynamic value (nlohmann::json), built from its
// description (`map_json`, see json_write.hpp) for the answers that put
// records together with other values before writing them. Objects keep their
// keys in ascending byte order, as write_value writes them.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/json_write.hpp"

namespace vx::json {

template <class T>
nlohmann::json to_value(const T& v);

// The `io` of the descriptions that sets each member of an object.
class MemberValues : public WritesPresentMembers<MemberValues> {
 public:
  explicit MemberValues(nlohmann::json& object) : o_(object) {}

  void record(std::string_view) {}
  template <class T>
  void member(std::string_view key, const T& v) {
    o_[std::string(key)] = to_value(v);
  }
  template <class E, class F>
  void member(std::string_view key, const E& v, F text) {
    o_[std::string(key)] = std::string(text(v));
  }
  template <class E, class K, class V>
  void keyed(std::string_view key, const std::vector<E>& list, K E::*k, V E::*v) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& e : list) object[std::string(e.*k)] = to_value(e.*v);
    o_[std::string(key)] = std::move(object);
  }

 private:
  nlohmann::json& o_;
};

// Any value a description may hold, by its kind; the same forms as write().
template <class T>
nlohmann::json to_value(const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    return v;
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    return static_cast<std::int64_t>(v);
  } else if constexpr (std::is_integral_v<T>) {
    return static_cast<std::uint64_t>(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    return static_cast<double>(v);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return std::string(std::string_view(v));
  } else if constexpr (Record<T>) {
    nlohmann::json object = nlohmann::json::object();
    MemberValues io(object);
    map_json(io, const_cast<T&>(v));  // only read
    return object;
  } else if constexpr (IsPair<T>::value) {
    return nlohmann::json::array({to_value(v.first), to_value(v.second)});
  } else if constexpr (requires { v.has_value(); *v; }) {  // std::optional
    return v ? to_value(*v) : nlohmann::json(nullptr);
  } else if constexpr (requires { typename T::mapped_type; }) {  // a map with text keys
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : v) object[std::string(key)] = to_value(value);
    return object;
  } else {  // a list
    nlohmann::json array = nlohmann::json::array();
    for (const auto& e : v) array.push_back(to_value(e));
    return array;
  }
}

}  // namespace vx::json
