# Fails when a file includes a header of a layer above its own, or of another layer on its
# own level, or names a header by a path that leaves its folder. Run as:
# cmake -DROOT=<tree> -P check_layers.cmake
#
# The layer of an include is the first folder of its path, so a path must reach what it names:
# no absolute path, no ".." anywhere (a path beside the file, "../shell/U_KORVA.h", and one
# through the include path, "db/../shell/U_KORVA.h", both land in another folder), and no
# link beside the file that leads out of its folder.
cmake_minimum_required(VERSION 3.25) # links to folders are not followed by the file search
#
# The rank of each folder, lowest first; folders of one rank share a level and may not use
# each other. Tests may use every layer and are not checked.
set(rank_platform 0)
set(rank_db 1)
set(rank_report 2)
set(rank_json 2)
set(rank_services 2)
set(rank_forms 3)
set(rank_lookup 4)
set(rank_errors 4)
set(rank_shell 5)
set(rank_reports 6)
set(rank_plugin 7)
set(rank_apps 8)

if(NOT ROOT)
    message(FATAL_ERROR "check_layers: ROOT is not set")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${ROOT}
    ${ROOT}/src/*.h ${ROOT}/src/*.cpp ${ROOT}/apps/*.h ${ROOT}/apps/*.cpp)
set(violations 0)
foreach(file IN LISTS files)
    if(file MATCHES "^src/([^/]+)/")
        set(own ${CMAKE_MATCH_1})
    else()
        set(own apps)
    endif()
    if(NOT DEFINED rank_${own})
        message(SEND_ERROR "${file}: the folder ${own} has no place among the layers")
        math(EXPR violations "${violations} + 1")
        continue()
    endif()
    get_filename_component(folder ${ROOT}/${file} DIRECTORY)
    file(REAL_PATH ${folder} real_folder)
    file(STRINGS ${ROOT}/${file} includes REGEX "^[ \t]*#[ \t]*include")
    foreach(inc IN LISTS includes)
        # A comment between the directive and its path does not hide the path.
        string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" " " bare "${inc}")
        if(bare MATCHES "\\\\[ \t]*$")
            # Its path is on the next line, where it would not be read.
            message(SEND_ERROR "${file}: an include split over lines (${inc})")
            math(EXPR violations "${violations} + 1")
            continue()
        endif()
        if(NOT bare MATCHES "^[ \t]*#[ \t]*include[ \t]*(<([^>]*)>|\"([^\"]*)\")")
            continue() # a macro
        endif()
        set(named ${CMAKE_MATCH_1})
        set(path ${CMAKE_MATCH_2}${CMAKE_MATCH_3})
        string(SUBSTRING "${named}" 0 1 delimiter)
        set(leaves FALSE)
        if(IS_ABSOLUTE "${path}" OR "/${path}/" MATCHES "/\\.\\./")
            set(leaves TRUE)
        elseif(delimiter STREQUAL "\"" AND EXISTS ${folder}/${path})
            file(REAL_PATH ${folder}/${path} target)
            cmake_path(IS_PREFIX real_folder "${target}" NORMALIZE inside)
            if(NOT inside)
                set(leaves TRUE)
            endif()
        endif()
        if(leaves)
            message(SEND_ERROR "${file}: ${named} leaves its folder (${inc})")
            math(EXPR violations "${violations} + 1")
            continue()
        endif()
        cmake_path(SET path NORMALIZE "${path}") # "./shell/U_KORVA.h" names shell too
        if(NOT path MATCHES "^([a-z_]+)/")
            continue()
        endif()
        set(used ${CMAKE_MATCH_1})
        if(used STREQUAL own OR NOT DEFINED rank_${used})
            continue()
        endif()
        if(NOT rank_${used} LESS rank_${own})
            message(SEND_ERROR "${file}: ${own} may not include ${used} (${inc})")
            math(EXPR violations "${violations} + 1")
        endif()
    endforeach()
endforeach()
list(LENGTH files count)
if(violations GREATER 0)
    message(FATAL_ERROR "${violations} include(s) against the layers in ${count} files")
endif()
message(STATUS "${count} files keep to the layers")
