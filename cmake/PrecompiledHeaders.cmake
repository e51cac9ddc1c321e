# Precompiled headers for the test programs. The tests are many, each of one source file that
# includes <QtTest> (all of Qt Core and QtTest) and, for the windows' tests, Qt Widgets. Parsed once
# into a precompiled header and reused, those headers cost a fraction: a windows' test took 5.8 s
# of processor instead of 12.7, a core test 5.8 s instead of 8.5 (a window's file 3.7 s instead of
# 6.3; a core file 2.9 s either way).
#
# GCC 12 reads the standard headers from a precompiled header as if they were not system
# headers, and then reports its false -Warray-bounds and -Wstringop-overflow on inlined std::string
# copies (tst_layoutfiles), which -Werror makes errors: the test programs that use a header are
# built without those two warnings. The program's own sources keep every warning and no header.

# GCC takes a precompiled header only where it was made with the same Qt module macros
# (QT_WIDGETS_LIB changes what <QtTest> declares) and the same position-independence (Qt gives
# every target -fPIC), and says so under -Winvalid-pch, which -Werror makes an error. So there is
# one header for each kind of target, made by a small library of its own that links what that
# kind links, and reused by every target of the kind.
option(VX_PRECOMPILE "Precompile the Qt headers of the test programs (without two of GCC 12's \
warnings there)" ON)

# What most windows' tests include; a header loads faster the smaller it is, so not all of Qt
# Widgets.
set(VX_WIDGET_HEADERS <QApplication> <QComboBox> <QHeaderView> <QKeyEvent> <QLabel> <QLineEdit>
                      <QMessageBox> <QPushButton> <QScrollBar> <QTableView> <QTimer> <QWidget>)

# Each kind: the Qt libraries that give its macros, and the headers.
set(VX_PCH_test_LIBS Qt6::Test)
set(VX_PCH_test_HEADERS <QtTest>)
set(VX_PCH_guitest_LIBS Qt6::Widgets Qt6::Test)
set(VX_PCH_guitest_HEADERS ${VX_WIDGET_HEADERS} <QtTest>)

# vx_precompile(TARGET KIND): TARGET uses the precompiled header of KIND: test (QtTest without
# widgets) or guitest (QtTest with widgets).
function(vx_precompile target kind)
    if(NOT VX_PRECOMPILE)
        return()
    endif()
    if(NOT DEFINED VX_PCH_${kind}_LIBS)
        message(FATAL_ERROR "vx_precompile: no kind ${kind}")
    endif()
    set(owner vx_pch_${kind})
    if(NOT TARGET ${owner})
        set(source ${PROJECT_BINARY_DIR}/pch/${owner}.cpp)
        file(WRITE ${source} "// Only the precompiled header.\n")
        add_library(${owner} STATIC EXCLUDE_FROM_ALL ${source})
        set_target_properties(${owner} PROPERTIES AUTOMOC OFF AUTOUIC OFF)
        target_link_libraries(${owner} PRIVATE ${VX_PCH_${kind}_LIBS} vx_warnings)
        target_compile_options(${owner} PRIVATE -Wno-array-bounds -Wno-stringop-overflow)
        target_precompile_headers(${owner} PRIVATE ${VX_PCH_${kind}_HEADERS})
    endif()
    target_precompile_headers(${target} REUSE_FROM ${owner})
    target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow)
endfunction()
