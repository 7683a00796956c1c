# The library's JSON lexer calls small string helpers for every character it reads;
# GCC leaves them out of line once a translation unit has grown by its default share,
# which a unit that instantiates the whole parser reaches at once. Let it grow further
# here: reading a large configuration takes a third fewer instructions. (The flag does
# not match the precompiled header's, so the file goes without it.)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set_source_files_properties(core/outside_json.cpp PROPERTIES
    COMPILE_OPTIONS "--param=inline-unit-growth=1000"
    SKIP_PRECOMPILE_HEADERS ON)
endif()
