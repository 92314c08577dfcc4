# varnolith_soname(OUT FILE FALLBACK): the versioned name (SONAME) of the
# shared library FILE, by which a program loads it when first needed rather
# than at its start; FALLBACK when it cannot be read.
function(varnolith_soname out file fallback)
  set(name ${fallback})
  if(file AND CMAKE_OBJDUMP)
    execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${file} OUTPUT_VARIABLE headers ERROR_QUIET)
    if(headers MATCHES "SONAME +([^ \r\n]+)")
      set(name ${CMAKE_MATCH_1})
    endif()
  endif()
  set(${out} ${name} PARENT_SCOPE)
endfunction()
