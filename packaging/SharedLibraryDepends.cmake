# Run by CPack once the package's files are in its staging folder (CPACK_PRE_BUILD_SCRIPTS):
# adds to the Debian package's Depends the shared libraries that its binaries need, as
# dpkg-shlibdeps finds them from every ELF file installed.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()

file(GLOB_RECURSE _files LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
set(_binaries)
foreach(_file IN LISTS _files)
    if(IS_SYMLINK "${_file}")
        continue()
    endif()
    file(READ "${_file}" _magic LIMIT 4 HEX)
    if(_magic STREQUAL "7f454c46")
        list(APPEND _binaries "${_file}")
    endif()
endforeach()
if(NOT _binaries)
    message(FATAL_ERROR "no binaries in ${CPACK_TEMPORARY_DIRECTORY}")
endif()

# dpkg-shlibdeps reads the package's debian/control from its working folder; an empty one,
# outside the staging folder so that it is not packaged.
set(_work "${CPACK_TOPLEVEL_DIRECTORY}/shlibdeps")
file(REMOVE_RECURSE "${_work}")
file(WRITE "${_work}/debian/control" "")
execute_process(COMMAND dpkg-shlibdeps -O ${_binaries}
    WORKING_DIRECTORY "${_work}"
    OUTPUT_VARIABLE _out
    ERROR_VARIABLE _err
    RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "dpkg-shlibdeps failed (${_rc}):\n${_err}")
endif()
if(NOT _out MATCHES "shlibs:Depends=([^\n]+)")
    message(FATAL_ERROR "dpkg-shlibdeps gave no dependencies:\n${_out}${_err}")
endif()
string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${CMAKE_MATCH_1}")
