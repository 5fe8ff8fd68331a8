# Fuzz targets (libFuzzer, so clang only): the key decoder and the screen
# asset loader. Each is also a short test, run in the sanitizer build, that
# fuzzes for FUZZ_SECONDS from its seeds. Included from tests/CMakeLists.txt
# when MAGAZINE_FUZZ is on.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "MAGAZINE_FUZZ needs clang (libFuzzer): configure with -DCMAKE_CXX_COMPILER=clang++")
endif()
set(FUZZ_SECONDS 4 CACHE STRING "How long each fuzz test runs")

# magazine_fuzz_target(NAME SOURCE SEED_DIRECTORY...)
function(magazine_fuzz_target name source)
  add_executable(${name} ${source})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  # New inputs go to a corpus in the build folder; the seeds stay as they are.
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  file(MAKE_DIRECTORY ${corpus})
  add_test(NAME ${name}
           COMMAND ${name} -max_total_time=${FUZZ_SECONDS} -timeout=5 -rss_limit_mb=1024 ${corpus} ${ARGN})
endfunction()

magazine_fuzz_target(key_decoder_fuzz ${CMAKE_CURRENT_LIST_DIR}/fuzz/key_decoder_fuzz.cpp
                     ${CMAKE_CURRENT_LIST_DIR}/fuzz/key_decoder_seeds)
target_link_libraries(key_decoder_fuzz PRIVATE console_keys)
magazine_fuzz_target(screen_asset_fuzz ${CMAKE_CURRENT_LIST_DIR}/fuzz/screen_asset_fuzz.cpp
                     ${CMAKE_CURRENT_LIST_DIR}/fixtures/screens ${PROJECT_SOURCE_DIR}/reader/assets)
target_link_libraries(screen_asset_fuzz PRIVATE screen_format)
