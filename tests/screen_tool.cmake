# The tests of the screen asset tool (tools/): screen_tool_test, and a run of
# `screen_tool check` on the issue's own manifest. Included from
# tests/CMakeLists.txt.
if(NOT TARGET GTest::gtest_main)
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)
include(${PROJECT_SOURCE_DIR}/cmake/IssueAssets.cmake)

# A small issue of one screen of each kind, compiled the way the reader's
# screens are, so that the test can compare the generated C++ with its sources.
set(screen_fixtures ${CMAKE_CURRENT_LIST_DIR}/fixtures/screens)
add_issue_assets(screen_tool_fixture_assets ${screen_fixtures}/issue.txt
                 NAMESPACE fixture_assets HEADER fixture_assets.hpp NO_PREVIEW)

add_executable(screen_tool_test ${CMAKE_CURRENT_LIST_DIR}/screen_tool_test.cpp)
target_link_libraries(screen_tool_test PRIVATE screen_format screen_tool_fixture_assets GTest::gmock GTest::gtest_main)
target_compile_definitions(screen_tool_test PRIVATE
  SCREEN_TOOL_PATH="$<TARGET_FILE:screen_tool>"
  SCREEN_FIXTURES_DIR="${screen_fixtures}")
add_dependencies(screen_tool_test screen_tool)
gtest_discover_tests(screen_tool_test)

add_test(NAME screen_tool_check_issue
         COMMAND screen_tool check ${PROJECT_SOURCE_DIR}/reader/assets/issue.txt)
