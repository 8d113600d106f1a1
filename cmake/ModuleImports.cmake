# Writes the symbols a loadable module takes from the executable that loads it
# as a linker dynamic list, so the executable exports those and no others.
#   cmake -DNM=<nm> -DMODULE=<module.so> -DOUTPUT=<list> -P ModuleImports.cmake
execute_process(COMMAND ${NM} -D --undefined-only --format=posix ${MODULE}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} could not read ${MODULE}")
endif()
string(REGEX REPLACE "\n$" "" symbols "${symbols}")
string(REPLACE "\n" ";" symbols "${symbols}")
set(list "{\n")
foreach(line IN LISTS symbols)
  # "name[@version] U" -> name
  string(REGEX REPLACE "[@ ].*$" "" name "${line}")
  if(name)
    string(APPEND list "  \"${name}\";\n")
  endif()
endforeach()
string(APPEND list "};\n")
file(WRITE ${OUTPUT} "${list}")
