// What zemba-sim and the programs under it say to each other. Both ends come from one build.
#pragma once

#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "sim/token/token_state.h"

namespace sim {

// The first field of a request. Its arguments are those of Link and of the control functions.
enum class Request {
  kList,
  kTransmit,
  kReplaceTokens,
  kUnplug,
  kPlug,
  kUnplugAfter,
  kSaveToken,
  kLoadToken,
  kTakeTrace,
  kTakeWire
};

// The first field of a reply. A refusal goes on with its reason.
enum class Outcome { kDone, kRefused };

inline View AsView(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// A queue of fields: plain values, and strings of bytes.
class Message {
 public:
  template <typename... Fields>
  explicit Message(const Fields&... fields) {
    Put(fields...);
  }

  static Message FromBytes(Buffer bytes) {
    Message message;
    message.bytes_ = std::move(bytes);
    return message;
  }

  template <typename... Fields>
  void Put(const Fields&... fields) {
    (PutField(fields), ...);
  }

  // Each of these throws if the message has ended.
  template <typename Value>
  Value Take() {
    Value value;
    std::memcpy(&value, Next(sizeof value).data(), sizeof value);
    return value;
  }
  Buffer TakeBytes() { return TakeString<Buffer>(); }
  std::string TakeText() { return TakeString<std::string>(); }

  bool AtEnd() const { return taken_ == bytes_.size(); }
  View Bytes() const { return bytes_; }

 private:
  template <typename Field>
  void PutField(const Field& field) {
    if constexpr (std::is_convertible_v<Field, std::string_view>) {
      PutField(AsView(field));
    } else if constexpr (std::is_convertible_v<Field, View>) {
      PutField(static_cast<uint32_t>(field.size()));
      Append(field);
    } else {
      static_assert(std::has_unique_object_representations_v<Field>);
      Append({reinterpret_cast<const uint8_t*>(&field), sizeof field});
    }
  }

  void Append(View piece) {
    for (const uint8_t byte : piece) bytes_.push_back(byte);
  }

  template <typename String>
  String TakeString() {
    const View piece = Next(Take<uint32_t>());
    return {piece.begin(), piece.end()};
  }

  View Next(size_t size) {
    if (size > bytes_.size() - taken_) throw std::runtime_error("a message is cut short");
    return View(bytes_).subspan(std::exchange(taken_, taken_ + size), size);
  }

  Buffer bytes_;
  size_t taken_ = 0;
};

}  // namespace sim
