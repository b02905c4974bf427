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
# every call of them undefined). In a project it first checks that the build folder has the
# MinGW-w64 compiler of that target, and stops with the line to configure with when it has a native
# compiler (no toolchain file given) or the other target's (a folder configured before: a toolchain
# file counts only at a folder's first configure); the compiler command's check stops when the
# target's compiler is not installed.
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

# kz_command_folder(OUT): the folder the command runs in (a script's binary folder).
function(kz_command_folder out)
  if(CMAKE_SCRIPT_MODE_FILE)
    set(here "${CMAKE_CURRENT_BINARY_DIR}")
  else()
    execute_process(COMMAND "${CMAKE_COMMAND}" -DKZ_PRINT_CWD=1 -P "${KZ_CHECK_DEPS_DIR}/check-deps.cmake"
                    ERROR_VARIABLE here ERROR_STRIP_TRAILING_WHITESPACE)
  endif()
  set(${out} "${here}" PARENT_SCOPE)
endfunction()

# kz_relative(PATH OUT): PATH as the user who ran the command can use it: relative to the folder
# the command runs in (CMake's own working folder, which the command line's relative paths are
# taken from; the shell's PWD is not asked, as a program that started CMake elsewhere leaves it
# stale). A configure that the build runs again is run from the build folder, which is no folder the
# user stands in: its paths, and those of a command run in the build folder itself, are absolute.
function(kz_relative path out)
  get_filename_component(path "${path}" ABSOLUTE)
  kz_command_folder(here)
  if(NOT CMAKE_SCRIPT_MODE_FILE)
    file(REAL_PATH "${CMAKE_BINARY_DIR}" binary)
    if(NOT IS_DIRECTORY "${here}" OR here STREQUAL binary OR here STREQUAL CMAKE_BINARY_DIR)
      set(${out} "${path}" PARENT_SCOPE)
      return()
    endif()
  endif()
  file(RELATIVE_PATH path "${here}" "${path}")
  if(path STREQUAL "")
    set(path .)
  endif()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# kz_shell_word(TEXT OUT): TEXT as one word of a line pasted into a shell: as it is when no
# character in it means anything to the shell, else in single quotes (a quote in it as '\''). A
# folder named with a space would otherwise be split in two words, and a removal of it would
# remove the folders its parts name.
function(kz_shell_word text out)
  if(text MATCHES "[] \t\n'\"\\\\$`*?[(){}<>|&;!#~]")
    string(REPLACE "'" "'\\''" text "${text}")
    set(text "'${text}'")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# kz_source_relative(PATH OUT): PATH for a setting that is taken from the source folder, not from the
# folder the command runs in (a relative toolchain file is looked for beside the build and then in
# the source folder; a program's CMake file takes ENGINE_LIBRARY from its own folder): relative to
# the folder the command runs in where the source folder reads that path as the same file, else
# absolute.
function(kz_source_relative path out)
  get_filename_component(path "${path}" ABSOLUTE)
  kz_relative("${path}" relative)
  get_filename_component(from_source "${relative}" ABSOLUTE BASE_DIR "${CMAKE_SOURCE_DIR}")
  if(from_source STREQUAL path)
    set(path "${relative}")
  endif()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# kz_refuse(TEXT...): stops the configure (FATAL_ERROR) with TEXT, leaving the build folder's cache
# as the folder's last configure saved it. CMake saves the cache also when a configure stops, with
# the -D settings of the command line in it: a folder refused the other target's toolchain file and
# KZ_DEPS would keep them, and its next build (which configures again) would be refused as well.
# The cache file on disk is the last configure's until this one ends: each entry is set back to its
# value, type and help there, and an entry it did not have is taken out.
function(kz_refuse)
  # The parts one by one: a list of them would lose the semicolons in the text.
  set(text "")
  math(EXPR last "${ARGC} - 1")
  foreach(i RANGE ${last})
    string(APPEND text "${ARGV${i}}")
  endforeach()
  set(cache "${CMAKE_BINARY_DIR}/CMakeCache.txt")
  if(NOT CMAKE_SCRIPT_MODE_FILE AND EXISTS "${cache}")
    # Each entry's name and type, and its help: the "//" lines before it ("\n" begins a new line).
    file(STRINGS "${cache}" lines)
    set(names "")
    set(help "")
    foreach(line IN LISTS lines)
      if(line MATCHES "^//\\\\n(.*)")
        string(APPEND help "\n${CMAKE_MATCH_1}")
      elseif(line MATCHES "^//(.*)")
        string(APPEND help "${CMAKE_MATCH_1}")
      elseif(line MATCHES "^\"?([A-Za-z0-9_.+/-]+)\"?:([A-Z]+)=")
        list(APPEND names ${CMAKE_MATCH_1})
        set(old_type_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
        set(old_help_${CMAKE_MATCH_1} "${help}")
        set(help "")
      else()
        set(help "")
      endif()
    endforeach()
    get_cmake_property(now CACHE_VARIABLES)
    load_cache("${CMAKE_BINARY_DIR}" READ_WITH_PREFIX kz_old_ ${names})
    foreach(name IN LISTS now)
      if(NOT name IN_LIST names)
        unset(${name} CACHE)
        continue()
      endif()
      set_property(CACHE ${name} PROPERTY VALUE "${kz_old_${name}}")
      set_property(CACHE ${name} PROPERTY TYPE ${old_type_${name}})
      set_property(CACHE ${name} PROPERTY HELPSTRING "${old_help_${name}}")
    endforeach()
    # CMake itself writes one entry after the configure stops: the count of the folders it read
    # (the top one and those added). A folder that read more than this configure did so far (a
    # program that adds the engine's folder) would have its count lowered: each folder short is
    # made up by an empty one, read from and into a scratch folder that goes at once. The scratch
    # folder is this configure's own (two refused at once in one folder would each take the
    # other's away); one that an interrupted configure left, a minute old or more, goes too.
    load_cache("${CMAKE_BINARY_DIR}" READ_WITH_PREFIX kz_old_ CMAKE_NUMBER_OF_MAKEFILES)
    kz_folders_read("${CMAKE_SOURCE_DIR}" read)
    if(kz_old_CMAKE_NUMBER_OF_MAKEFILES MATCHES "^[0-9]+$" AND kz_old_CMAKE_NUMBER_OF_MAKEFILES GREATER read)
      string(TIMESTAMP now_s "%s" UTC)
      file(GLOB left LIST_DIRECTORIES true "${CMAKE_BINARY_DIR}/CMakeFiles/kz-refused-*")
      foreach(folder IN LISTS left)
        file(TIMESTAMP "${folder}" made "%s" UTC)
        if(made MATCHES "^[0-9]+$" AND now_s GREATER_EQUAL made)
          math(EXPR age "${now_s} - ${made}")
          if(age GREATER_EQUAL 60)
            file(REMOVE_RECURSE "${folder}")
          endif()
        endif()
      endforeach()
      string(RANDOM LENGTH 12 ALPHABET 0123456789abcdefghijklmnopqrstuvwxyz id)
      set(scratch "${CMAKE_BINARY_DIR}/CMakeFiles/kz-refused-${id}")
      file(WRITE "${scratch}/CMakeLists.txt" "")
      math(EXPR first "${read} + 1")
      foreach(i RANGE ${first} ${kz_old_CMAKE_NUMBER_OF_MAKEFILES})
        add_subdirectory("${scratch}" "${scratch}/${i}")
      endforeach()
      file(REMOVE_RECURSE "${scratch}")
    endif()
  endif()
  message(FATAL_ERROR "${text}")
endfunction()

# kz_folders_read(FOLDER OUT): the count of FOLDER and the folders added under it so far.
function(kz_folders_read folder out)
  set(count 1)
  get_property(subs DIRECTORY "${folder}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subs)
    kz_folders_read("${sub}" n)
    math(EXPR count "${count} + ${n}")
  endforeach()
  set(${out} ${count} PARENT_SCOPE)
endfunction()

# kz_renamed(FOLDER FROM TO OUT): FOLDER with FROM replaced by TO in its own name only (the
# folders above it keep their names, whatever they hold).
function(kz_renamed folder from to out)
  get_filename_component(name "${folder}" NAME)
  get_filename_component(above "${folder}" DIRECTORY)
  string(REPLACE "${from}" "${to}" name "${name}")
  set(${out} "${above}/${name}" PARENT_SCOPE)
endfunction()

# kz_check_toolchain(DEPS_TARGET): in a project (not the script mode), stops (FATAL_ERROR) when the
# build folder's compiler is no MinGW-w64 compiler of the target DEPS is for, saying which it is:
# no toolchain (a native compiler), or a folder configured for the other target before (a toolchain
# file counts only at a folder's first configure, and the folder keeps its compiler). The message
# gives the configure line to use, its paths as seen from the folder the command runs in (the toolchain file and ENGINE_LIBRARY,
# which are taken from the source folder, absolute when that is not where the command runs).
# DEPS_TARGET is i686, x86_64, or "" when DEPS names no dependencies.
function(kz_check_toolchain deps_target)
  set(given "")
  if(CMAKE_TOOLCHAIN_FILE MATCHES "mingw-(i686|x86_64)\\.cmake$")
    set(given ${CMAKE_MATCH_1})
  endif()
  set(compiler_target "")
  if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(compiler_target x86_64)
  elseif(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(compiler_target i686)
  endif()
  if(compiler_target AND (given STREQUAL "" OR given STREQUAL compiler_target))
    return()
  endif()
  # The target to build: the one DEPS is for, else the toolchain's, else the shipped one; but the
  # toolchain's when the folder is already for the target DEPS is for (only the toolchain file
  # given asks for the other one).
  set(only_toolchain FALSE)
  if(given AND deps_target STREQUAL compiler_target)
    set(only_toolchain TRUE)
  endif()
  if(deps_target AND NOT only_toolchain)
    set(want ${deps_target})
  elseif(given)
    set(want ${given})
  else()
    set(want i686)
  endif()
  if(NOT compiler_target)
    if(CMAKE_TOOLCHAIN_FILE)
      set(what "this build folder was first configured without a MinGW-w64 toolchain, and keeps the "
               "native compiler it found then (${CMAKE_CXX_COMPILER}), which builds no Windows program: "
               "the toolchain file now given counts only at a folder's first configure")
    else()
      set(what "no toolchain file was given (-DCMAKE_TOOLCHAIN_FILE), so CMake took the native compiler "
               "(${CMAKE_CXX_COMPILER}), which builds no Windows program")
    endif()
  else()
    set(what "this build folder was configured for ${compiler_target} before (its compiler is "
             "${CMAKE_CXX_COMPILER}), and keeps that compiler: the toolchain file now given (for ${given}) "
             "counts only at a folder's first configure")
  endif()
  string(JOIN "" what ${what})
  if(only_toolchain)
    set(why "the toolchain file given is for ${want} (this folder, as KZ_DEPS, is for ${deps_target}, "
            "and builds as it is without that file)")
    string(JOIN "" why ${why})
  elseif(deps_target)
    set(why "KZ_DEPS holds the ${deps_target} libraries, so this is a build for ${want}")
  elseif(given)
    set(why "the toolchain file given is for ${want}")
  else()
    set(why "${want} is the shipped target")
  endif()
  # The line: the same folders (the build folder named for the target where its name names the
  # other one), the target's toolchain file, and the settings given.
  kz_relative("${CMAKE_SOURCE_DIR}" src)
  kz_relative("${CMAKE_BINARY_DIR}" bin)
  set(other x86_64)
  if(want STREQUAL x86_64)
    set(other i686)
  endif()
  kz_renamed("${CMAKE_BINARY_DIR}" ${other} ${want} new_bin)
  kz_relative("${new_bin}" new_bin)
  kz_source_relative("${KZ_CHECK_DEPS_DIR}/mingw-${want}.cmake" toolchain)
  kz_shell_word("${src}" src_word)
  kz_shell_word("${new_bin}" new_bin_word)
  kz_shell_word("${toolchain}" toolchain)
  set(line "cmake -S ${src_word} -B ${new_bin_word}")
  if(CMAKE_GENERATOR MATCHES " ")
    string(APPEND line " -G \"${CMAKE_GENERATOR}\"")
  else()
    string(APPEND line " -G ${CMAKE_GENERATOR}")
  endif()
  string(APPEND line " -DCMAKE_TOOLCHAIN_FILE=${toolchain} -DKZ_DEPS=\"$DEPS\"")
  foreach(setting ENGINE_LIBRARY CMAKE_CXX_COMPILER_LAUNCHER CMAKE_BUILD_TYPE)
    if(DEFINED CACHE{${setting}} AND NOT "$CACHE{${setting}}" STREQUAL "")
      set(value "$CACHE{${setting}}")
      if(setting STREQUAL "ENGINE_LIBRARY")
        # A program's CMake file takes a relative library from its own folder.
        get_filename_component(value "${value}" ABSOLUTE BASE_DIR "${CMAKE_SOURCE_DIR}")
        get_filename_component(file "${value}" NAME)
        get_filename_component(value "${value}" DIRECTORY)
        kz_renamed("${value}" ${other} ${want} value)
        kz_source_relative("${value}/${file}" value)
      endif()
      kz_shell_word("${value}" value)
      string(APPEND line " -D${setting}=${value}")
    endif()
  endforeach()
  set(steps "")
  if(NOT deps_target STREQUAL want)
    kz_relative("${KZ_CHECK_DEPS_DIR}/../scripts/setup.sh" setup)
    kz_shell_word("${setup}" setup)
    set(steps "  DEPS=$(bash ${setup} ${want} | sed -n 's/^DEPS=//p')\n")
  endif()
  if(new_bin STREQUAL bin)
    # The folder goes, unless the command runs in it (or below it: a shell left in a removed folder
    # has no working folder, and CMake then starts in none) or it holds the sources (a build in the
    # program's own folder). There its cache and CMake's files go, which is all that keeps its
    # compiler.
    kz_command_folder(here)
    file(REAL_PATH "${CMAKE_BINARY_DIR}" binary)
    file(REAL_PATH "${CMAKE_SOURCE_DIR}" source)
    string(FIND "${here}/" "${binary}/" here_inside)
    string(FIND "${source}/" "${binary}/" source_inside)
    if(here_inside EQUAL 0 OR source_inside EQUAL 0)
      kz_shell_word("${bin}/CMakeCache.txt" cache_word)
      kz_shell_word("${bin}/CMakeFiles" files_word)
      string(APPEND steps "  rm -rf ${cache_word} ${files_word}\n")
    else()
      kz_shell_word("${bin}" bin_word)
      string(APPEND steps "  rm -rf ${bin_word}\n")
    endif()
  endif()
  kz_refuse("This build folder has no MinGW-w64 compiler for ${want}: ${what}; ${why}; "
          "configure a build folder anew with the ${want} toolchain file, from here:\n${steps}  ${line}\n")
endfunction()

# kz_check_engine_library(LIB ARCH AGAIN): stops (FATAL_ERROR) when LIB, an engine library built
# once (ENGINE_LIBRARY), holds the objects of the other target than ARCH (the linker would skip
# it as incompatible and name every engine call undefined), with the lines that build the ARCH
# library beside it. A library not built yet is left to the build, which names the missing file.
function(kz_check_engine_library lib arch again)
  get_filename_component(lib "${lib}" ABSOLUTE)
  set(found "")
  if(EXISTS "${lib}" AND NOT IS_DIRECTORY "${lib}")
    kz_deps_target("${lib}" found)
  endif()
  if(found STREQUAL "" OR found STREQUAL arch)
    return()
  endif()
  get_filename_component(dir "${lib}" DIRECTORY)
  get_filename_component(name "${lib}" NAME)
  kz_renamed("${dir}" ${found} ${arch} dir)
  kz_relative("${dir}" bin)
  kz_relative("${dir}/${name}" right)
  kz_relative("${KZ_CHECK_DEPS_DIR}/.." engine)
  # Absolute: CMake takes a relative toolchain file from the build or source folder, not from here.
  get_filename_component(toolchain "${KZ_CHECK_DEPS_DIR}/mingw-${arch}.cmake" ABSOLUTE)
  kz_shell_word("${bin}" bin)
  kz_shell_word("${right}" right)
  kz_shell_word("${engine}" engine)
  kz_shell_word("${toolchain}" toolchain)
  kz_refuse("ENGINE_LIBRARY (\"${lib}\") is the engine library of the ${found} target, and this build is "
            "for ${arch}, whose linker would skip it as incompatible: build the ${arch} engine library "
            "(with the ${arch} DEPS) and name that one:\n"
            "  cmake -S ${engine} -B ${bin} -G Ninja -DCMAKE_TOOLCHAIN_FILE=${toolchain} -DKZ_DEPS=\"$DEPS\"\n"
            "  cmake --build ${bin} --target engine\n"
            "${again}, naming ${right} in place of it.")
endfunction()

# kz_check_deps(DEPS [ARCH]): stops (FATAL_ERROR) unless DEPS holds the libraries of ARCH (i686 or
# x86_64; by default the target of the project's compiler, after kz_check_toolchain has checked
# that there is one), with the set-up line of ARCH as seen from the folder the command runs in. In
# the script mode (the compiler command) it also stops when ARCH's compiler is not installed.
function(kz_check_deps deps)
  set(found "")
  if(NOT deps STREQUAL "" AND EXISTS "${deps}/lib/libpng16.a")
    kz_deps_target("${deps}/lib/libpng16.a" found)
  endif()
  if(ARGC GREATER 1)
    set(arch ${ARGV1})
  else()
    kz_check_toolchain("${found}")
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
      set(arch x86_64)
    else()
      set(arch i686)
    endif()
  endif()
  kz_relative("${KZ_CHECK_DEPS_DIR}/../scripts/setup.sh" setup)
  kz_shell_word("${setup}" setup)
  if(CMAKE_SCRIPT_MODE_FILE)
    set(again "then run the command again")
  else()
    set(again "then configure again with -DKZ_DEPS=\"$DEPS\"")
  endif()
  set(line "  DEPS=$(bash ${setup} ${arch} | sed -n 's/^DEPS=//p')")
  if(deps STREQUAL "" OR NOT EXISTS "${deps}/lib/libpng16.a")
    kz_refuse("KZ_DEPS (\"${deps}\") holds no engine dependencies: run the set-up line of "
            "the ${arch} target in this shell:\n${line}\n${again}.")
  endif()
  if(found STREQUAL "")
    kz_refuse("KZ_DEPS (\"${deps}\"): lib/libpng16.a is no library of i686 or x86_64 "
            "objects: run the set-up line of the ${arch} target in this shell:\n${line}\n${again}.")
  elseif(NOT found STREQUAL arch)
    kz_refuse("KZ_DEPS (\"${deps}\") holds the libraries of the ${found} target, "
            "and this build is for ${arch}, whose linker would skip them as incompatible: run the "
            "set-up line of the ${arch} target in this shell:\n${line}\n${again}.")
  endif()
  if(ENGINE_LIBRARY)
    kz_check_engine_library("${ENGINE_LIBRARY}" ${arch} "${again}")
  endif()
  if(CMAKE_SCRIPT_MODE_FILE)
    find_program(KZ_COMPILER ${arch}-w64-mingw32-g++-posix)
    if(NOT KZ_COMPILER)
      kz_refuse("The ${arch} compiler (${arch}-w64-mingw32-g++-posix, MinGW-w64's) is not "
              "installed: the set-up line installs it:\n${line}\n${again}.")
    endif()
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE AND KZ_PRINT_CWD)
  # kz_relative's question: the folder a command runs in (a script's binary folder).
  message("${CMAKE_CURRENT_BINARY_DIR}")
elseif(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT KZ_ARCH MATCHES "^(i686|x86_64)$")
    message(FATAL_ERROR "check-deps: -DKZ_ARCH=i686 or -DKZ_ARCH=x86_64 is needed")
  endif()
  kz_check_deps("${KZ_DEPS}" ${KZ_ARCH})
endif()
