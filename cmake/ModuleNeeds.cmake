# Writes OUTPUT: a table naming every engine function and object that the modules in MODULES
# (their files) use, so that a program linking the static engine library keeps them (a static
# library gives a program only what it refers to) and exports them to the modules.
# cmake -DMODULES="a.so|b.so|" -DOUTPUT=needs.cpp -P ModuleNeeds.cmake
set(names "")
string(REPLACE "|" ";" MODULES "${MODULES}")
foreach(module IN LISTS MODULES)
  if(NOT module)
    continue()
  endif()
  execute_process(COMMAND readelf --dyn-syms --wide ${module} OUTPUT_VARIABLE table RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "readelf failed on ${module}")
  endif()
  # Undefined, global, not thread-local, and the engine's own (its namespace in the mangled name).
  string(REGEX MATCHALL "(NOTYPE|FUNC|OBJECT) +GLOBAL +DEFAULT +UND [^ @\n]*9Korvelund[^ @\n]*" found "${table}")
  foreach(entry IN LISTS found)
    string(REGEX REPLACE ".* UND " "" name "${entry}")
    list(APPEND names ${name})
  endforeach()
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)
set(declarations "")
set(entries "")
set(i 0)
foreach(name IN LISTS names)
  string(APPEND declarations "extern char need${i} __asm__(\"${name}\");\n")
  string(APPEND entries "    &need${i},\n")
  math(EXPR i "${i} + 1")
endforeach()
if(i EQUAL 0)
  set(entries "    nullptr,\n")
endif()
file(WRITE ${OUTPUT} "// Made by cmake/ModuleNeeds.cmake from the modules' undefined symbols.
extern \"C\" {
${declarations}}
extern \"C\" const void* const korvelund_module_needs[] = {
${entries}};
")
