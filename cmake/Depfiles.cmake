# magazine_forget_old_dependencies(VARIABLE TARGET)
#
# Sets VARIABLE to the COMMAND words that a custom command with a DEPFILE,
# attached to TARGET, runs after its tool: CMake 3.25's Makefiles add a new
# depfile's list to the one they already hold instead of replacing it, so a
# file that left a manifest and the disk would make every build run the tool
# again. Dropping the target's record after each run makes the next build read
# every depfile afresh. Other generators need nothing: VARIABLE is empty.
function(magazine_forget_old_dependencies variable target)
  set(words "")
  if(CMAKE_GENERATOR MATCHES "Makefiles")
    set(words COMMAND "${CMAKE_COMMAND}" -E rm -f
        "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${target}.dir/compiler_depend.internal")
  endif()
  set(${variable} ${words} PARENT_SCOPE)
endfunction()
