# Every target of the project builds with the same warnings. The project's own scripts and CI
# turn them into errors; a plain build by a user or a packager must not fail on a warning that a
# newer compiler adds.
option(LUCEN_WERROR "Treat compiler warnings as errors" OFF)

function(lucen_target_defaults target)
    target_compile_features(${target} PUBLIC cxx_std_20)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow)
    if(LUCEN_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    # g++ 12 at -O3 reports an impossible overlap (-Wrestrict) inside libstdc++ wherever a
    # literal is prepended to a temporary string; the warning says nothing about our code.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        target_compile_options(${target} PRIVATE -Wno-restrict)
    endif()
endfunction()
