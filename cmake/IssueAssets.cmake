# add_issue_assets(TARGET MANIFEST NAMESPACE NS HEADER NAME.hpp [NO_PREVIEW])
#
# Compiles the screens of a manifest (reader/assets/issue.txt, for instance)
# into a STATIC library TARGET: `screen_tool compile` checks every screen and
# writes NAME.hpp and NAME.cpp, in namespace NS, into
# ${CMAKE_CURRENT_BINARY_DIR}/TARGET_generated, which is the library's public
# include folder. The library links console_model. A screen that breaks a rule
# fails the build with FILE:LINE:COLUMN messages. A directory may call this
# for several manifests; each target has its own folder.
#
# screen_tool also writes a depfile naming the manifest and every file it
# read, so the build reruns it when any of them changes, and when the manifest
# names a new file. Nothing of the manifest is read at configure time.
#
# Unless NO_PREVIEW is given, the target `preview` (not built by default) also
# renders every screen of the manifest to ${CMAKE_BINARY_DIR}/preview/NAME.png
# with ansilove.
#
# Needs the screen_tool target (tools/) to be defined first.

if(CMAKE_SCRIPT_MODE_FILE)
  # Run as `cmake -P` by the preview command: renders each .bin file that
  # BIN_FOLDER/pictures.txt lists to PREVIEW_FOLDER/NAME.png with ANSILOVE.
  file(MAKE_DIRECTORY "${PREVIEW_FOLDER}")
  file(STRINGS "${BIN_FOLDER}/pictures.txt" bins)
  foreach(bin IN LISTS bins)
    get_filename_component(name "${bin}" NAME_WE)
    execute_process(COMMAND "${ANSILOVE}" -c 80 -o "${PREVIEW_FOLDER}/${name}.png" "${BIN_FOLDER}/${bin}"
                    RESULT_VARIABLE status OUTPUT_QUIET)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "ansilove could not render ${BIN_FOLDER}/${bin}")
    endif()
    message(STATUS "preview/${name}.png")
  endforeach()
  return()
endif()

set(ISSUE_ASSETS_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")
include(${CMAKE_CURRENT_LIST_DIR}/Depfiles.cmake)

function(add_issue_assets TARGET MANIFEST)
  cmake_parse_arguments(PARSE_ARGV 2 ISSUE_ASSETS "NO_PREVIEW" "NAMESPACE;HEADER" "")
  if(NOT ISSUE_ASSETS_NAMESPACE OR NOT ISSUE_ASSETS_HEADER)
    message(FATAL_ERROR "add_issue_assets(${TARGET}): give NAMESPACE and HEADER")
  endif()
  if(NOT ISSUE_ASSETS_HEADER MATCHES "^([A-Za-z0-9_]+)\\.hpp$")
    message(FATAL_ERROR "add_issue_assets(${TARGET}): HEADER must be a file name ending in .hpp")
  endif()
  set(source_name "${CMAKE_MATCH_1}.cpp")
  get_filename_component(manifest "${MANIFEST}" ABSOLUTE)

  magazine_forget_old_dependencies(forget_old_dependencies ${TARGET})

  set(generated "${CMAKE_CURRENT_BINARY_DIR}/${TARGET}_generated")
  set(header "${generated}/${ISSUE_ASSETS_HEADER}")
  set(source "${generated}/${source_name}")
  add_custom_command(
    OUTPUT "${header}" "${source}"
    COMMAND screen_tool compile "${manifest}" "${generated}"
            --namespace "${ISSUE_ASSETS_NAMESPACE}" --header "${ISSUE_ASSETS_HEADER}"
            --depfile "${generated}/${TARGET}.d"
    ${forget_old_dependencies}
    DEPENDS "${manifest}" screen_tool
    DEPFILE "${generated}/${TARGET}.d"
    COMMENT "Checking and compiling the screens of ${MANIFEST}"
    VERBATIM)
  add_library(${TARGET} STATIC "${source}" "${header}")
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
  # screen_tool writes a .bin per picture and their list (and says in the
  # depfile what it read); then ansilove renders the list.
  set(bin_folder "${CMAKE_CURRENT_BINARY_DIR}/${TARGET}_preview_bin")
  set(stamp "${bin_folder}/rendered.stamp")
  magazine_forget_old_dependencies(forget_preview_dependencies ${TARGET}_preview)
  add_custom_command(
    OUTPUT "${bin_folder}/pictures.txt"
    COMMAND screen_tool preview-bins "${manifest}" "${bin_folder}" --depfile "${bin_folder}/pictures.d"
    ${forget_preview_dependencies}
    DEPENDS "${manifest}" screen_tool
    DEPFILE "${bin_folder}/pictures.d"
    COMMENT "Writing the screens of ${MANIFEST} as .bin files"
    VERBATIM)
  add_custom_command(
    OUTPUT "${stamp}"
    COMMAND "${CMAKE_COMMAND}" -D "BIN_FOLDER=${bin_folder}" -D "PREVIEW_FOLDER=${CMAKE_BINARY_DIR}/preview"
            -D "ANSILOVE=${ANSILOVE_EXECUTABLE}" -P "${ISSUE_ASSETS_SCRIPT}"
    COMMAND "${CMAKE_COMMAND}" -E touch "${stamp}"
    DEPENDS "${bin_folder}/pictures.txt" "${ISSUE_ASSETS_SCRIPT}"
    COMMENT "Rendering the screens of ${MANIFEST} to preview/*.png"
    VERBATIM)
  add_custom_target(${TARGET}_preview DEPENDS "${stamp}")
  add_dependencies(preview ${TARGET}_preview)
endfunction()
