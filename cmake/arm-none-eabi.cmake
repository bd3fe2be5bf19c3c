# Cross toolchain for zorpa.tns: Debian's gcc-arm-none-eabi, for the
# handheld's ARM926EJ-S (ARMv5TEJ), in ARM state.
#
#   cmake -S . -B build/handheld -DCMAKE_TOOLCHAIN_FILE=cmake/arm-none-eabi.cmake
#
# The program is freestanding: no C library, no start files, no C++ runtime.
# It is position independent because the launcher loads it at an arbitrary
# heap address and nobody but the program relocates it (platform/handheld).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_CXX_COMPILER arm-none-eabi-g++)
set(CMAKE_ASM_COMPILER arm-none-eabi-gcc)
set(CMAKE_OBJCOPY arm-none-eabi-objcopy)

# A test program cannot link without our start-up code: check the compilers
# by building a static library instead.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Only the cross tools, never the host's libraries or headers.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# -fPIE: every absolute address ends up in the linker's dynamic relocation
#   table, which the start-up code applies.
# -ffunction-sections -fdata-sections with --gc-sections: unused code and
#   data stay out of the file.
# Soft float (the default): floats go to libgcc's helpers.
set(ZORPA_ARM_FLAGS "-mcpu=arm926ej-s -marm -mfloat-abi=soft -fPIE -ffreestanding -ffunction-sections -fdata-sections -fno-common")
set(CMAKE_C_FLAGS_INIT "${ZORPA_ARM_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${ZORPA_ARM_FLAGS} -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit")
set(CMAKE_ASM_FLAGS_INIT "-mcpu=arm926ej-s -marm")

# -nostdlib: nothing but our objects and libgcc (division and float helpers).
# -pie --no-dynamic-linker: a self-contained position-independent image.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-nostdlib -nostartfiles -pie -Wl,--no-dynamic-linker -Wl,--gc-sections -Wl,--build-id=none")

# Optimisation comes from the build type: `make handheld` builds MinSizeRel
# (-Os). Measured on the whole program, -Os gives 1.7 KB less code than -O2
# and runs the start-up and first frame in fewer instructions, so it is the
# build to ship.
