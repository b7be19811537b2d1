# Installs libdahdit.a with its public header for other programs: a CMake
# package (find_package(dahdit), target dahdit::dahdit) and dahdit.pc.
include(CMakePackageConfigHelpers)

install(TARGETS dahdit EXPORT dahditTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(DAHDIT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/dahdit)
install(EXPORT dahditTargets NAMESPACE dahdit:: DESTINATION ${DAHDIT_CMAKE_DIR})
configure_package_config_file(dahditConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/dahditConfig.cmake
  INSTALL_DESTINATION ${DAHDIT_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/dahditConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/dahditConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/dahditConfigVersion.cmake
  DESTINATION ${DAHDIT_CMAKE_DIR})

# The .pc file finds its prefix from its own place, so the same file serves
# /usr/local, a package under /usr and an unpacked tree.
set(DAHDIT_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH DAHDIT_PC_TO_PREFIX /${DAHDIT_PC_DIR} /)
string(REGEX REPLACE "/$" "" DAHDIT_PC_TO_PREFIX "${DAHDIT_PC_TO_PREFIX}")
configure_file(dahdit.pc.in ${CMAKE_CURRENT_BINARY_DIR}/dahdit.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/dahdit.pc DESTINATION ${DAHDIT_PC_DIR})
