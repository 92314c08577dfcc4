# What `cmake --install` puts under the prefix: the header, Varnolith.so, the
# tool and its manual page, and the files by which CMake (find_package) and
# pkg-config find the library.
include(CMakePackageConfigHelpers)

set(VARNOLITH_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Varnolith)
set(VARNOLITH_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(FILES include/varnolith.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
set_target_properties(varnolith PROPERTIES EXPORT_NAME Varnolith)
install(TARGETS varnolith EXPORT VarnolithTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

if(TARGET varnolith_cli)
  install(TARGETS varnolith_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES docs/varnolith.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

install(EXPORT VarnolithTargets NAMESPACE Varnolith:: DESTINATION ${VARNOLITH_CMAKE_DIR})
configure_package_config_file(cmake/VarnolithConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/VarnolithConfig.cmake INSTALL_DESTINATION ${VARNOLITH_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/VarnolithConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/VarnolithConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/VarnolithConfigVersion.cmake DESTINATION ${VARNOLITH_CMAKE_DIR})

# The .pc file finds the prefix from its own place, so that the tree can be
# installed with --prefix or DESTDIR, or moved, after configuring. Its Libs
# name the file itself: without the "lib" prefix, -lVarnolith finds nothing.
function(varnolith_pc_path var dir)
  if(IS_ABSOLUTE "${dir}")
    set(${var} "${dir}" PARENT_SCOPE)
  else()
    set(${var} "\${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(pc_prefix "${CMAKE_INSTALL_PREFIX}")
else()
  # One ".." per folder of the pkgconfig directory leads back to the prefix.
  string(REGEX REPLACE "[^/]+" ".." pc_to_prefix "${VARNOLITH_PKGCONFIG_DIR}")
  set(pc_prefix "\${pcfiledir}/${pc_to_prefix}")
endif()
varnolith_pc_path(pc_libdir "${CMAKE_INSTALL_LIBDIR}")
varnolith_pc_path(pc_includedir "${CMAKE_INSTALL_INCLUDEDIR}")
configure_file(cmake/varnolith.pc.in ${CMAKE_CURRENT_BINARY_DIR}/varnolith.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/varnolith.pc DESTINATION ${VARNOLITH_PKGCONFIG_DIR})
