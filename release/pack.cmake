# Packs the release archive:
#   cmake -DZIP=zip -DFOLDER=FILES_FOLDER -DARCHIVE=EMBERS05.ZIP -P pack.cmake
# Info-ZIP's zip packs the files that FOLDER/files.txt lists, in its order, as
# DOS files (-k: 8.3 names and DOS attributes; -X: no Unix extras, so each
# entry keeps only its DOS date and time). zip writes a file's modification
# time as local time; screen_tool release-files dated every file at noon UTC
# of the issue's day, and the zone here is UTC, so each entry says the issue's
# day at 12:00 whatever the clock and the zone of the machine: the same files
# give the same bytes.
foreach(variable ZIP FOLDER ARCHIVE)
  if(NOT ${variable})
    message(FATAL_ERROR "pack.cmake needs -D${variable}=...")
  endif()
endforeach()
set(ENV{TZ} UTC0)
file(REMOVE "${ARCHIVE}")
execute_process(COMMAND "${ZIP}" -q -X -k -9 "${ARCHIVE}" -@
                INPUT_FILE "${FOLDER}/files.txt" WORKING_DIRECTORY "${FOLDER}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "zip could not pack ${ARCHIVE} from ${FOLDER}/files.txt")
endif()
