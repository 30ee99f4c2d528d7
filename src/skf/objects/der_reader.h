// Just enough DER to find the names and the serial number of an X.509 certificate.
#pragma once

#include <cstdint>
#include <optional>

#include "common/bytes.h"

namespace Zemba {

// These and the next point into the input.
struct DerElement {
  uint8_t tag;
  Bytes whole;
  Bytes contents;
};

struct CertificateFields {
  Bytes issuer;
  Bytes serial_number;
  Bytes subject;
  Bytes serial_number_contents;
  Bytes subject_public_key_info;
  Bytes validity_contents;
};

class CDerReader {
 public:
  // Takes the next element off `reader`.
  static std::optional<DerElement> ReadHeader(ByteReader& reader);

  // Goes by the order of the elements, not by their tags.
  static std::optional<CertificateFields> ParseCertificateFields(Bytes certificate);
};

}  // namespace Zemba
