# The core's dependencies in the Windows build: zlib from Debian's libz-mingw-w64-dev (static),
# minizip compiled from third_party/, SQLite from the single-file source tools/fetch-sqlite makes
# out of Debian's sqlite3 source, the header-only CLI11 and nlohmann/json and
# libpq's header from the host's Debian packages. Every program links statically (the toolchain
# file says so): no DLL beyond the system's travels with it.
find_library(DORVEL_WINDOWS_ZLIB NAMES libz.a REQUIRED)
add_library(dorvel_zlib INTERFACE)
target_link_libraries(dorvel_zlib INTERFACE ${DORVEL_WINDOWS_ZLIB})

set(dorvel_third ${PROJECT_SOURCE_DIR}/third_party)
add_library(dorvel_minizip STATIC ${dorvel_third}/minizip/ioapi.c ${dorvel_third}/minizip/unzip.c
            ${dorvel_third}/minizip/zip.c)
# The core includes <minizip/unzip.h> as Debian installs it.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/third-party-include)
file(CREATE_LINK ${dorvel_third}/minizip ${CMAKE_BINARY_DIR}/third-party-include/minizip SYMBOLIC)
target_include_directories(dorvel_minizip SYSTEM PUBLIC ${CMAKE_BINARY_DIR}/third-party-include)
target_compile_options(dorvel_minizip PRIVATE -w)
target_link_libraries(dorvel_minizip PUBLIC dorvel_zlib)

set(DORVEL_SQLITE_SOURCE "" CACHE PATH "The folder with sqlite3.c and sqlite3.h (tools/fetch-sqlite)")
if(NOT EXISTS "${DORVEL_SQLITE_SOURCE}/sqlite3.c")
    message(FATAL_ERROR "DORVEL_SQLITE_SOURCE holds no sqlite3.c: tools/build-windows runs "
                        "tools/fetch-sqlite, which makes it")
endif()
add_library(dorvel_sqlite STATIC ${DORVEL_SQLITE_SOURCE}/sqlite3.c)
target_include_directories(dorvel_sqlite SYSTEM PUBLIC ${DORVEL_SQLITE_SOURCE})
target_compile_definitions(dorvel_sqlite PRIVATE SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION
                           SQLITE_DQS=0)
# -O1: a third of -O2's compile time, and a records database of a station needs no more.
target_compile_options(dorvel_sqlite PRIVATE -w -O1)

# Header-only libraries and libpq's declarations from the host: only their own folders, never the
# host's /usr/include, which holds glibc's headers.
set(dorvel_host_headers ${CMAKE_BINARY_DIR}/host-include)
file(MAKE_DIRECTORY ${dorvel_host_headers})
foreach(folder CLI nlohmann postgresql)
    if(NOT EXISTS /usr/include/${folder})
        message(FATAL_ERROR "/usr/include/${folder} is missing (tools/install-deps installs it)")
    endif()
    file(CREATE_LINK /usr/include/${folder} ${dorvel_host_headers}/${folder} SYMBOLIC)
endforeach()
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${dorvel_host_headers})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${dorvel_host_headers})
set(LIBPQ_INCLUDE_DIRS ${dorvel_host_headers}/postgresql)
