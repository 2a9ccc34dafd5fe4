# Writes OUTPUT: a trampoline for every function that the objects in OBJECTS take from the
# shared libraries in LIBRARIES (their files), so that a program linking the objects opens
# each library on the first call of one of its functions (Platform/Linux/LazyBinding.h), not
# at start-up. A trampoline carries the function's own name, hidden, and jumps through a slot
# that first points at the resolver. Data cannot be reached through a jump: an object that
# reads a variable of one of the libraries stops the build, naming both.
# cmake -DOBJECTS="a.o|b.o" -DLIBRARIES="/usr/lib/libx.so|..." -DPREFIX=name -DOUTPUT=x.cpp -P LazyBinding.cmake
string(REPLACE "|" ";" OBJECTS "${OBJECTS}")
string(REPLACE "|" ";" LIBRARIES "${LIBRARIES}")
list(FILTER OBJECTS INCLUDE REGEX "\\.o$")
list(FILTER LIBRARIES EXCLUDE REGEX "^$")
find_program(NM nm REQUIRED)
find_program(OBJDUMP objdump REQUIRED)

# nm's portable format ("name type [value size]") of files, into out; what names them in the error.
function(read_symbols out what)
  execute_process(COMMAND ${NM} -P ${ARGN} OUTPUT_VARIABLE table RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm failed on ${what}")
  endif()
  set(${out} "${table}" PARENT_SCOPE)
endfunction()

# Undefined symbols of the objects.
read_symbols(table "the objects" -u ${OBJECTS})
# C names only (the libraries are C); one variable per name, a set with constant-time look-up.
string(REGEX MATCHALL "\n[A-Za-z_][A-Za-z0-9_]*(@[^ \n]*)? [Uwv]" found "\n${table}")
foreach(entry IN LISTS found)
  string(REGEX REPLACE "^\n([A-Za-z0-9_]+).*" "\\1" name "${entry}")
  set(wanted_${name} TRUE)
endforeach()
# What one object defines for another is no library's.
read_symbols(table "the objects" --defined-only ${OBJECTS})
string(REGEX MATCHALL "\n[A-Za-z_][A-Za-z0-9_]* [A-Z]" found "\n${table}")
foreach(entry IN LISTS found)
  string(REGEX REPLACE "^\n([A-Za-z0-9_]+).*" "\\1" name "${entry}")
  unset(wanted_${name})
endforeach()

set(libraries "")
set(asm "")
set(records "")
set(slots "")
set(count 0)
set(library_index 0)
foreach(library IN LISTS LIBRARIES)
  get_filename_component(library "${library}" REALPATH)
  execute_process(COMMAND ${OBJDUMP} -p ${library} OUTPUT_VARIABLE header RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT header MATCHES "\n +SONAME +([^ \n]+)")
    message(FATAL_ERROR "${library}: no shared library with a SONAME")
  endif()
  set(soname "${CMAKE_MATCH_1}")
  read_symbols(table ${library} -D --defined-only ${library})
  # Default versions only ("name@@V" or unversioned); "name@V" are older versions kept for old programs.
  string(REGEX MATCHALL "\n[A-Za-z_][A-Za-z0-9_]*(@@[^ \n]+)? [A-Za-z]" defined "\n${table}")
  set(used FALSE)
  foreach(entry IN LISTS defined)
    string(REGEX REPLACE "^\n([^ @]+).* ([A-Za-z])$" "\\1;\\2" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 type)
    if(NOT wanted_${name} OR assigned_${name})
      continue()
    endif()
    set(assigned_${name} TRUE)
    if(NOT type MATCHES "^[TWi]$")
      message(FATAL_ERROR "An object reads the variable ${name} of ${soname}; a library bound on first call "
                          "gives functions only: reach it through a function, or link ${soname} directly")
    endif()
    if(NOT used)
      string(APPEND libraries "    {\"${soname}\", nullptr},\n")
      set(used TRUE)
    endif()
    string(APPEND records "    {\"${name}\", &${PREFIX}_libraries[${library_index}], &${PREFIX}_slots[${count}]},\n")
    string(APPEND slots "    .quad ${PREFIX}_first_${count}\n")
    string(APPEND asm "    .globl ${name}\n    .hidden ${name}\n    .type ${name}, @function\n${name}:\n"
                      "    .cfi_startproc\n    jmp *${PREFIX}_slots+${count}*8(%rip)\n    .cfi_endproc\n    .size ${name}, .-${name}\n"
                      "${PREFIX}_first_${count}:\n    .cfi_startproc\n    leaq ${PREFIX}_symbols+${count}*24(%rip), %r11\n"
                      "    jmp korvelund_lazy_enter\n    .cfi_endproc\n")
    math(EXPR count "${count} + 1")
  endforeach()
  if(used)
    math(EXPR library_index "${library_index} + 1")
  endif()
endforeach()

if(count EQUAL 0)
  file(WRITE ${OUTPUT}.new "// Made by cmake/LazyBinding.cmake: the objects call none of the libraries.\n")
else()
  file(WRITE ${OUTPUT}.new "// Made by cmake/LazyBinding.cmake from the objects' undefined symbols.
#include \"Platform/Linux/LazyBinding.h\"

using Korvelund::Platform::LazyLibrary;
using Korvelund::Platform::LazySymbol;
static_assert(sizeof(LazySymbol) == 24, \"the trampolines step through the records 24 bytes at a time\");

extern \"C\" {
extern void* ${PREFIX}_slots[${count}];
__attribute__((visibility(\"hidden\"))) constinit LazyLibrary ${PREFIX}_libraries[] = {
${libraries}};
__attribute__((visibility(\"hidden\"))) constinit LazySymbol ${PREFIX}_symbols[] = {
${records}};
}

__asm__(R\"(
    .data
    .p2align 3
    .hidden ${PREFIX}_slots
    .globl ${PREFIX}_slots
${PREFIX}_slots:
${slots}
    .text
${asm})\");
")
endif()
# Rewritten only when it changes, so that an edit elsewhere rebuilds nothing more.
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
