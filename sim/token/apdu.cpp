#include "sim/token/apdu.h"

namespace sim::card {

Command ParseCommand(View bytes) {
  View rest = bytes;
  const uint32_t instruction = TakeBe16(rest);
  const uint16_t parameters = TakeBe16(rest);
  Command command{bytes, instruction << 16 | parameters, bytes[2], bytes[3]};

  size_t length = TakeByte(rest);
  if (rest.empty()) {
    command.expected = static_cast<uint8_t>(length);
    return command;
  }
  if (length == 0) length = TakeBe16(rest);
  Require(length != 0 && length == rest.size(), kWrongLength);
  command.data = rest;
  return command;
}

Buffer Reply::Bytes() const { return Concat({data, Be16(status)}); }

View Take(View& rest, size_t size) {
  Require(size <= rest.size(), kWrongLength);
  const View piece = rest.first(size);
  rest = rest.subspan(size);
  return piece;
}

uint16_t TakeBe16(View& rest) {
  const View bytes = Take(rest, 2);
  return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

Buffer Concat(std::initializer_list<View> pieces) {
  Buffer bytes;
  for (const View piece : pieces) bytes.insert(bytes.end(), piece.begin(), piece.end());
  return bytes;
}

Buffer Xor(View a, View b) {
  Buffer sum(std::min(a.size(), b.size()));
  for (size_t i = 0; i < sum.size(); ++i) sum[i] = a[i] ^ b[i];
  return sum;
}

}  // namespace sim::card
