# The run path of a program or module that is installed.
#
# CMake's own way links the build tree's copy with the build folders and
# pads that list with a trailing ':' so that the install can rewrite it in
# place. The loader reads that empty entry as the working folder: a
# build-tree sdcfilter started in an archive that holds a file named like
# one of its libraries would load it. So such a target is linked with the
# build folders of our shared libraries alone (BUILD_WITH_INSTALL_RPATH
# takes the list as it is, unpadded), and its install sets the installed
# copy's path itself. The installed path is the shorter of the two, so it
# fits where the build path was. A shared library of ours in another
# folder joins this list, or the build tree's programs do not start.
set(SDC_BUILD_RUNPATH
    ${PROJECT_BINARY_DIR}/src ${PROJECT_BINARY_DIR}/host/services ${PROJECT_BINARY_DIR}/host/compound)

# Call after the target's install(TARGETS), in the same folder:
# `installed_file` is its path under the prefix, `runpath` the path it gets
# there.
function(sdc_installed_runpath target installed_file runpath)
  if(WIN32)
    return()
  endif()
  set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "${SDC_BUILD_RUNPATH}")
  string(REPLACE "$" "\\$" escaped "${runpath}")
  install(CODE "file(RPATH_SET FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${installed_file}\" NEW_RPATH \"${escaped}\")")
endfunction()
