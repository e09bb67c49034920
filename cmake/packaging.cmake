# The distributable: quorvane-<version>-win32.zip, made by the "package"
# target of the Windows build. It unpacks to one folder holding quorvane.exe,
# README.md, CHANGELOG.md and LICENSE, with docs/ beside them (the
# administrator's pages, not the developers' guide) and examples/: the example
# configuration and the example programs it names, the rollout playbook and
# its INI template.
install(TARGETS quorvane RUNTIME DESTINATION .)
install(TARGETS heartbeat_worker message_loop_worker short_lived_worker RUNTIME DESTINATION examples)
install(FILES examples/quorvane.ini examples/rollout.yml examples/quorvane.ini.j2 DESTINATION examples)
install(FILES README.md CHANGELOG.md LICENSE DESTINATION .)
file(GLOB QUORVANE_ADMIN_PAGES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.md)
list(FILTER QUORVANE_ADMIN_PAGES EXCLUDE REGEX "/DEVELOPING\\.md$")
install(FILES ${QUORVANE_ADMIN_PAGES} DESTINATION docs)

# The MSI package, quorvane-<version>.msi beside the zip, built with every
# Windows build when wixl (Debian's wixl) and msibuild (msitools) are there.
find_program(QUORVANE_WIXL NAMES wixl)
find_program(QUORVANE_MSIBUILD NAMES msibuild)
if(QUORVANE_WIXL AND QUORVANE_MSIBUILD)
  set(QUORVANE_MSI ${CMAKE_BINARY_DIR}/quorvane-${PROJECT_VERSION}.msi)
  set(QUORVANE_SECURE_PROPERTIES
      "SERVICENAME;DISPLAYNAME;STARTTYPE;DESCRIPTION;GIVENSERVICENAME;WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED")
  # wixl takes no absolute source path: both are given from the build folder.
  file(RELATIVE_PATH QUORVANE_EXAMPLE_INI ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR}/examples/quorvane.ini)
  add_custom_command(OUTPUT ${QUORVANE_MSI}
    COMMAND ${QUORVANE_WIXL} --arch x86 -D Version=${PROJECT_VERSION} -D Exe=$<TARGET_FILE_NAME:quorvane>
            -D Example=${QUORVANE_EXAMPLE_INI} -o ${QUORVANE_MSI}.part
            ${CMAKE_SOURCE_DIR}/cmake/quorvane.wxs
    COMMAND ${QUORVANE_MSIBUILD} ${QUORVANE_MSI}.part -q
            "UPDATE `Property` SET `Value`='${QUORVANE_SECURE_PROPERTIES}' WHERE `Property`='SecureCustomProperties'"
    COMMAND ${CMAKE_COMMAND} -E rename ${QUORVANE_MSI}.part ${QUORVANE_MSI}
    DEPENDS quorvane ${CMAKE_SOURCE_DIR}/cmake/quorvane.wxs ${CMAKE_SOURCE_DIR}/examples/quorvane.ini
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    COMMENT "Building quorvane-${PROJECT_VERSION}.msi"
    VERBATIM)
  add_custom_target(msi ALL DEPENDS ${QUORVANE_MSI})
else()
  set(QUORVANE_MSI "")
  message(STATUS "wixl or msibuild not found: no MSI package (scripts/build installs them)")
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VENDOR "The Quorvane developers")
set(CPACK_SYSTEM_NAME win32)
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
# SHA256SUMS beside the zip and the MSI, written once the zip is made.
set(CPACK_QUORVANE_MSI ${QUORVANE_MSI})
set(CPACK_QUORVANE_SUMS ${CMAKE_BINARY_DIR}/SHA256SUMS)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/checksums.cmake)
include(CPack)

# The package test builds the package itself, then checks what lies in it,
# the version resource included, against the version of project().
find_program(QUORVANE_PYTEST NAMES pytest-3)
if(QUORVANE_PYTEST)
  add_test(NAME package
           COMMAND ${QUORVANE_PYTEST} -q -p no:cacheprovider --timeout 240 ${CMAKE_SOURCE_DIR}/tests/package)
  set_tests_properties(package PROPERTIES
    ENVIRONMENT QUORVANE_BUILD_DIR=${CMAKE_BINARY_DIR}
    TIMEOUT 300)
else()
  message(STATUS "pytest-3 not found: the package test is not registered")
endif()

