# zelvantas_xml_bindings(<target> <table.bind>...)
# Generates the header of each binding table at build time into the build folder (never into the
# sources), at the table's path below src/: src/invoicing/document/bindings/cfdv2232.bind gives
# "invoicing/document/bindings/cfdv2232.hpp". <target> and whatever links it include the headers;
# their objects wait for the headers to be generated.
set(ZELVANTAS_XMLBIND_DIR ${CMAKE_CURRENT_LIST_DIR})

function(zelvantas_xml_bindings target)
  set(root ${CMAKE_CURRENT_BINARY_DIR}/xmlbind_${target})
  set(headers)
  foreach(table IN LISTS ARGN)
    get_filename_component(table_path ${table} ABSOLUTE)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR}/src ${table_path})
    string(REGEX REPLACE "\\.bind$" ".hpp" relative ${relative})
    add_custom_command(
      OUTPUT ${root}/${relative}
      COMMAND ${Python3_EXECUTABLE} ${ZELVANTAS_XMLBIND_DIR}/xmlbind.py --output ${root}/${relative} ${table_path}
      DEPENDS ${table_path} ${ZELVANTAS_XMLBIND_DIR}/xmlbind.py
      COMMENT "Generating ${relative}"
      VERBATIM)
    list(APPEND headers ${root}/${relative})
  endforeach()
  target_sources(${target} PRIVATE ${headers})
  set_property(GLOBAL APPEND PROPERTY ZELVANTAS_GENERATED_CODE ${headers})
  target_include_directories(${target} PUBLIC ${root})
endfunction()
