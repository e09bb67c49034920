# Run by CPack once the zip is made: SHA256SUMS lists the zip and the MSI
# package, in the form "sha256sum -c" reads (the hash, two spaces, the name).
set(sums "")
foreach(file IN LISTS CPACK_PACKAGE_FILES CPACK_QUORVANE_MSI)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "no ${file} to list in SHA256SUMS")
  endif()
  file(SHA256 "${file}" hash)
  get_filename_component(name "${file}" NAME)
  string(APPEND sums "${hash}  ${name}\n")
endforeach()
file(WRITE "${CPACK_QUORVANE_SUMS}" "${sums}")
