# Makes an imported target for a header-only library installed on the build machine.
# Its headers are reached through a folder that holds nothing else, so the build
# machine's own C library headers in /usr/include stay out of the cross compiler's sight.
function(tarvik_host_headers target subdir)
    if(TARGET ${target})
        return()
    endif()
    set(source /usr/include/${subdir})
    if(NOT EXISTS ${source})
        message(FATAL_ERROR "${source} is missing; run scripts/setup.sh")
    endif()
    set(dir ${CMAKE_BINARY_DIR}/host-headers)
    file(MAKE_DIRECTORY ${dir})
    if(NOT EXISTS ${dir}/${subdir})
        file(CREATE_LINK ${source} ${dir}/${subdir} SYMBOLIC)
    endif()
    add_library(${target} INTERFACE IMPORTED GLOBAL)
    set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${dir})
endfunction()
