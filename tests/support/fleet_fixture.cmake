# The shared test fixtures, zelvantas_test_support: the fleet fixture, whose rows
# (support/fleet_fixture.sql) are built in so that a test, the load generator or the operations
# fuzzer needs no file at run time, and the sample images.
set(fleet_fixture_sql_file ${CMAKE_CURRENT_LIST_DIR}/fleet_fixture.sql)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${fleet_fixture_sql_file})
file(READ ${fleet_fixture_sql_file} FLEET_FIXTURE_SQL)
configure_file(${CMAKE_CURRENT_LIST_DIR}/fleet_fixture_sql.cpp.in ${CMAKE_CURRENT_BINARY_DIR}/fleet_fixture_sql.cpp @ONLY)
add_library(zelvantas_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/fleet_fixture.cpp
            ${CMAKE_CURRENT_LIST_DIR}/sample_images.cpp ${CMAKE_CURRENT_BINARY_DIR}/fleet_fixture_sql.cpp)
target_compile_options(zelvantas_test_support PRIVATE ${ZELVANTAS_WARNINGS})
target_include_directories(zelvantas_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(zelvantas_test_support PUBLIC zelvantas_data PRIVATE JPEG::JPEG)
