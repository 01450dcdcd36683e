# The library for other programs: the static library the command links, a
# shared one named after its major version (liblumarix.so.0), the public
# headers, lumarix.pc and a CMake package exporting Lumarix::lumarix.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The static library is exported as Lumarix::lumarix_static, the shared one
# (lumarix/CMakeLists.txt makes both from one compilation) as Lumarix::lumarix.
set_target_properties(lumarix PROPERTIES EXPORT_NAME lumarix_static)
set(LUMARIX_EXPORTED lumarix)
if(LUMARIX_SHARED)
  list(APPEND LUMARIX_EXPORTED lumarix_shared)
  if(LABELCMD_TESTS)
    add_test(NAME lumarix_shared_exports
             COMMAND sh ${PROJECT_SOURCE_DIR}/.ci/check_exports $<TARGET_FILE:lumarix>
                     $<TARGET_FILE:lumarix_shared> ${PROJECT_VERSION_MAJOR}
                     ${PROJECT_SOURCE_DIR}/cmake/lumarix.map)
  endif()
endif()

# The examples, built against the library in the tree, so that a change of the
# API that breaks them shows in the ordinary tests (.ci/consumer builds them
# against an installed library).
if(LABELCMD_TESTS)
  list(GET LUMARIX_EXPORTED -1 LUMARIX_EXAMPLE_LIB)
  add_executable(example_label_c examples/label.c)
  set_target_properties(example_label_c PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF)
  add_executable(example_label_cpp examples/label.cpp)
  foreach(example example_label_c example_label_cpp)
    target_include_directories(${example} PRIVATE ${PROJECT_SOURCE_DIR}/include)
    target_link_libraries(${example} PRIVATE ${LUMARIX_EXAMPLE_LIB})
  endforeach()
  set(LUMARIX_CHECK_PPM /usr/bin/python3 ${PROJECT_SOURCE_DIR}/.ci/check_ppm.py ${PROJECT_SOURCE_DIR}/docs/sample.ppm)
  add_test(NAME example_label_c
           COMMAND sh -c "\"$1\" \"$2\" Hello > example_c.ppm && shift 2 && \"$@\" example_c.ppm"
                   sh $<TARGET_FILE:example_label_c> ${PROJECT_SOURCE_DIR}/docs/sample.ppm ${LUMARIX_CHECK_PPM})
  add_test(NAME example_label_cpp
           COMMAND sh -c "\"$1\" Hello < \"$2\" > example_cpp.ppm && shift 2 && \"$@\" example_cpp.ppm"
                   sh $<TARGET_FILE:example_label_cpp> ${PROJECT_SOURCE_DIR}/docs/sample.ppm ${LUMARIX_CHECK_PPM})
endif()

# Everything `cmake --install` copies, and nothing more: `make demo` builds
# this, so that installing after it finds every file.
add_custom_target(installable)
add_dependencies(installable labelcmd ${LUMARIX_EXPORTED} manpages)

install(TARGETS ${LUMARIX_EXPORTED} EXPORT LumarixTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT lib NAMELINK_COMPONENT dev
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/lumarix
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev
  FILES_MATCHING PATTERN "*.h")

set(LUMARIX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Lumarix)
install(EXPORT LumarixTargets NAMESPACE Lumarix::
  DESTINATION ${LUMARIX_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/LumarixConfig.cmake.in
  ${PROJECT_BINARY_DIR}/LumarixConfig.cmake INSTALL_DESTINATION ${LUMARIX_CMAKE_DIR})
# Until 1.0 the SONAME's major version is the compatibility promise.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/LumarixConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/LumarixConfig.cmake ${PROJECT_BINARY_DIR}/LumarixConfigVersion.cmake
  DESTINATION ${LUMARIX_CMAKE_DIR} COMPONENT dev)

# lumarix.pc finds its prefix from its own place unless the paths are absolute.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(LUMARIX_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(LUMARIX_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(LUMARIX_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH LUMARIX_PC_UP "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
  string(REGEX REPLACE "/$" "" LUMARIX_PC_UP "${LUMARIX_PC_UP}")
  set(LUMARIX_PC_PREFIX "\${pcfiledir}/${LUMARIX_PC_UP}")
  set(LUMARIX_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(LUMARIX_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
# A static link needs the font libraries too.
if(LUMARIX_FONTS)
  list(JOIN LUMARIX_FONT_MODULES " " LUMARIX_PC_MODULES)
  set(LUMARIX_PC_FONT_MODULES " ${LUMARIX_PC_MODULES}")
else()
  set(LUMARIX_PC_FONT_MODULES "")
endif()
configure_file(${PROJECT_SOURCE_DIR}/lumarix.pc.in ${PROJECT_BINARY_DIR}/lumarix.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/lumarix.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

# lumarix(3), and a one-line page per call that leads to it, so that
# `man ppm_readppm` works.
install_man_page(${PROJECT_SOURCE_DIR}/docs/lumarix.3 3 dev)
# Every call declared in the public headers gets its page, so a new call
# cannot be installed without one.
set(LUMARIX_MAN_LINKS "")
file(GLOB LUMARIX_PUBLIC_HEADERS ${PROJECT_SOURCE_DIR}/include/lumarix/*.h)
foreach(header ${LUMARIX_PUBLIC_HEADERS})
  file(STRINGS ${header} declarations REGEX "^[A-Za-z_][A-Za-z0-9_ ]*[ *]+p(p?md?)?_[a-z0-9_]+\\(")
  foreach(line ${declarations})
    if(NOT line MATCHES "^typedef" AND line MATCHES "[ *](p(pm|pmd|m)_[a-z0-9_]+)\\(")
      list(APPEND LUMARIX_MAN_LINKS ${CMAKE_MATCH_1})
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES LUMARIX_MAN_LINKS)
foreach(call ${LUMARIX_MAN_LINKS})
  file(WRITE ${PROJECT_BINARY_DIR}/man3/${call}.3 ".so man3/lumarix.3\n")
  install_man_page(${PROJECT_BINARY_DIR}/man3/${call}.3 3 dev)
endforeach()
