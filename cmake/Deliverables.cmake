# One shared library per deliverable, made from a short row:
#   suite_deliverable(NAME <name> KIND vst2|video SOURCES <files...> LINKS <libraries...>)
# A VST 2 deliverable gets the framework's entry point compiled in and exports only
# VSTPluginMain and main; a video deliverable exports only registerEffects and createEffect.
# Every deliverable is listed in <build>/deliverables.txt (name, kind, file) for the
# run script, the tests and the benchmarks.

set(SUITE_DELIVERABLE_DIR ${CMAKE_BINARY_DIR}/plugins)
set_property(GLOBAL PROPERTY SUITE_DELIVERABLES "")

function(suite_deliverable)
  cmake_parse_arguments(D "" "NAME;KIND" "SOURCES;LINKS" ${ARGN})
  add_library(${D_NAME} MODULE ${D_SOURCES})
  target_link_libraries(${D_NAME} PRIVATE ${D_LINKS})
  if(D_KIND STREQUAL "vst2")
    # The entry point is the same in every VST 2 deliverable: compiled once, linked into each.
    if(NOT TARGET suite_vst2_entry)
      add_library(suite_vst2_entry OBJECT ${CMAKE_SOURCE_DIR}/platform/vst2/Vst2Entry.cpp)
      if(SUITE_SANITIZE)
        target_compile_options(suite_vst2_entry PRIVATE -fno-sanitize=vptr)
      endif()
    endif()
    target_sources(${D_NAME} PRIVATE $<TARGET_OBJECTS:suite_vst2_entry>)
    set(suffix ".so")
    set(exports ${CMAKE_SOURCE_DIR}/cmake/vst2-exports.map)
  elseif(D_KIND STREQUAL "video")
    set(suffix ".fex")
    set(exports ${CMAKE_SOURCE_DIR}/cmake/video-exports.map)
  else()
    message(FATAL_ERROR "deliverable ${D_NAME}: unknown kind '${D_KIND}'")
  endif()
  set_target_properties(${D_NAME} PROPERTIES
    PREFIX "" SUFFIX ${suffix}
    LIBRARY_OUTPUT_DIRECTORY ${SUITE_DELIVERABLE_DIR}
    LINK_DEPENDS ${exports})
  target_link_options(${D_NAME} PRIVATE
    -Wl,--version-script=${exports} -Wl,--exclude-libs,ALL)
  if(SUITE_SANITIZE)
    # UBSan's vptr check compares type information across libraries and stops the first
    # call from any host not built in this tree; a false positive, so deliverables go without it.
    target_compile_options(${D_NAME} PRIVATE -fno-sanitize=vptr)
  elseif(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
    # Sanitizer runtimes come from the host executable (the thread sanitizer build passes
    # its flags directly), so only plain builds can insist that every symbol resolves
    # inside the library.
    target_link_options(${D_NAME} PRIVATE -Wl,-z,defs)
  endif()
  set_property(GLOBAL APPEND PROPERTY SUITE_DELIVERABLES "${D_NAME}|${D_KIND}")
endfunction()

# An audio effect of the Quarlith framework: its effect class, the header declaring it,
# its product pack, and the chain (full or compact) it is built on.
#   quarlith_audio_effect(NAME <name> CLASS <class> HEADER <path> PACK "<pack name>" SOURCES <files...>)
function(quarlith_audio_effect)
  cmake_parse_arguments(E "" "NAME;CLASS;HEADER;PACK;FRAMEWORK" "SOURCES;LINKS" ${ARGN})
  if(NOT E_FRAMEWORK)
    set(E_FRAMEWORK audio_framework)  # audio_framework_com for the COM-shaped query
  endif()
  set(EFFECT_CLASS ${E_CLASS})
  set(EFFECT_HEADER ${E_HEADER})
  set(EFFECT_PACK ${E_PACK})
  set(glue ${CMAKE_BINARY_DIR}/glue/${E_NAME}Plugin.cpp)
  configure_file(${CMAKE_SOURCE_DIR}/audio/framework/EffectPluginFactory.cpp.in ${glue} @ONLY)
  suite_deliverable(NAME ${E_NAME} KIND vst2 SOURCES ${E_SOURCES} ${glue}
                    LINKS ${E_FRAMEWORK} ${E_LINKS})
endfunction()

function(suite_write_manifest)
  get_property(rows GLOBAL PROPERTY SUITE_DELIVERABLES)
  set(content "")
  foreach(row IN LISTS rows)
    string(REPLACE "|" ";" parts "${row}")
    list(GET parts 0 name)
    list(GET parts 1 kind)
    string(APPEND content "${name}\t${kind}\t$<TARGET_FILE:${name}>\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/deliverables.txt CONTENT "${content}")
  set(names "")
  foreach(row IN LISTS rows)
    string(REPLACE "|" ";" parts "${row}")
    list(GET parts 0 name)
    list(APPEND names ${name})
  endforeach()
  add_custom_target(all_deliverables DEPENDS ${names})
endfunction()
