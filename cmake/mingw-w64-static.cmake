# Loaded after CMake's Windows rules, which prefer import libraries: find static archives only.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
