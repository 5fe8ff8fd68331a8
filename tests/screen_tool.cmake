# The tests of the screen asset tool (tools/), among them its check of the
# package's own manifests. Included from tests/CMakeLists.txt.
include(${PROJECT_SOURCE_DIR}/cmake/IssueAssets.cmake)

# A small issue of one screen of each kind, compiled the way the reader's
# screens are, so that the test can compare the generated C++ with its sources.
set(screen_fixtures ${CMAKE_CURRENT_LIST_DIR}/fixtures/screens)
add_issue_assets(screen_tool_fixture_assets ${screen_fixtures}/issue.txt
                 NAMESPACE fixture_assets HEADER fixture_assets.hpp NO_PREVIEW)

magazine_test(screen_tool_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/screen_tool_test.cpp
  LIBRARIES screen_format screen_tool_fixture_assets
  PROGRAMS screen_tool
  DEFINITIONS SCREEN_TOOL_PATH="$<TARGET_FILE:screen_tool>" SCREEN_FIXTURES_DIR="${screen_fixtures}"
              MAGAZINE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
