# Keeps the layers of the program in one direction: a file of a folder may include headers of its
# own folder and of the folders below it, never of a folder beside or above it.
#   platform <- state <- link <- core <- operation, graph, service <- supervision <- app, with
#   viewers between service and supervision: the unit viewers are service windows on its frame.
# Inside a folder, a few files that call each other's functions keep one direction too (their
# ranks below): a file may include the headers of its own rank and below, never one above.
# Run as: cmake -DSRC=<folder holding the layer folders> [-DAPP=<folder of main()>] -P CheckLayers.cmake
# It fails with the offending lines listed.
cmake_minimum_required(VERSION 3.25)

set(_rank_platform 0)
set(_rank_state 1)
set(_rank_link 2)
set(_rank_core 3)
set(_rank_operation 4)
set(_rank_graph 4)
set(_rank_service 4)
set(_rank_viewers 5)
set(_rank_supervision 6)
set(_layers platform state link core operation graph service viewers supervision)

# The core's messages and shared procedures, then a data file's header and names, then a recording
# test's file (which opens, writes and holds it), then the settings file (which closes every data
# file when it cannot be written and the program ends at once).
set(_file_rank_core/Helpers 0)
set(_file_rank_core/DataFile 1)
set(_file_rank_core/DataFileShared 1)
set(_file_rank_core/RecordingFile 2)
set(_file_rank_core/SettingsFile 3)

if(NOT SRC)
  message(FATAL_ERROR "CheckLayers: SRC is not set")
endif()

set(_wrong "")
foreach(_layer ${_layers})
  file(GLOB_RECURSE _files "${SRC}/${_layer}/*.h" "${SRC}/${_layer}/*.cpp")
  foreach(_file ${_files})
    file(STRINGS "${_file}" _lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[A-Za-z_]+/")
    foreach(_line ${_lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([A-Za-z_]+)/.*$" "\\1" _target "${_line}")
      if(NOT DEFINED _rank_${_target})
        continue()
      endif()
      # A folder beside or above: only its own folder may share a rank with it.
      if(NOT _target STREQUAL _layer AND NOT _rank_${_target} LESS _rank_${_layer})
        file(RELATIVE_PATH _rel "${SRC}" "${_file}")
        string(STRIP "${_line}" _line)
        string(APPEND _wrong "  ${_rel}: ${_line}  (${_layer} may not reach ${_target})\n")
      endif()
      # A ranked file of the same folder above this one.
      file(RELATIVE_PATH _rel "${SRC}" "${_file}")
      string(REGEX REPLACE "\\.[a-z]+$" "" _self "${_rel}")
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([A-Za-z_/]+)\\.h\".*$" "\\1" _header "${_line}")
      if(DEFINED _file_rank_${_self} AND DEFINED _file_rank_${_header}
         AND _file_rank_${_header} GREATER _file_rank_${_self})
        string(STRIP "${_line}" _line)
        string(APPEND _wrong "  ${_rel}: ${_line}  (${_self} may not reach ${_header})\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(_wrong)
  message(FATAL_ERROR "Includes against the direction of the layers:\n${_wrong}")
endif()
