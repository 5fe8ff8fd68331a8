# The key decoder: bytes and elapsed time in, PC key codes out.
magazine_test(key_decoder_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/key_decoder_test.cpp LIBRARIES console_keys)
# The long tables of cases outgrow GCC's variable tracking with the sanitizers,
# which then says so in a note; the debug information lacks nothing a test needs.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(key_decoder_test PRIVATE -fno-var-tracking-assignments)
endif()
