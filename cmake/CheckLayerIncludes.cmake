# Fails when a source of one layer includes a header of a layer it may not use: a layer sees its
# own headers and those of the layers below it, never one above or beside it. Run by the build
# (a stamp per layer), so that an include that climbs stops the build where it is written.
#
#   cmake -DLAYER_DIR=<folder> -DLAYER=<name> -DALLOWED=<a;b;...> -DKNOWN=<all layer names>
#         [-DSTAMP=<file>] -P CheckLayerIncludes.cmake
cmake_minimum_required(VERSION 3.25)

foreach(var LAYER_DIR LAYER ALLOWED KNOWN)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "CheckLayerIncludes: ${var} is not set")
    endif()
endforeach()

list(JOIN ALLOWED ", " allowedText)
file(GLOB_RECURSE files "${LAYER_DIR}/*.h" "${LAYER_DIR}/*.cpp")
set(violations "")
foreach(file IN LISTS files)
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[A-Za-z_]+/")
    foreach(line IN LISTS lines)
        string(REGEX MATCH "\"([A-Za-z_]+)/" _ "${line}")
        set(target "${CMAKE_MATCH_1}")
        # Folders that are not layers (a layer's own subfolders, tests' support) are not ours to
        # judge here.
        if(NOT target IN_LIST KNOWN OR target STREQUAL LAYER OR target IN_LIST ALLOWED)
            continue()
        endif()
        file(RELATIVE_PATH shown "${LAYER_DIR}/.." "${file}")
        string(STRIP "${line}" line)
        list(APPEND violations "${shown}: ${line} (the ${LAYER} layer may use: ${allowedText})")
    endforeach()
endforeach()

if(violations)
    list(JOIN violations "\n  " text)
    message(FATAL_ERROR "An include climbs out of its layer:\n  ${text}")
endif()
if(DEFINED STAMP)
    file(TOUCH "${STAMP}")
endif()
