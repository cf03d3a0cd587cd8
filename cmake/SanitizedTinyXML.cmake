# TinyXML built with the sanitizers from Debian's source package, so that a
# sanitizer build sees an over-read inside the parser as well. Defines the
# same imported target, TinyXML::TinyXML, as FindTinyXML.

set(_tinyxml_dir ${CMAKE_BINARY_DIR}/tinyxml-sanitized)
if(NOT EXISTS ${_tinyxml_dir}/lib/libtinyxml.a)
  message(STATUS "Building TinyXML with the sanitizers in ${_tinyxml_dir}")
  execute_process(
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/tinyxml-sanitized.sh
            ${_tinyxml_dir} ${CMAKE_CXX_COMPILER} ${TOVREL_TINYXML_EXTRA_FLAGS}
    RESULT_VARIABLE _tinyxml_result)
  if(NOT _tinyxml_result EQUAL 0)
    message(FATAL_ERROR "Could not build the sanitized TinyXML (see above). "
            "-DTOVREL_SANITIZED_TINYXML=OFF links the system's uninstrumented one instead.")
  endif()
endif()

add_library(TinyXML::TinyXML STATIC IMPORTED)
set_target_properties(TinyXML::TinyXML PROPERTIES
  IMPORTED_LOCATION ${_tinyxml_dir}/lib/libtinyxml.a
  INTERFACE_INCLUDE_DIRECTORIES ${_tinyxml_dir}/include
  INTERFACE_COMPILE_DEFINITIONS TIXML_USE_STL)
set(TinyXML_FOUND TRUE)
set(TinyXML_VERSION 2.6.2)
