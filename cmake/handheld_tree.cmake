# zorpa.tns for the host build: the ARM engine's tests and the benchmark run
# it, and the window runs it by default. It comes from a handheld build tree
# (cmake/arm-none-eabi.cmake), found in one of two ways:
#   ZORPA_HANDHELD_DIR set: a handheld tree configured beside this one (the
#     Makefile passes build/handheld, which `make handheld` configures), only
#     brought up to date from here, so that the host and the sanitizer trees
#     share one image;
#   else: a handheld tree this build makes inside its own (handheld/).
# Either way the target zorpa_handheld brings it up to date and ZORPA_TNS
# names the image; without the cross toolchain neither is set, and the
# tests that need the image skip.
find_program(ZORPA_ARM_CXX arm-none-eabi-g++)
set(ZORPA_HANDHELD_DIR "" CACHE PATH
  "A configured handheld build tree to take zorpa.tns from (empty: one inside this build)")
if(ZORPA_ARM_CXX)
  if(ZORPA_HANDHELD_DIR)
    set(zorpaHandheldTree ${ZORPA_HANDHELD_DIR})
    # The make that runs this command keeps its job server to itself (the
    # recipe is not marked as a make of its own), so the inner build must
    # not look for it: it would warn and fall back to one job anyway. Its
    # flags are replaced by the one the outer make was given in the
    # Makefile (no "Entering directory" lines).
    add_custom_target(zorpa_handheld
      COMMAND ${CMAKE_COMMAND} -E env --unset=MFLAGS MAKEFLAGS=--no-print-directory
        ${CMAKE_COMMAND} --build ${zorpaHandheldTree}
      BYPRODUCTS ${zorpaHandheldTree}/zorpa.tns ${zorpaHandheldTree}/backloop.tns
      COMMENT "Bringing the handheld build (zorpa.tns) up to date" VERBATIM)
  else()
    include(ExternalProject)
    set(zorpaHandheldTree ${CMAKE_BINARY_DIR}/handheld)
    ExternalProject_Add(zorpa_handheld
      SOURCE_DIR ${PROJECT_SOURCE_DIR}
      BINARY_DIR ${zorpaHandheldTree}
      CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/arm-none-eabi.cmake
        -DCMAKE_BUILD_TYPE=MinSizeRel -DZORPA_WERROR=${ZORPA_WERROR}
      BUILD_ALWAYS ON
      INSTALL_COMMAND ""
      BUILD_BYPRODUCTS ${zorpaHandheldTree}/zorpa.tns ${zorpaHandheldTree}/backloop.tns)
  endif()
  set(ZORPA_HANDHELD_TREE ${zorpaHandheldTree})
  set(ZORPA_TNS ${zorpaHandheldTree}/zorpa.tns)
endif()
