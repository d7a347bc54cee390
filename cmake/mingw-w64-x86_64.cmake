# The same program built for 64-bit Windows. The release is the 32-bit program
# (mingw-w64-i686.cmake); this build runs the Windows tests under 64-bit Wine on machines
# that cannot run 32-bit code.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

find_program(PORUMIN_WINE NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
