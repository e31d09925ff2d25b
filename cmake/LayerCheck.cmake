# Includes run one way: the programs (probe, the entry point in app) stand on
# top; the window object in app, desktop integration (desktop) and the status
# and history files (status) in the middle, neither of these two using the
# other, app or ui; engine uses hw, chips use
# hw/channel (and the SMBus host in hw/smbus; the kernel back ends in hw/kernel
# also the monitor base), the helper's bring-up in
# hw/driver_install uses only hw/channel, the simulated board uses only
# hw/channel. Fails, naming each offending line, when a file includes a folder
# that stands above its own.
#   cmake -DROOT=<source dir> [-DSTAMP=<file touched on success>] -P LayerCheck.cmake

set(CHIP_FOLDERS monitor smbus clockgen northbridge throttle gpio)
set(UPPER app/ ui/ engine/ helper/ sim/ desktop/ status/ probe/)
set(MIDDLE app/ ui/ desktop/ status/ probe/)

# The include prefixes a file in `folder` (a path below ROOT) must not use.
function(forbidden_prefixes folder out)
  set(result "")
  if(folder MATCHES "^engine(/|$)")
    set(result ${MIDDLE} helper/)
  elseif(folder MATCHES "^desktop(/|$)")
    set(result app/ ui/ status/ probe/ helper/)
  elseif(folder MATCHES "^status(/|$)")
    set(result app/ ui/ desktop/ probe/ helper/)
  elseif(folder MATCHES "^app(/|$)")
    set(result probe/)
  elseif(folder MATCHES "^hw/channel(/|$)")
    set(result ${UPPER})
    foreach(chip ${CHIP_FOLDERS})
      list(APPEND result hw/${chip}/)
    endforeach()
  elseif(folder MATCHES "^hw/driver_install(/|$)")
    # Bringing the helper up reaches only the channel (and the system's services).
    set(result ${UPPER})
    foreach(chip ${CHIP_FOLDERS})
      list(APPEND result hw/${chip}/)
    endforeach()
  elseif(folder MATCHES "^hw/([a-z]+)(/|$)")
    set(own ${CMAKE_MATCH_1})
    set(result ${UPPER})
    foreach(chip ${CHIP_FOLDERS})
      # The kernel back ends implement the monitor base of hw/monitor.
      if(NOT chip STREQUAL own AND NOT chip STREQUAL "smbus" AND NOT (own STREQUAL "kernel" AND chip STREQUAL "monitor"))
        list(APPEND result hw/${chip}/)
      endif()
    endforeach()
  elseif(folder MATCHES "^ui(/|$)")
    set(result app/ helper/ desktop/ status/ probe/)
  elseif(folder MATCHES "^sim(/|$)")
    set(result ${MIDDLE} engine/ helper/)
    foreach(chip ${CHIP_FOLDERS})
      list(APPEND result hw/${chip}/)
    endforeach()
  elseif(folder MATCHES "^helper(/|$)")
    set(result ${MIDDLE} engine/)
  endif()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE ${ROOT}
  ${ROOT}/engine/*.h ${ROOT}/engine/*.cpp ${ROOT}/hw/*.h ${ROOT}/hw/*.cpp
  ${ROOT}/ui/*.h ${ROOT}/ui/*.cpp ${ROOT}/sim/*.h ${ROOT}/sim/*.cpp
  ${ROOT}/helper/*.h ${ROOT}/helper/*.cpp ${ROOT}/desktop/*.h ${ROOT}/desktop/*.cpp
  ${ROOT}/status/*.h ${ROOT}/status/*.cpp ${ROOT}/app/*.h ${ROOT}/app/*.cpp)
set(errors "")
foreach(source ${sources})
  get_filename_component(folder ${source} DIRECTORY)
  forbidden_prefixes(${folder} forbidden)
  if(NOT forbidden)
    continue()
  endif()
  file(STRINGS ${ROOT}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" target "${line}")
    foreach(prefix ${forbidden})
      string(FIND "${target}" "${prefix}" at)
      if(at EQUAL 0)
        string(APPEND errors "  ${source}: #include \"${target}\"\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(errors)
  message(FATAL_ERROR "Includes that run back up the layers:\n${errors}")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
