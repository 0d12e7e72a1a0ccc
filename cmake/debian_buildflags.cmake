# Debian's standard build flags for every program this build makes on Linux, as a package of
# Debian would be built: the stack protector, fortified C library calls, and a read-only
# relocation table resolved at start (relro, bindnow); Debian's compiler makes position-independent
# executables already. Sanitizer and fuzz builds keep their own flags: fortified calls get in the
# way of the sanitizers' own checks. Optimisation and debug information stay the build type's, and
# the file prefix map is left out, as it would name this source folder in every compile's command
# line and keep ccache from sharing its objects between checkouts.
find_program(DORVEL_DPKG_BUILDFLAGS dpkg-buildflags)
set(dorvel_default_buildflags OFF)
if(DORVEL_DPKG_BUILDFLAGS AND NOT WIN32 AND NOT DORVEL_SANITIZE AND NOT DORVEL_FUZZ
   AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    set(dorvel_default_buildflags ON)
endif()
option(DORVEL_DEBIAN_BUILDFLAGS "Build with Debian's hardening flags (dpkg-buildflags)"
       ${dorvel_default_buildflags})

# The flags dpkg-buildflags gives for KIND (CFLAGS, CXXFLAGS, CPPFLAGS, LDFLAGS), with every
# hardening feature on, less those that the build type or ccache decide, in OUT.
function(dorvel_debian_flags kind out)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                            ${DORVEL_DPKG_BUILDFLAGS} --get ${kind}
                    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed (${status})")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^(-g|-O[0-9s]?|-ffile-prefix-map=.*|-fdebug-prefix-map=.*)$")
    set(${out} ${flags} PARENT_SCOPE)
endfunction()

if(DORVEL_DEBIAN_BUILDFLAGS)
    dorvel_debian_flags(CFLAGS dorvel_cflags)
    dorvel_debian_flags(CXXFLAGS dorvel_cxxflags)
    dorvel_debian_flags(CPPFLAGS dorvel_cppflags)
    dorvel_debian_flags(LDFLAGS dorvel_ldflags)
    if(CMAKE_BUILD_TYPE STREQUAL "Debug")
        # Fortified calls need an optimised build; without one the C library warns on every file.
        list(FILTER dorvel_cppflags EXCLUDE REGEX "^-D_FORTIFY_SOURCE")
    endif()
    foreach(flag IN LISTS dorvel_cflags)
        add_compile_options($<$<COMPILE_LANGUAGE:C>:${flag}>)
    endforeach()
    foreach(flag IN LISTS dorvel_cxxflags)
        add_compile_options($<$<COMPILE_LANGUAGE:CXX>:${flag}>)
    endforeach()
    add_compile_options(${dorvel_cppflags})
    add_link_options(${dorvel_ldflags})
    message(STATUS "Debian build flags: ${dorvel_cxxflags} ${dorvel_cppflags} ${dorvel_ldflags}")
endif()
