# Helpers for test and fuzz targets.
#
# kx_add_gtest(<name> SOURCES ... [LIBS ...] [LABELS ...])
#   A GoogleTest program registered with CTest, one CTest entry per test case.
#   LABELS: unit (default), e2e (runs real programs in a private lab namespace), tsan (thread sanitizer run).
function(kx_add_gtest name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    if(NOT T_LABELS)
        set(T_LABELS unit)
    endif()
    add_executable(${name} ${T_SOURCES})
    # End-to-end programs get their main() from kxtestkit_main, which enters the lab first; programs whose
    # threads live for the process get one that ends without static destructors.
    if(T_LIBS MATCHES "(^|;)(kxtestkit_main|kxtestkit_main_quickexit|kxtasktest_main)(;|$)")
        target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock Threads::Threads)
    else()
        target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
    endif()
    foreach(label ${T_LABELS})
        set_property(GLOBAL APPEND PROPERTY KX_TESTS_${label} ${name})
    endforeach()
    # One label text such as "unit,tsan": ctest -L takes a regular expression, so both match.
    string(JOIN "," kx_labels ${T_LABELS})
    # Parameter values stay out of the test names: structs would print as raw bytes that change per build.
    gtest_discover_tests(${name}
        NO_PRETTY_VALUES
        WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
        PROPERTIES LABELS "${kx_labels}" TIMEOUT 300
        DISCOVERY_TIMEOUT 60)
endfunction()

# kx_add_fuzzer(<name> SOURCES ... [LIBS ...])
#   A libFuzzer target, built only with -DKX_FUZZ=ON and clang.
function(kx_add_fuzzer name)
    cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
    if(NOT KX_FUZZ)
        return()
    endif()
    add_executable(${name} ${F_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    set_property(GLOBAL APPEND PROPERTY KX_FUZZERS ${name})
endfunction()
