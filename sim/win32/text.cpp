// Letter case, in ASCII whatever the locale of the host.
#include <mbstring.h>
#include <shlwapi.h>

#include <string>

namespace {

std::string Lower(std::string text) {
  CharLowerA(text.data());
  return text;
}

}  // namespace

char* CharLowerA(char* text) {
  for (char* c = text; *c != '\0'; ++c) {
    if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
  }
  return text;
}

int lstrcmpiA(const char* a, const char* b) { return Lower(a).compare(Lower(b)); }

int _mbsicmp(const unsigned char* a, const unsigned char* b) {
  return lstrcmpiA(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b));
}

char* StrStrIA(const char* text, const char* part) {
  const size_t offset = Lower(text).find(Lower(part));
  return offset != std::string::npos ? const_cast<char*>(text) + offset : nullptr;
}
