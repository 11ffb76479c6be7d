# Helpers that let each area add sources and tests without editing this file.

# A static library of every .cpp under the given folders, leaving out tests/.
function(kirva_add_library name)
  set(sources)
  foreach(dir ${ARGN})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    list(FILTER found EXCLUDE REGEX "/tests/")
    list(APPEND sources ${found})
  endforeach()
  add_library(${name} STATIC ${sources})
endfunction()

# In every test program: one started without the launcher makes a temporary
# home of its own before anything reads KIRVA_HOME (testing/TestProcessHome.cpp).
add_library(kirvatesthome OBJECT ${CMAKE_SOURCE_DIR}/testing/TestProcessHome.cpp)
target_link_libraries(kirvatesthome PRIVATE kirvaplatform)

# One GoogleTest executable per tests/ folder below the given folders, named
# test_<path with underscores>. A tests/ folder with a CMakeLists.txt of its own
# (helper programs, extra libraries) is added as a subdirectory instead and
# calls kirva_add_gtest itself.
function(kirva_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES} $<TARGET_OBJECTS:kirvatesthome>)
  target_link_libraries(${name} PRIVATE ${T_LIBS} kirvacommon GTest::gtest GTest::gmock GTest::gtest_main)
  # Listing and running go through a launcher that gives each process a
  # temporary KIRVA_HOME of its own (CTest runs each test in its own process).
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/testing/run-in-temp-home)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "KIRVA_TEST=1")
endfunction()

# kirva_add_test_folders(folder... [LIBS library...]): the libraries are linked
# into every test executable made here.
function(kirva_add_test_folders)
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  foreach(dir ${F_UNPARSED_ARGUMENTS})
    file(GLOB_RECURSE marks LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*)
    list(FILTER marks INCLUDE REGEX "/tests$")
    foreach(testdir ${marks})
      if(NOT IS_DIRECTORY ${testdir})
        continue()
      endif()
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${testdir})
      string(REPLACE "/tests" "" rel ${rel})
      string(REPLACE "/" "_" tname "test_${rel}")
      if(EXISTS ${testdir}/CMakeLists.txt)
        add_subdirectory(${testdir} ${CMAKE_BINARY_DIR}/tests/${rel})
      else()
        file(GLOB srcs CONFIGURE_DEPENDS ${testdir}/*.cpp)
        if(srcs)
          kirva_add_gtest(${tname} SOURCES ${srcs} LIBS ${F_LIBS})
        endif()
      endif()
    endforeach()
  endforeach()
endfunction()

# Compiles the two dialects of an SQL file of db/ (db/sqlite/<file> and
# db/postgresql/<file>) into the header generated/db/<header> as the constants
# kSqlite and kPostgres of the namespace kvtdb::<namespace>; cmake runs again
# when either file changes.
function(kirva_embed_sql file header namespace)
  file(READ ${CMAKE_SOURCE_DIR}/db/sqlite/${file} kirva_sql_sqlite)
  file(READ ${CMAKE_SOURCE_DIR}/db/postgresql/${file} kirva_sql_postgres)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/db/${header} CONTENT
    "// Generated from db/*/${file}.\n#pragma once\nnamespace kvtdb::${namespace} {\ninline constexpr const char* kSqlite = R\"kirvasql(@kirva_sql_sqlite@)kirvasql\";\ninline constexpr const char* kPostgres = R\"kirvasql(@kirva_sql_postgres@)kirvasql\";\n}\n" @ONLY)
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/db/sqlite/${file} ${CMAKE_SOURCE_DIR}/db/postgresql/${file})
endfunction()
