# Run by CPack on the staged files before it packs them, to give them Debian's layout: manual pages
# and the changelog compressed (gzip -9n, so that the package does not change with the time), and
# the program in /usr/games, where Debian keeps amusements (on every user's PATH there).
file(GLOB_RECURSE compressed
  "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.6"
  "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/doc/mode13/changelog")
foreach(file IN LISTS compressed)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot compress ${file}")
  endif()
endforeach()

file(GLOB programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin/mode13")
foreach(program IN LISTS programs)
  get_filename_component(usr "${program}" DIRECTORY)
  get_filename_component(usr "${usr}" DIRECTORY)
  file(MAKE_DIRECTORY "${usr}/games")
  file(RENAME "${program}" "${usr}/games/mode13")
  file(GLOB left "${usr}/bin/*")
  if(NOT left)
    file(REMOVE_RECURSE "${usr}/bin")
  endif()
endforeach()
