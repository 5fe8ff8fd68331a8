# The magazine reader: its menu engine on a scripted keyboard, and the whole
# program end to end on a pseudo-terminal.
magazine_test(menu_engine_test menu_engine_test.cpp)
target_link_libraries(menu_engine_test PRIVATE reader_core)

magazine_test(reader_test reader_test.cpp)
target_link_libraries(reader_test PRIVATE reader_core)
add_dependencies(reader_test reader)

magazine_test(viewer_test viewer_test.cpp)
target_link_libraries(viewer_test PRIVATE reader_core)
add_dependencies(viewer_test reader)

magazine_test(issue_screens_test issue_screens_test.cpp)
target_link_libraries(issue_screens_test PRIVATE issue_assets)
