#include "skf/objects/der_reader.h"

#include <array>

namespace Zemba {
namespace {

constexpr uint8_t kLongForm = 0x80;
constexpr uint8_t kConstructedContextTag = 0xA0;

std::optional<uint32_t> ReadLength(ByteReader& reader) {
  const std::optional<uint8_t> first = reader.Read<uint8_t>();
  if (!first || *first < kLongForm) return first;
  const std::optional<Bytes> digits = reader.Take(*first - kLongForm);
  if (!digits || digits->size() > sizeof(uint32_t)) return std::nullopt;
  uint32_t length = 0;
  for (const uint8_t digit : *digits) length = length << 8 | digit;
  return length;
}

// Makes `reader` one of the contents of its next element.
bool Enter(ByteReader& reader) {
  const std::optional<DerElement> element = CDerReader::ReadHeader(reader);
  if (element) reader = ByteReader(element->contents);
  return element.has_value();
}

}  // namespace

std::optional<DerElement> CDerReader::ReadHeader(ByteReader& reader) {
  const Bytes start = reader.Rest();
  const uint8_t tag = reader.Read<uint8_t>().value_or(0);
  const std::optional<uint32_t> length = tag != 0 ? ReadLength(reader) : std::nullopt;
  const std::optional<Bytes> contents = length ? reader.Take(*length) : std::nullopt;
  if (!contents) return std::nullopt;
  return DerElement{tag, start.first(start.size() - reader.Rest().size()), *contents};
}

std::optional<CertificateFields> CDerReader::ParseCertificateFields(Bytes certificate) {
  ByteReader reader(certificate);
  if (!Enter(reader)) return std::nullopt;                    // Certificate
  if (!Enter(reader) || reader.AtEnd()) return std::nullopt;  // TBSCertificate
  const bool has_version =
      (reader.Rest().front() & kConstructedContextTag) == kConstructedContextTag;
  if (has_version && !ReadHeader(reader)) return std::nullopt;

  std::array<DerElement, 6> elements{};
  for (DerElement& element : elements) {
    const std::optional<DerElement> next = ReadHeader(reader);
    if (!next) return std::nullopt;
    element = *next;
  }
  const auto& [serial, algorithm, issuer, validity, subject, key] = elements;
  return CertificateFields{issuer.whole,    serial.whole, subject.whole,
                           serial.contents, key.whole,    validity.contents};
}

}  // namespace Zemba
