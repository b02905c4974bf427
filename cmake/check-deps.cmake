# The check that a folder of the engine's dependency libraries (what scripts/setup.sh builds for a
# target and names on its last line, "DEPS=...") serves the target being built. The engine's CMake
# file and a program's own include it; the compiler command runs it as a script:
#
#   include(<engine>/cmake/check-deps.cmake)
#   kz_check_deps("${KZ_DEPS}")         # the target of the project's compiler
#   cmake -DKZ_DEPS="$DEPS" -DKZ_ARCH=i686 -P <engine>/cmake/check-deps.cmake
#
# It stops with the set-up line of the target being built when the folder holds no libraries, or
# holds those of the other target (whose objects the linker skips as incompatible, and then names
# every call of them undefined).
set(KZ_CHECK_DEPS_DIR ${CMAKE_CURRENT_LIST_DIR})

# kz_deps_target(LIB OUT): the target of the static library LIB's first object, i686 or x86_64;
# "" when LIB is no archive of COFF objects. An archive is "!<arch>\n" and members, each after a
# header of 60 characters (name 16, date 12, owner 6, group 6, mode 8, size 10, end 2) and padded
# to an even length; the members named "/" (symbols), "//" (long names) and "/SYM64/" are not
# objects. An object begins with its machine type, 0x14C (i386) or 0x8664 (AMD64), little-endian;
# a short import member with 0, 0xFFFF, a version and then the machine type.
function(kz_deps_target lib out)
  set(${out} "" PARENT_SCOPE)
  file(READ "${lib}" magic LIMIT 8 HEX)
  if(NOT magic STREQUAL "213c617263683e0a")
    return()
  endif()
  file(SIZE "${lib}" size)
  set(offset 8)
  while(offset LESS size)
    file(READ "${lib}" header OFFSET ${offset} LIMIT 60)
    string(SUBSTRING "${header}" 0 16 name)
    string(SUBSTRING "${header}" 48 10 length)
    string(STRIP "${name}" name)
    string(STRIP "${length}" length)
    if(NOT length MATCHES "^[0-9]+$")
      return()
    endif()
    math(EXPR data "${offset} + 60")
    if(NOT name MATCHES "^(/|//|/SYM64/)$")
      file(READ "${lib}" head OFFSET ${data} LIMIT 8 HEX)
      string(SUBSTRING "${head}" 0 4 machine)
      if(head MATCHES "^0000ffff")
        string(SUBSTRING "${head}" 12 4 machine)
      endif()
      if(machine STREQUAL "4c01")
        set(${out} i686 PARENT_SCOPE)
      elseif(machine STREQUAL "6486")
        set(${out} x86_64 PARENT_SCOPE)
      endif()
      return()
    endif()
    math(EXPR offset "${data} + ${length} + ${length} % 2")
  endwhile()
endfunction()

# kz_check_deps(DEPS [ARCH]): stops (FATAL_ERROR) unless DEPS holds the libraries of ARCH (i686 or
# x86_64; by default the target of the project's compiler), with the set-up line of ARCH as seen
# from the folder the command runs in.
function(kz_check_deps deps)
  if(ARGC GREATER 1)
    set(arch ${ARGV1})
  elseif(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(arch x86_64)
  else()
    set(arch i686)
  endif()
  get_filename_component(setup "${KZ_CHECK_DEPS_DIR}/../scripts/setup.sh" ABSOLUTE)
  if(DEFINED ENV{PWD} AND IS_DIRECTORY "$ENV{PWD}")
    file(RELATIVE_PATH setup "$ENV{PWD}" "${setup}")
  endif()
  if(CMAKE_SCRIPT_MODE_FILE)
    set(again "then run the command again")
  else()
    set(again "then configure again with -DKZ_DEPS=\"$DEPS\"")
  endif()
  set(line "  DEPS=$(bash ${setup} ${arch} | sed -n 's/^DEPS=//p')")
  if(deps STREQUAL "" OR NOT EXISTS "${deps}/lib/libpng16.a")
    message(FATAL_ERROR "KZ_DEPS (\"${deps}\") holds no engine dependencies. Run the set-up line of "
            "the ${arch} target in this shell:\n${line}\n${again}.")
  endif()
  kz_deps_target("${deps}/lib/libpng16.a" found)
  if(found STREQUAL "")
    message(FATAL_ERROR "KZ_DEPS (\"${deps}\"): lib/libpng16.a is no library of i686 or x86_64 "
            "objects. Run the set-up line of the ${arch} target in this shell:\n${line}\n${again}.")
  elseif(NOT found STREQUAL arch)
    message(FATAL_ERROR "KZ_DEPS (\"${deps}\") holds the libraries of the ${found} target, "
            "and this build is for ${arch}: the linker would skip them as incompatible. Run the "
            "set-up line of the ${arch} target in this shell:\n${line}\n${again}.")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT KZ_ARCH MATCHES "^(i686|x86_64)$")
    message(FATAL_ERROR "check-deps: -DKZ_ARCH=i686 or -DKZ_ARCH=x86_64 is needed")
  endif()
  kz_check_deps("${KZ_DEPS}" ${KZ_ARCH})
endif()
