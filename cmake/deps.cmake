# Third-party libraries, all from Debian's packages (see scripts/install-deps.sh).
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(GUMBO REQUIRED IMPORTED_TARGET gumbo)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(OPENSSL REQUIRED IMPORTED_TARGET openssl)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(CLI11 QUIET)
pkg_check_modules(IMGUI IMPORTED_TARGET imgui)
pkg_check_modules(GLFW3 IMPORTED_TARGET glfw3)

# Adds the library vx_<name> from every .cpp file of src/<name>, public headers
# reachable as "<name>/<file>.hpp".
function(vx_subsystem name)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(vx_${name} STATIC ${srcs})
  target_include_directories(vx_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(vx_${name} PUBLIC ${ARG_LINKS})
endfunction()

# Sets <out> to the vx_ libraries of every subsystem built so far, lowest
# layer first.
function(vx_built_libraries out)
  set(libs)
  foreach(s IN LISTS VX_SUBSYSTEMS)
    if(TARGET vx_${s})
      list(APPEND libs vx_${s})
    endif()
  endforeach()
  set(${out} ${libs} PARENT_SCOPE)
endfunction()

# Adds one GoogleTest executable from every .cpp file of the current tests folder.
# Each test is its own ctest test, except the suites named in WHOLE_SUITES: each
# of those runs as one ctest test, so that what its SetUpTestSuite prepares is
# made once per ctest run.
function(vx_test_suite name)
  cmake_parse_arguments(ARG "" "" "LINKS;WHOLE_SUITES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${name} ${srcs})
  target_link_libraries(test_${name} PRIVATE ${ARG_LINKS} GTest::gtest GTest::gtest_main GTest::gmock)
  # The helpers every suite shares ("support/...").
  target_include_directories(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(test_${name} PRIVATE
    VX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VX_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set(filter)
  foreach(suite IN LISTS ARG_WHOLE_SUITES)
    list(APPEND filter "${suite}.*")
    add_test(NAME ${suite} COMMAND test_${name} --gtest_filter=${suite}.*)
    set_tests_properties(${suite} PROPERTIES TIMEOUT 900 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]" LABELS ${name})
  endforeach()
  if(filter)
    list(JOIN filter ":" patterns)
    gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${patterns}" PROPERTIES TIMEOUT 300
                         LABELS ${name})
  else()
    gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS ${name})
  endif()
endfunction()
