# Optional sanitizer for every target the project builds (JUCE included, so its threads and atomics are
# seen too): cmake -DTOLVAN_SANITIZE=thread (or address) in a build folder of its own.
set(TOLVAN_SANITIZE "" CACHE STRING "Sanitizer for all targets: empty, thread or address")
set_property(CACHE TOLVAN_SANITIZE PROPERTY STRINGS "" thread address)

if(TOLVAN_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -g -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(TOLVAN_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address -g -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address)
elseif(NOT TOLVAN_SANITIZE STREQUAL "")
    message(FATAL_ERROR "TOLVAN_SANITIZE must be empty, thread or address, not '${TOLVAN_SANITIZE}'")
endif()
