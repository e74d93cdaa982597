# vtx_engine(NAME DEPENDS libs...): the engine library of a subsystem folder,
# made of the sources in that folder (not its forms/). It may not link Widgets.
function(vtx_engine name)
  cmake_parse_arguments(A "" "" "DEPENDS;SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(vtx_${name} STATIC ${srcs} ${A_SOURCES})
  target_include_directories(vtx_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(vtx_${name} PUBLIC Qt6::Core Qt6::Gui Qt6::Sql Qt6::SerialPort QCoro6::Core ${A_DEPENDS})
  set_property(GLOBAL APPEND PROPERTY VTX_ENGINES vtx_${name})
  vtx_moc_follows_glob(vtx_${name} "${srcs}")
endfunction()

# The moc step does not see files added to a globbed folder on its own (it
# reruns only when a file it already read changes). When the folder's list of
# files changes, its stamp is removed, so the next build runs it again.
function(vtx_moc_follows_glob target srcs)
  set(listing_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt)
  string(REPLACE ";" "\n" listing "${srcs}")
  set(old "")
  if(EXISTS ${listing_file})
    file(READ ${listing_file} old)
  endif()
  if(NOT old STREQUAL listing)
    file(WRITE ${listing_file} "${listing}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
  endif()
endfunction()

# vtx_forms(NAME DEPENDS libs...): the windows and dialogs of a subsystem,
# made of the sources in its forms/ folder.
function(vtx_forms name)
  cmake_parse_arguments(A "" "" "DEPENDS;SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  add_library(vtx_${name}_forms STATIC ${srcs} ${A_SOURCES})
  target_include_directories(vtx_${name}_forms PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(vtx_${name}_forms PUBLIC vtx_${name} Qt6::Widgets Qt6::PrintSupport ${A_DEPENDS})
  set_property(GLOBAL APPEND PROPERTY VTX_FORMS vtx_${name}_forms)
  vtx_moc_follows_glob(vtx_${name}_forms "${srcs}")
endfunction()

# The build enforces the split: an engine library that links Widgets fails here.
function(vtx_check_engines)
  get_property(engines GLOBAL PROPERTY VTX_ENGINES)
  foreach(e ${engines})
    get_target_property(libs ${e} LINK_LIBRARIES)
    foreach(l ${libs})
      if(l MATCHES "Widgets|PrintSupport|_forms$")
        message(FATAL_ERROR "${e} is an engine library and may not link ${l}")
      endif()
    endforeach()
  endforeach()
endfunction()
