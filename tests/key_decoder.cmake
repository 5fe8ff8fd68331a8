# The key decoder: bytes and elapsed time in, PC key codes out.
add_executable(key_decoder_test ${CMAKE_CURRENT_LIST_DIR}/key_decoder_test.cpp)
target_link_libraries(key_decoder_test PRIVATE console_keys GTest::gtest_main)
gtest_discover_tests(key_decoder_test)
