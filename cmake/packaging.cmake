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

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VENDOR "The Quorvane developers")
set(CPACK_SYSTEM_NAME win32)
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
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
