# The Windows build: the program, the machine, the window, headless runs and GIF recordings in
# one mode13.exe with every library linked in; the zip for Windows users; the tests, run under
# Wine. The front ends and writers that this build lacks are not linked: "absent" units take
# their place (each says what the build has instead).
find_package(SDL2 REQUIRED CONFIG)
# The static zlib of the MinGW package, not the import library of its DLL.
find_library(ZLIB_LIBRARY NAMES libz.a REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(GIF REQUIRED)
find_package(Threads REQUIRED)
# The same names as the Linux build's, so that the libraries' CMake files serve both.
add_library(PkgConfig::SDL2 INTERFACE IMPORTED)
target_link_libraries(PkgConfig::SDL2 INTERFACE SDL2::SDL2-static)
# mode13 has its own main(): SDL's would take it over.
target_compile_definitions(PkgConfig::SDL2 INTERFACE SDL_MAIN_HANDLED)
add_library(PkgConfig::GIFLIB INTERFACE IMPORTED)
target_link_libraries(PkgConfig::GIFLIB INTERFACE GIF::GIF)

# One executable with no DLL of the compiler's beside it.
add_link_options(-static -static-libgcc -static-libstdc++)

# The few POSIX names that the shared sources use, in their Windows meaning, before anything else.
set(compat ${PROJECT_SOURCE_DIR}/src/compat/windows)
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${compat}/posix_compat.h>")
include_directories(SYSTEM ${compat})
# Files in binary mode in every executable, as on Linux, so that a trace or a PNG is the same bytes.
add_library(mode13_binary_files OBJECT ${compat}/binary_files.cpp)
link_libraries(mode13_binary_files)
add_subdirectory(src)
set(writers_of_sizes finishing.cpp input_log_file.cpp output_stream.cpp progress.cpp)
# write() takes an unsigned int count on Windows: the conversion of a size_t is the C library's.
list(TRANSFORM writers_of_sizes PREPEND ${PROJECT_SOURCE_DIR}/src/launcher/)
set_source_files_properties(${writers_of_sizes} DIRECTORY src
  PROPERTIES COMPILE_OPTIONS -Wno-conversion)

# The zip for Windows users: mode13.exe (stripped of its debugging information) and the README
# as text, nothing else; the executable needs no DLL but the system's.
set(zip_name mode13-${PROJECT_VERSION}-windows-x86_64.zip)
set(zip_stage ${CMAKE_BINARY_DIR}/zip-stage)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${zip_name}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${zip_stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${zip_stage}
  COMMAND ${CMAKE_STRIP} -o ${zip_stage}/mode13.exe $<TARGET_FILE:mode13>
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/README.md ${zip_stage}/README.txt
  COMMAND ${CMAKE_COMMAND} -E chdir ${zip_stage}
    ${CMAKE_COMMAND} -E tar cf ${CMAKE_BINARY_DIR}/${zip_name} --format=zip mode13.exe README.txt
  DEPENDS mode13 ${PROJECT_SOURCE_DIR}/README.md
  COMMENT "Packing ${zip_name}")
add_custom_target(windows_zip ALL DEPENDS ${CMAKE_BINARY_DIR}/${zip_name})

if(MODE13_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  add_subdirectory(tests/windows)
endif()
