# Writes programs.list into the build folder: one line for each program the build makes, its target
# name and the file CMake builds it into. The scripts look programs up there (scripts/lib.sh,
# vx_program) rather than knowing the build folder's layout, so that moving a program's output
# cannot leave a script starting a file that is no longer there.
function(vx_collect_programs dir out)
    set(lines "${${out}}")
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "EXECUTABLE")
            string(APPEND lines "${target} $<TARGET_FILE:${target}>\n")
        endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir ${subdirs})
        vx_collect_programs(${subdir} lines)
    endforeach()
    set(${out} "${lines}" PARENT_SCOPE)
endfunction()

set(VX_PROGRAM_LINES "")
vx_collect_programs(${PROJECT_SOURCE_DIR} VX_PROGRAM_LINES)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/programs.list CONTENT "${VX_PROGRAM_LINES}")
