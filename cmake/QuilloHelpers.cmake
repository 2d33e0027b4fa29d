# quillo_add_library(<target> [DEPS <targets...>])
# Every *.cpp / *.h in the calling folder (not below) becomes part of <target>; headers are
# included as "<folder>/<File>.h" relative to src/.
function(quillo_add_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
endfunction()

# quillo_add_test(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>]
#                 [ENVIRONMENT <VAR=value...>] [TIMEOUT <seconds>] [GUI] [ONE_PROCESS])
# One GoogleTest executable; its cases are discovered when ctest runs (not at build time, which
# has neither an X server nor a sound server). With ONE_PROCESS the executable is a single ctest
# test whose cases share one process (and one expensive fixture, such as a compositor).
function(quillo_add_test name)
  cmake_parse_arguments(ARG "NO_QT;ONE_PROCESS" "TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  if(ARG_NO_QT)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  else()
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} quillo_test_support GTest::gtest GTest::gmock)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(env "QUILLO_SOURCE_DIR=${PROJECT_SOURCE_DIR}" "QUILLO_BINARY_DIR=${PROJECT_BINARY_DIR}"
          "QUILLO_NUMPY_PYTHON=${QUILLO_NUMPY_PYTHON}" ${ARG_ENVIRONMENT})
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    # Tests that start the build's tools run them through the emulator too.
    list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
    list(APPEND env "QUILLO_TEST_EMULATOR=${emulator}")
  endif()
  if(ARG_ONE_PROCESS)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}" ENVIRONMENT "${env}")
    return()
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  # gtest_discover_tests flattens list-valued PROPERTIES (only the first label and the first
  # variable would survive), so the lists are set by a script that ctest runs after discovery.
  set(properties_script "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
  file(WRITE "${properties_script}"
    "if(${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS [==[${ARG_LABELS}]==] ENVIRONMENT [==[${env}]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${properties_script}")
endfunction()
