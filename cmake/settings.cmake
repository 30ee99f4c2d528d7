# The four values that belong to a family of tokens. The defaults suit the simulated token only.

set(ZEMBA_DEFAULT_USER_PIN "123456" CACHE STRING
    "The user PIN that SKF_Initialize gives a token: six digits")
set(ZEMBA_EXTERNAL_AUTH_KEY "404142434445464748494A4B4C4D4E4F" CACHE STRING
    "The key that authorises SKF_Initialize: 32 hexadecimal digits")
set(ZEMBA_UNBLOCK_MASK "505152535455565758595A5B5C5D5E5F" CACHE STRING
    "The mask over the PIN block of the unblock command: 32 hexadecimal digits")
set(ZEMBA_CACHE_WRAPPING_KEY "606162636465666768696A6B6C6D6E6F" CACHE STRING
    "The key that wraps the cached PIN scramble key: 32 hexadecimal digits")

function(zemba_require_digits setting digit count)
  string(REPEAT "${digit}" ${count} pattern)
  if(NOT "${${setting}}" MATCHES "^${pattern}$")
    message(FATAL_ERROR "${setting} must be ${count} digits of ${digit}.")
  endif()
endfunction()

zemba_require_digits(ZEMBA_DEFAULT_USER_PIN "[0-9]" 6)
foreach(setting ZEMBA_EXTERNAL_AUTH_KEY ZEMBA_UNBLOCK_MASK ZEMBA_CACHE_WRAPPING_KEY)
  zemba_require_digits(${setting} "[0-9A-Fa-f]" 32)
  string(REGEX REPLACE "(..)" "0x\\1, " ${setting}_BYTES "${${setting}}")
endforeach()

configure_file(cmake/settings.h.in generated/common/settings.h @ONLY)
