# Run by cpack on the staged files before it packs them: the compilers' version strings
# (.comment) and the .note section go, as Debian's own packaging strips them; binutils' strip
# keeps them, llvm-strip does not.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(file ${staged})
  if(IS_SYMLINK ${file})
    continue()
  endif()
  file(READ ${file} magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    execute_process(COMMAND ${CPACK_KESTREL_STRIP} --remove-section=.comment
      --remove-section=.note ${file} RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "cannot strip ${file}")
    endif()
  endif()
endforeach()
