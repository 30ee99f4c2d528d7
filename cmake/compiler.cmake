set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_C_STANDARD 99)
set(CMAKE_C_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

add_compile_options(-Wall -Wextra -Wshadow -Werror -Wno-missing-field-initializers)

if(WIN32)
  add_compile_definitions(NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0600)
  add_link_options(-static)
endif()

if(ZEMBA_SANITIZERS)
  add_compile_options(-fsanitize=${ZEMBA_SANITIZERS} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  # Sanitizers miss an index that leaves its span but stays inside the allocation.
  add_compile_definitions(_GLIBCXX_ASSERTIONS)
  add_link_options(-fsanitize=${ZEMBA_SANITIZERS})
endif()

if(ZEMBA_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
