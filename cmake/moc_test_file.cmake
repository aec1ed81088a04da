# Runs moc on one test file alone: cmake -DMOC=... -DSOURCE=... -DOUTPUT=... -P moc_test_file.cmake
# A test file declares its test classes and includes its own moc output. moc given no include
# paths reads only that file and writes what it would write after preprocessing every header the
# file includes, except where the file's own #if tests a macro those headers define: such a test
# file would lose its test functions without a word, so it stops the build instead.
file(STRINGS "${SOURCE}" conditionals REGEX "^[ \t]*#[ \t]*(if|ifdef|ifndef|elif)([ \t(]|$)")
if(conditionals)
  message(FATAL_ERROR "${SOURCE}: a test file's moc run reads the file alone (tests/CMakeLists.txt), "
    "so it takes no #if; keep conditions inside the test functions")
endif()
execute_process(COMMAND "${MOC}" "${SOURCE}" -o "${OUTPUT}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "moc failed on ${SOURCE}")
endif()
