# Provides the target `libcrypto`: the system's on Linux, a static one for the DLL.

add_library(libcrypto INTERFACE)

if(WIN32)
  set(ZEMBA_LIBCRYPTO_ROOT ${PROJECT_SOURCE_DIR}/build/libcrypto-win32 CACHE PATH
      "A static libcrypto 3 for 32-bit MinGW: include/, lib/libcrypto.a and LICENSE.txt")
  if(NOT EXISTS ${ZEMBA_LIBCRYPTO_ROOT}/lib/libcrypto.a)
    message(FATAL_ERROR "No libcrypto in ${ZEMBA_LIBCRYPTO_ROOT}: "
                        "run scripts/build-libcrypto.sh, or set ZEMBA_LIBCRYPTO_ROOT.")
  endif()
  target_include_directories(libcrypto SYSTEM INTERFACE ${ZEMBA_LIBCRYPTO_ROOT}/include)
  target_link_libraries(libcrypto INTERFACE ${ZEMBA_LIBCRYPTO_ROOT}/lib/libcrypto.a)
else()
  find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
  target_link_libraries(libcrypto INTERFACE OpenSSL::Crypto)
endif()
