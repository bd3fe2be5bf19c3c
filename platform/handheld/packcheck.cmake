# Runs tnspack on an image it must refuse and checks that it does, with the
# expected reason and without leaving a file behind.
#   cmake -DTNSPACK=... -DVERSION=... -DELF=... -DEXPECTED=text -DSTAMP=file -P packcheck.cmake
set(out "${ELF}.tns")
file(REMOVE "${out}" "${STAMP}")
execute_process(COMMAND "${TNSPACK}" "${VERSION}" "${ELF}" "${out}"
  RESULT_VARIABLE result OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
if(result EQUAL 0)
  message(FATAL_ERROR "tnspack accepted ${ELF}, which it must refuse (${EXPECTED})")
endif()
string(FIND "${stderr}" "${EXPECTED}" found)
if(found EQUAL -1)
  message(FATAL_ERROR "tnspack refused ${ELF} for another reason than '${EXPECTED}':\n${stderr}")
endif()
if(EXISTS "${out}")
  message(FATAL_ERROR "tnspack left ${out} behind after refusing it")
endif()
file(WRITE "${STAMP}" "${stderr}")
