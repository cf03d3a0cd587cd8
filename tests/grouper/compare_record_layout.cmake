# Runs the generator and compares its output with the committed document.
execute_process(COMMAND ${GENERATOR} OUTPUT_VARIABLE generated RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "tovrel_record_layout failed: ${status}")
endif()
file(READ ${DOCUMENT} committed)
if(NOT generated STREQUAL committed)
  message(FATAL_ERROR "${DOCUMENT} differs from the item table; regenerate it with "
                      "tovrel_record_layout > docs/record-layout.md")
endif()
