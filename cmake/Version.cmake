# Reads the file VERSION and writes the header that the program and its resources include:
# KestrevoVersion.h, plus the manifest, in ${CMAKE_BINARY_DIR}/generated.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/VERSION)
file(STRINGS ${CMAKE_SOURCE_DIR}/VERSION kv_version_lines REGEX "^[a-z_]+=")
foreach(line IN LISTS kv_version_lines)
  string(REGEX MATCH "^([a-z_]+)=(.*)$" unused "${line}")
  set(kv_version_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()

if(NOT kv_version_version MATCHES "^[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "VERSION: version must read like 3.01, not '${kv_version_version}'")
endif()
if(NOT kv_version_file_version MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "VERSION: file_version must be four numbers like 3.0.1.0, not '${kv_version_file_version}'")
endif()
if(NOT kv_version_build_date MATCHES "^[0-9][0-9][01][0-9][0-3][0-9]$")
  message(FATAL_ERROR "VERSION: build_date must be yymmdd, not '${kv_version_build_date}'")
endif()

set(KV_VERSION ${kv_version_version})
set(KV_FILE_VERSION ${kv_version_file_version})
string(REPLACE "." "," KV_FILE_VERSION_COMMAS ${KV_FILE_VERSION})
# A C integer: no leading zero, which would make it octal (a date of 2009 starts with 0).
string(REGEX REPLACE "^0+" "" KV_BUILD_DATE_NUMBER ${kv_version_build_date})
string(SUBSTRING ${kv_version_build_date} 0 2 KV_BUILD_YEAR)

set(KV_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_SOURCE_DIR}/src/resources/KestrevoVersion.h.in ${KV_GENERATED_DIR}/KestrevoVersion.h @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/src/resources/Kestrevo.manifest.in ${KV_GENERATED_DIR}/Kestrevo.manifest @ONLY)
