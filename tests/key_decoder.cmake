# The key decoder: bytes and elapsed time in, PC key codes out.
magazine_test(key_decoder_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/key_decoder_test.cpp LIBRARIES console_keys)
