# What `cmake --install` puts in place for other hosts: the filter library,
# the host libraries it binds to, the compound storage library, the public
# headers, the sdcfilter command, a pkg-config file and a CMake package.
include(CMakePackageConfigHelpers)

set(SDC_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/sdcfilter)
set(SDC_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

set(SDC_INSTALLED_LIBRARIES sdcfilter)
foreach(target sdc_host_util sdc_host_core sdc_host_compound)
  if(TARGET ${target})
    list(APPEND SDC_INSTALLED_LIBRARIES ${target})
  endif()
endforeach()

# Names inside the package: sdcfilter::sdcfilter, sdcfilter::hostutil,
# sdcfilter::hostcore, sdcfilter::compound.
set_target_properties(sdcfilter PROPERTIES EXPORT_NAME sdcfilter)
if(TARGET sdc_host_util)
  set_target_properties(sdc_host_util PROPERTIES EXPORT_NAME hostutil)
  set_target_properties(sdc_host_core PROPERTIES EXPORT_NAME hostcore)
endif()
if(TARGET sdc_host_compound)
  set_target_properties(sdc_host_compound PROPERTIES EXPORT_NAME compound)
endif()

install(TARGETS ${SDC_INSTALLED_LIBRARIES} EXPORT sdcfilterTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(FILES ${PROJECT_SOURCE_DIR}/include/sdcfilter/sdcfilter.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/sdcfilter)
if(TARGET sdc_host_util)
  install(FILES ${PROJECT_SOURCE_DIR}/host/services/host_services.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/sdcfilter)
endif()
if(TARGET sdc_host_compound)
  install(FILES ${PROJECT_SOURCE_DIR}/host/compound/include/sdcfilter/compound.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/sdcfilter)
endif()

if(TARGET sdcfilter_command)
  # The installed command finds the libraries beside it, wherever the prefix is.
  install(TARGETS sdcfilter_command RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  sdc_installed_runpath(sdcfilter_command ${CMAKE_INSTALL_BINDIR}/sdcfilter "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
endif()
if(TARGET sdcfilter_documents_command)
  # The program of every command but search, which `sdcfilter` runs from
  # beside itself.
  install(TARGETS sdcfilter_documents_command RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  sdc_installed_runpath(sdcfilter_documents_command ${CMAKE_INSTALL_BINDIR}/sdcfilter-documents "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
endif()
if(TARGET sdcfilter_serve_command)
  # The server of `sdcfilter serve`, which runs it from beside itself.
  install(TARGETS sdcfilter_serve_command RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  sdc_installed_runpath(sdcfilter_serve_command ${CMAKE_INSTALL_BINDIR}/sdcfilter-serve "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
endif()

install(EXPORT sdcfilterTargets NAMESPACE sdcfilter:: DESTINATION ${SDC_INSTALL_CMAKEDIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/sdcfilterConfig.cmake.in
  ${PROJECT_BINARY_DIR}/sdcfilterConfig.cmake INSTALL_DESTINATION ${SDC_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/sdcfilterConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/sdcfilterConfig.cmake ${PROJECT_BINARY_DIR}/sdcfilterConfigVersion.cmake
  DESTINATION ${SDC_INSTALL_CMAKEDIR})

# The pkg-config file finds the prefix from where it lies, so that the tree
# can be installed with --prefix or moved; directories are relative to it.
file(RELATIVE_PATH SDC_PC_UP "/prefix/${SDC_INSTALL_PKGCONFIGDIR}" "/prefix")
string(REGEX REPLACE "/$" "" SDC_PC_UP "${SDC_PC_UP}")
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(SDC_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  set(SDC_PC_PREFIX "\${pcfiledir}/${SDC_PC_UP}")
endif()
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(SDC_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(SDC_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/sdcfilter.pc.in ${PROJECT_BINARY_DIR}/sdcfilter.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/sdcfilter.pc DESTINATION ${SDC_INSTALL_PKGCONFIGDIR})
