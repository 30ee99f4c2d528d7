#include "driver/command.h"

namespace Zemba {
namespace {

size_t TotalSize(std::initializer_list<Bytes> data) {
  size_t size = 0;
  for (const Bytes piece : data) size += piece.size();
  return size;
}

SecretBytes Build(const CommandHeader& header, Bytes length, std::initializer_list<Bytes> data) {
  SecretBytes command;
  command.reserve(header.size() + length.size() + TotalSize(data));
  Append(command, header, length);
  for (const Bytes piece : data) Append(command, piece);
  return command;
}

}  // namespace

SecretBytes BareCommand(const CommandHeader& header, uint8_t expected) {
  return Build(header, BytesOf(expected), {});
}

SecretBytes ShortCommand(const CommandHeader& header, std::initializer_list<Bytes> data) {
  return Build(header, ByteString(TotalSize(data)), data);
}

SecretBytes ExtendedCommand(const CommandHeader& header, std::initializer_list<Bytes> data) {
  const size_t size = TotalSize(data);
  return Build(header, ByteString(0, HighByte(size), LowByte(size)), data);
}

}  // namespace Zemba
