# Run by CPack on the files it is about to package: takes out of each program the sections that
# only name the compilers that made it, as Debian's own packaging does.
find_program(OBJCOPY objcopy REQUIRED)
# Every file is looked at, so that no folder the programs are installed into is missed.
file(GLOB_RECURSE candidates LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(file ${candidates})
    file(READ ${file} magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46") # an ELF file, not a script
        execute_process(COMMAND ${OBJCOPY} --remove-section=.comment --remove-section=.note ${file}
                        RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "objcopy failed on ${file}")
        endif()
    endif()
endforeach()
