# Unicorn for the ARM engine: zorpa.tns under Unicorn's ARM926 emulation.
# Unicorn 2.1 from Debian 13's packages, unpacked by scripts/install-deps
# into .deps/unicorn (outside build/, so that `make clean` keeps it; earlier
# builds kept it in build/deps/unicorn, which is looked in next) and linked
# statically, with no library path to set at run time. Else the system's
# 2.0.1, which has no virtual TLB: fast mode then runs with the memory hooks
# of strict mode, several times slower, and the configure step says so.
#
# Defines the target zorpa_unicorn and ZORPA_UNICORN_FAST (ON with 2.1).
set(ZORPA_UNICORN_PREFIX "" CACHE PATH
  "Unicorn 2.1 unpacked here (usr/lib/*/libunicorn.a); empty: .deps/unicorn, then build/deps/unicorn")

set(zorpaUnicornPlaces ${ZORPA_UNICORN_PREFIX} "${PROJECT_SOURCE_DIR}/.deps/unicorn"
  "${PROJECT_SOURCE_DIR}/build/deps/unicorn")
set(ZORPA_UNICORN_FAST OFF)
foreach(place IN LISTS zorpaUnicornPlaces)
  file(GLOB zorpaUnicornStatic "${place}/usr/lib/*/libunicorn.a")
  if(zorpaUnicornStatic AND EXISTS "${place}/usr/include/unicorn/unicorn.h")
    list(GET zorpaUnicornStatic 0 zorpaUnicornStatic)
    add_library(zorpa_unicorn STATIC IMPORTED GLOBAL)
    set_target_properties(zorpa_unicorn PROPERTIES IMPORTED_LOCATION "${zorpaUnicornStatic}"
      INTERFACE_INCLUDE_DIRECTORIES "${place}/usr/include"
      INTERFACE_LINK_LIBRARIES "pthread;m")
    message(STATUS "Unicorn: ${zorpaUnicornStatic} (2.1, fast mode with a virtual TLB)")
    set(ZORPA_UNICORN_FAST ON)
    break()
  endif()
endforeach()

if(NOT ZORPA_UNICORN_FAST)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(UNICORN REQUIRED IMPORTED_TARGET unicorn)
  add_library(zorpa_unicorn INTERFACE IMPORTED GLOBAL)
  target_link_libraries(zorpa_unicorn INTERFACE PkgConfig::UNICORN)
  message(WARNING
    "************************************************************************\n"
    "  SLOW ARM ENGINE: building with the system's Unicorn ${UNICORN_VERSION}.\n"
    "  The ARM engine's fast mode has no virtual TLB on it and runs several\n"
    "  times slower. To fetch Unicorn 2.1 into .deps/unicorn, run\n"
    "      scripts/install-deps        (or: make deps)\n"
    "  and build again.\n"
    "************************************************************************")
endif()
# Read by the Makefile, which repeats the warning after every build.
set(ZORPA_UNICORN_FAST ${ZORPA_UNICORN_FAST} CACHE INTERNAL "Unicorn 2.1 found")
