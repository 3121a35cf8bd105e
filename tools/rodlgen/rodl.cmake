# zelvantas_rodl(<target> <file.rodl> [DEPENDS <other.rodl>...])
# Generates C++ from the service definition at build time (into the build folder, never into the
# sources) and builds it as the static library <target>, which links zelvantas_remoting and the
# libraries generated from the DEPENDS files: the definitions that the file imports (those must have
# been declared first). Include "<stem>_types.hpp", "<stem>_services.hpp", "<stem>_proxies.hpp",
# "<stem>_async.hpp" and "<stem>_definition.hpp", <stem> being the .rodl file name without extension.
set(ZELVANTAS_RODLGEN_DIR ${CMAKE_CURRENT_LIST_DIR})

function(zelvantas_rodl target rodl)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "DEPENDS")
  get_filename_component(rodl_path ${rodl} ABSOLUTE)
  get_filename_component(stem ${rodl} NAME_WE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/rodl_${target})
  set(outputs ${out}/${stem}_types.hpp ${out}/${stem}_types.cpp
              ${out}/${stem}_services.hpp ${out}/${stem}_services.cpp
              ${out}/${stem}_proxies.hpp ${out}/${stem}_proxies.cpp
              ${out}/${stem}_async.hpp ${out}/${stem}_async.cpp
              ${out}/${stem}_definition.hpp ${out}/${stem}_definition.cpp)

  set(dep_args)
  set(dep_files)
  set(dep_targets)
  foreach(dep IN LISTS arg_DEPENDS)
    get_filename_component(dep_path ${dep} ABSOLUTE)
    get_property(dep_target GLOBAL PROPERTY ZELVANTAS_RODL_TARGET:${dep_path})
    if(NOT dep_target)
      message(FATAL_ERROR "zelvantas_rodl(${target}): ${dep} has no library yet; declare it first")
    endif()
    list(APPEND dep_args --depends ${dep_path})
    list(APPEND dep_files ${dep_path})
    list(APPEND dep_targets ${dep_target})
  endforeach()

  file(GLOB generator CONFIGURE_DEPENDS ${ZELVANTAS_RODLGEN_DIR}/*.py)
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${Python3_EXECUTABLE} ${ZELVANTAS_RODLGEN_DIR}/rodlgen.py --output ${out} ${dep_args} ${rodl_path}
    DEPENDS ${rodl_path} ${dep_files} ${generator}
    COMMENT "Generating C++ from ${stem}.rodl"
    VERBATIM)
  add_library(${target} STATIC ${out}/${stem}_types.cpp ${out}/${stem}_services.cpp ${out}/${stem}_proxies.cpp
              ${out}/${stem}_async.cpp ${out}/${stem}_definition.cpp)
  target_include_directories(${target} PUBLIC ${out})
  target_compile_options(${target} PRIVATE ${ZELVANTAS_WARNINGS})
  target_link_libraries(${target} PUBLIC zelvantas_remoting ${dep_targets})
  set_property(GLOBAL PROPERTY ZELVANTAS_RODL_TARGET:${rodl_path} ${target})
  set_property(GLOBAL APPEND PROPERTY ZELVANTAS_GENERATED_CODE ${outputs})
endfunction()

# zelvantas_service_class(<target> <file.rodl> <service.map>)
# Generates the service class named by the map (tools/rodlgen/servicegen.py) into the build folder
# and adds it to <target>, which includes it as "<Class>.hpp". The map lists, group by group, the
# operations that are built; each forwards to its operation group's function.
function(zelvantas_service_class target rodl map)
  get_filename_component(rodl_path ${rodl} ABSOLUTE)
  get_filename_component(map_path ${map} ABSOLUTE)
  file(STRINGS ${map_path} service_line REGEX "^service ")
  string(REGEX REPLACE "^service +[A-Za-z0-9_]+ +class +([A-Za-z0-9_]+).*" "\\1" class_name "${service_line}")
  set(out ${CMAKE_CURRENT_BINARY_DIR}/services)
  file(GLOB generator CONFIGURE_DEPENDS ${ZELVANTAS_RODLGEN_DIR}/*.py)
  add_custom_command(
    OUTPUT ${out}/${class_name}.hpp ${out}/${class_name}.cpp
    COMMAND ${Python3_EXECUTABLE} ${ZELVANTAS_RODLGEN_DIR}/servicegen.py --output ${out} ${rodl_path} ${map_path}
    DEPENDS ${rodl_path} ${map_path} ${generator}
    COMMENT "Generating ${class_name} from ${map}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out}/${class_name}.cpp ${out}/${class_name}.hpp)
  set_property(GLOBAL APPEND PROPERTY ZELVANTAS_GENERATED_CODE ${out}/${class_name}.cpp ${out}/${class_name}.hpp)
  target_include_directories(${target} PUBLIC ${out})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${map_path})
endfunction()
