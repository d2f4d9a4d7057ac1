# Read by cpack: a package of a build for another prefix would put the system's topic file
# under that prefix, where no desktop looks for it.
if(NOT CPACK_TOVRIK_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "The package needs a build configured with -DCMAKE_INSTALL_PREFIX=/usr, "
                      "not ${CPACK_TOVRIK_INSTALL_PREFIX}")
endif()
