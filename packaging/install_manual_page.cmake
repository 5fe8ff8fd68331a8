# Installs one manual page, gzip'd, naming the documentation folder where
# this installation puts it. Run at install time (install(SCRIPT)), since the
# prefix is known only then: `cmake --install --prefix`, and CPack, which
# installs with its own prefix (/usr for the Debian package).
#
# Set by the caller: MANUAL_PAGE (the page's source, which names the Debian
# package's folder, /usr/share/doc/embers), MANUAL_DIRECTORY and
# DOCUMENTATION_DIRECTORY (as GNUInstallDirs gives them: relative to the prefix,
# or absolute), GZIP.
foreach(variable MANUAL_DIRECTORY DOCUMENTATION_DIRECTORY)
  if(IS_ABSOLUTE "${${variable}}")
    set(${variable}_FULL "${${variable}}")
  else()
    set(${variable}_FULL "${CMAKE_INSTALL_PREFIX}/${${variable}}")
  endif()
endforeach()

get_filename_component(name "${MANUAL_PAGE}" NAME)
file(READ "${MANUAL_PAGE}" text)
string(REPLACE "/usr/share/doc/embers/" "${DOCUMENTATION_DIRECTORY_FULL}/" text "${text}")
set(destination "$ENV{DESTDIR}${MANUAL_DIRECTORY_FULL}")
file(MAKE_DIRECTORY "${destination}")
file(WRITE "${destination}/${name}" "${text}")
# gzip -n: no name or time stamp inside, so the same page gives the same bytes.
execute_process(COMMAND "${GZIP}" -9nf "${destination}/${name}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip of ${destination}/${name} failed")
endif()
message(STATUS "Installing: ${destination}/${name}.gz")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${destination}/${name}.gz")
