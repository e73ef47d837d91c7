# Optional sanitizer for every target the project builds (JUCE included, so its threads and atomics are
# seen too): cmake -DTOLVAN_SANITIZE=thread (or address, or undefined) in a build folder of its own.
set(TOLVAN_SANITIZE "" CACHE STRING "Sanitizer for all targets: empty, thread, address or undefined")
set_property(CACHE TOLVAN_SANITIZE PROPERTY STRINGS "" thread address undefined)

# libFuzzer builds (clang only): every target gets coverage instrumentation and the fuzz targets under
# tests/fuzz/ are also built as fuzz_<name> programs. Pair it with TOLVAN_SANITIZE=address.
option(TOLVAN_LIBFUZZER "Build the fuzz targets against clang's libFuzzer" OFF)

if(TOLVAN_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -g -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(TOLVAN_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address -g -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address)
elseif(TOLVAN_SANITIZE STREQUAL "undefined")
    # Every finding stops the program, so a test that hits undefined behaviour fails.
    add_compile_options(-fsanitize=undefined -fno-sanitize-recover=undefined -g -fno-omit-frame-pointer)
    add_link_options(-fsanitize=undefined)
elseif(NOT TOLVAN_SANITIZE STREQUAL "")
    message(FATAL_ERROR "TOLVAN_SANITIZE must be empty, thread, address or undefined, not '${TOLVAN_SANITIZE}'")
endif()

if(TOLVAN_LIBFUZZER)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "TOLVAN_LIBFUZZER needs clang: cmake -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ ...")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link -g)
    add_link_options(-fsanitize=fuzzer-no-link)
endif()
