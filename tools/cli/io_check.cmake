cmake_minimum_required(VERSION 3.16)
# Runs a tool on inputs and outputs that must be refused, with given exit codes
# and messages, leaving no file behind.
# Variables: TOOL (the program), WORK (a scratch folder), CASES (a list of
# "<exit code>|<regex the standard error must match>|<arguments separated by spaces>").
# Leading arguments of the form NAME=value are set in the tool's environment;
# a leading FSIZE=<n> runs the tool with the file-size limit at n KiB (at 0
# every write fails as on a full disk; SIGXFSZ ignored); a leading STDOUT=<file> sends
# the tool's standard output there (/dev/full). A leading MEMORY=<n> runs the
# tool with every allocation of more than n MiB failing (ALLOCATION_LIMIT, the
# preloaded limit, with the sanitizer's own limit under SANITIZED),
# NEWMEMORY=<n> with only the C++ allocations limited, STARTMEMORY=0 with every
# C++ allocation failing until main begins (static initialisation may
# allocate nothing, as it could not catch the failure), NOFILE=<n> with n file
# descriptors (0, 1 and 2 among them), CWD=<folder> in that folder, DEEP=<n>
# in a folder n levels of 200-byte names deep (deeper than a path may name
# from 21 levels on); a run under a memory or descriptor limit or that deep
# must say why in one line. In the arguments and the regex,
# @OUT@ is a fresh empty folder that must still be empty after a refusal,
# @EMPTY@ an empty file, @HUGE@ a sparse file of 300 MiB named huge.ais.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/empty.txt "")
execute_process(COMMAND truncate -s 300M ${WORK}/huge.ais RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "cannot make the sparse file ${WORK}/huge.ais")
endif()
set(index 0)
foreach(case IN LISTS CASES)
  math(EXPR index "${index} + 1")
  set(out ${WORK}/out${index})
  file(MAKE_DIRECTORY ${out})
  string(REPLACE "@OUT@" "${out}" case "${case}")
  string(REPLACE "@EMPTY@" "${WORK}/empty.txt" case "${case}")
  string(REPLACE "@HUGE@" "${WORK}/huge.ais" case "${case}")
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 expected)
  list(GET fields 1 pattern)
  list(GET fields 2 arguments)
  separate_arguments(arguments UNIX_COMMAND "${arguments}")
  set(environment)
  set(limited "")
  set(output OUTPUT_VARIABLE stdout)
  set(descriptors "")
  set(folder "")
  set(depth "")
  set(oneLine OFF)
  while(arguments)
    list(GET arguments 0 first)
    if(NOT first MATCHES "^[A-Z_][A-Z0-9_]*=")
      break()
    endif()
    if(first MATCHES "^FSIZE=([0-9]+)$")
      set(limited ${CMAKE_MATCH_1})
    elseif(first MATCHES "^(NEW)?MEMORY=([0-9]+)$")
      set(sanitizer "$ENV{ASAN_OPTIONS}:allocator_may_return_null=1:verify_asan_link_order=0")
      list(APPEND environment LD_PRELOAD=${ALLOCATION_LIMIT} OLAI_NEW_LIMIT_MB=${CMAKE_MATCH_2})
      if(NOT CMAKE_MATCH_1)
        list(APPEND environment OLAI_MALLOC_LIMIT_MB=${CMAKE_MATCH_2})
        if(SANITIZED)
          string(APPEND sanitizer ":max_allocation_size_mb=${CMAKE_MATCH_2}")
        endif()
      endif()
      list(APPEND environment "ASAN_OPTIONS=${sanitizer}")
      set(oneLine ON)
    elseif(first STREQUAL "STARTMEMORY=0")
      list(APPEND environment LD_PRELOAD=${ALLOCATION_LIMIT} OLAI_NEW_FAIL_BEFORE_MAIN=1
           "ASAN_OPTIONS=$ENV{ASAN_OPTIONS}:verify_asan_link_order=0")
    elseif(first MATCHES "^NOFILE=([0-9]+)$")
      set(descriptors ${CMAKE_MATCH_1})
      set(oneLine ON)
    elseif(first MATCHES "^STDOUT=(.*)$")
      set(stdout "")
      set(output OUTPUT_FILE ${CMAKE_MATCH_1})
    elseif(first MATCHES "^CWD=(.*)$")
      set(folder ${CMAKE_MATCH_1})
    elseif(first MATCHES "^DEEP=([0-9]+)$")
      set(depth ${CMAKE_MATCH_1})
      set(oneLine ON)
    else()
      list(APPEND environment "${first}")
    endif()
    list(REMOVE_AT arguments 0)
  endwhile()
  # The shell sets the limit last: cmake's own child start resets signals.
  set(command ${TOOL} ${arguments})
  if(NOT limited STREQUAL "")
    set(command sh -c "ulimit -f ${limited} && trap '' XFSZ && exec \"$@\"" sh ${command})
  endif()
  if(descriptors)
    set(command sh -c "ulimit -n ${descriptors} && exec \"$@\"" sh ${command})
  endif()
  if(depth)
    # Made and taken down one level at a time: the whole path is too long to name.
    string(REPEAT d 200 step)
    # (Newlines, not semicolons: a semicolon would split the CMake list.)
    set(script "cd '${WORK}' && i=0
while [ $i -lt ${depth} ]
do mkdir ${step} && cd -P ${step} || exit 99
i=$((i+1))
done
\"$@\"
s=$?
while [ $i -gt 0 ]
do cd -P .. && rm -rf ${step}
i=$((i-1))
done
exit $s")
    set(command sh -c "${script}" sh ${command})
  endif()
  set(command ${CMAKE_COMMAND} -E env ${environment} ${command})
  if(NOT folder)
    set(folder ${CMAKE_CURRENT_BINARY_DIR}) # the test's own folder
  endif()
  execute_process(COMMAND ${command} RESULT_VARIABLE code ${output} ERROR_VARIABLE err
                  WORKING_DIRECTORY ${folder} TIMEOUT 120)
  if(oneLine)
    # The sanitizer's note on each allocation it refused is not the tool's.
    string(REGEX REPLACE "==[0-9]+==WARNING: AddressSanitizer failed to allocate[^\n]*\n" "" err "${err}")
    string(REGEX MATCHALL "\n" lines "${err}")
    list(LENGTH lines count)
    if(NOT count EQUAL 1)
      message(FATAL_ERROR "${TOOL} ${arguments}: not one line on standard error:\n${err}")
    endif()
  endif()
  if(NOT code STREQUAL expected)
    message(FATAL_ERROR "${TOOL} ${arguments}: exit ${code}, expected ${expected}\n${stdout}${err}")
  endif()
  if(NOT err MATCHES "${pattern}")
    message(FATAL_ERROR "${TOOL} ${arguments}: the message does not match \"${pattern}\":\n${err}")
  endif()
  file(GLOB_RECURSE left LIST_DIRECTORIES false ${out}/* ${out}/.*)
  if(left AND NOT expected STREQUAL "0")
    message(FATAL_ERROR "${TOOL} ${arguments}: refused but left ${left}")
  endif()
endforeach()
