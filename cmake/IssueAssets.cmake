# add_issue_assets(TARGET MANIFEST [NO_PREVIEW])
#
# Compiles the screens of an issue manifest (reader/assets/issue.txt) into a
# STATIC library TARGET: `screen_tool compile` checks every screen and writes
# issue_assets.hpp and issue_assets.cpp into ${CMAKE_CURRENT_BINARY_DIR}/generated,
# which is the library's public include folder. The library links console_model.
# A screen that breaks a rule fails the build with FILE:LINE:COLUMN messages.
#
# Unless NO_PREVIEW is given, the target `preview` (not built by default)
# also renders every screen of the manifest to ${CMAKE_BINARY_DIR}/preview/NAME.png
# with ansilove.
#
# Needs the screen_tool target (tools/) to be defined first.

function(add_issue_assets TARGET MANIFEST)
  cmake_parse_arguments(PARSE_ARGV 2 ISSUE_ASSETS "NO_PREVIEW" "" "")
  get_filename_component(manifest "${MANIFEST}" ABSOLUTE)
  get_filename_component(manifest_folder "${manifest}" DIRECTORY)

  # The screen files are known only from the manifest, so reading it is part
  # of configuring: a changed manifest configures again.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${manifest}")
  file(STRINGS "${manifest}" screen_lines REGEX "^[ \t]*(menu|page|frame)[ \t]")
  set(screen_names "")
  set(screen_files "")
  foreach(line IN LISTS screen_lines)
    if(line MATCHES "^[ \t]*(menu|page|frame)[ \t]+([^ \t]+)[ \t]+([^ \t]+)[ \t]*$")
      set(screen_file "${manifest_folder}/${CMAKE_MATCH_3}")
      list(APPEND screen_names "${CMAKE_MATCH_2}")
      list(APPEND screen_files "${screen_file}")
      if(NOT EXISTS "${screen_file}")
        # screen_tool reports the missing file with its manifest line. Watching
        # for the file makes its arrival configure again, so that from then on
        # edits to it rebuild the assets.
        file(GLOB appeared CONFIGURE_DEPENDS "${screen_file}")
      endif()
    endif()
    # Other lines are screen_tool's to judge; it names the bad ones.
  endforeach()
  set(existing_files "")
  foreach(screen_file IN LISTS screen_files)
    if(EXISTS "${screen_file}")
      list(APPEND existing_files "${screen_file}")
    endif()
  endforeach()

  set(generated "${CMAKE_CURRENT_BINARY_DIR}/generated")
  get_property(generated_by DIRECTORY PROPERTY ISSUE_ASSETS_TARGET)
  if(generated_by)
    message(FATAL_ERROR "add_issue_assets(${TARGET}): ${generated_by} already writes ${generated}; "
                        "call add_issue_assets once per directory")
  endif()
  set_property(DIRECTORY PROPERTY ISSUE_ASSETS_TARGET ${TARGET})
  add_custom_command(
    OUTPUT "${generated}/issue_assets.hpp" "${generated}/issue_assets.cpp"
    COMMAND screen_tool compile "${manifest}" "${generated}"
    DEPENDS "${manifest}" ${existing_files} screen_tool
    COMMENT "Checking and compiling the screens of ${MANIFEST}"
    VERBATIM)
  add_library(${TARGET} STATIC "${generated}/issue_assets.cpp" "${generated}/issue_assets.hpp")
  target_include_directories(${TARGET} PUBLIC "${generated}")
  target_link_libraries(${TARGET} PUBLIC console_model)

  if(ISSUE_ASSETS_NO_PREVIEW)
    return()
  endif()
  if(NOT TARGET preview)
    add_custom_target(preview)
  endif()
  find_program(ANSILOVE_EXECUTABLE ansilove)
  if(NOT ANSILOVE_EXECUTABLE)
    add_custom_target(${TARGET}_preview
      COMMAND "${CMAKE_COMMAND}" -E echo "preview needs ansilove: install the Debian package ansilove"
      COMMAND "${CMAKE_COMMAND}" -E false
      VERBATIM)
    add_dependencies(preview ${TARGET}_preview)
    return()
  endif()
  set(preview_folder "${CMAKE_BINARY_DIR}/preview")
  set(bin_folder "${CMAKE_CURRENT_BINARY_DIR}/preview_bin")
  set(pictures "")
  foreach(name screen_file IN ZIP_LISTS screen_names screen_files)
    set(picture "${preview_folder}/${name}.png")
    add_custom_command(
      OUTPUT "${picture}"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${preview_folder}" "${bin_folder}"
      COMMAND screen_tool to-bin "${screen_file}" "${bin_folder}/${name}.bin"
      COMMAND "${ANSILOVE_EXECUTABLE}" -c 80 -o "${picture}" "${bin_folder}/${name}.bin"
      DEPENDS "${screen_file}" screen_tool
      COMMENT "Rendering ${name} to preview/${name}.png"
      VERBATIM)
    list(APPEND pictures "${picture}")
  endforeach()
  add_custom_target(${TARGET}_preview DEPENDS ${pictures})
  add_dependencies(preview ${TARGET}_preview)
endfunction()
