# Cross-builds dorvel-isp-cli.exe and dorvel-isp.exe on Debian with mingw-w64
# (g++-mingw-w64-x86-64-posix: the POSIX thread model, which std::thread needs). tools/build-windows uses it; tests run under Wine
# through tools/wine-run.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(dorvel_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${dorvel_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${dorvel_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${dorvel_mingw}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${dorvel_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")  # every program: no DLL beyond Windows' own
