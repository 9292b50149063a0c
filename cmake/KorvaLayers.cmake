# Each library target of src/ exposes exactly one public include folder of its own:
# <build>/include/<target>, holding a link named after its source folder ("db",
# "reports/antemortem") to that folder. Headers are included as <db/Database.h>, and a file
# that includes a header of a layer its target does not link does not compile.
# tests/layers checks the direction too: no file includes a layer above its own.

# korva_public_headers(<target> <folder under src>)
function(korva_public_headers target folder)
    set(root ${CMAKE_BINARY_DIR}/include/${target})
    set(link ${root}/${folder})
    get_filename_component(parent ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(REMOVE ${link})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${link} SYMBOLIC)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        target_include_directories(${target} INTERFACE ${root})
    else()
        target_include_directories(${target} PUBLIC ${root})
    endif()
endfunction()

# korva_public_header_file(<target> <file under src>): one header alone, for a target that
# stands for a single header of a folder (the error base of platform/).
function(korva_public_header_file target file)
    set(root ${CMAKE_BINARY_DIR}/include/${target})
    set(link ${root}/${file})
    get_filename_component(parent ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(REMOVE ${link})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${file} ${link} SYMBOLIC)
    target_include_directories(${target} INTERFACE ${root})
endfunction()

# korva_private_module(<target> <owner> SOURCES <files...> LIBRARIES <libraries...>): a module
# (a shared object loaded with dlopen through platform/Modules.h on first use) that keeps a
# system library out of the plug-in and the programs. It is built beside the plug-in, in the
# build tree as when installed, and whatever links <owner> gets it built too.
function(korva_private_module target owner)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "SOURCES;LIBRARIES")
    add_library(${target} MODULE ${arg_SOURCES})
    target_link_libraries(${target} PRIVATE korva_warnings ${arg_LIBRARIES})
    # The spreadsheet and print modules only forward to the library they wrap and call nothing
    # of the C library themselves. Debian's compiler links with --as-needed, which drops an
    # unused library, and they would not name the C library they run on, as every shared
    # object should. It is linked without --as-needed, inside the same linker option: the
    # compiler moves a -l of its own behind the objects, out of the option's scope.
    target_link_options(${target} PRIVATE -Wl,--no-undefined
        LINKER:--push-state,--no-as-needed,-lc,--pop-state)
    set_target_properties(${target} PROPERTIES
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib AUTOMOC OFF)
    install(TARGETS ${target} LIBRARY DESTINATION ${KORVA_PLUGIN_INSTALL_DIR})
    add_dependencies(${owner} ${target})
endfunction()
