# The magazine reader: its menu engine on a scripted keyboard, and the whole
# program end to end on a pseudo-terminal.
magazine_test(menu_engine_test SOURCES menu_engine_test.cpp LIBRARIES reader_core)
magazine_test(reader_test SOURCES reader_test.cpp LIBRARIES reader_core PROGRAMS reader)
