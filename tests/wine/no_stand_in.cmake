# Fails when the program carries the recording view's class name, which only a test build may hold.
# The test build is searched too, so that a change of the name cannot make this check pass idly.
file(STRINGS "${TEST_PROGRAM}" in_test_build REGEX "RadioZelmoraRecordingView" ENCODING UTF-16LE)
if(NOT in_test_build)
  message(FATAL_ERROR "the test build lacks the recording view's class name: the check below would prove nothing")
endif()
file(STRINGS "${PROGRAM}" in_program REGEX "RadioZelmoraRecordingView" ENCODING UTF-16LE)
if(in_program)
  message(FATAL_ERROR "the program carries the recording view: ${in_program}")
endif()
message(STATUS "the program carries no recording view")
