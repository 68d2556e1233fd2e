# Removes what the last make install put down, as its manifest lists it, and
# then those of the directories it made that are left empty. It removes
# only under the DESTDIR that install went to, and refuses when make
# uninstall is given another one: the manifest names the files without it.
#
#   cmake -DMANIFEST=build/install_manifest.txt -DRECORD=build/install_record.cmake -P uninstall.cmake
if(NOT EXISTS "${MANIFEST}" OR NOT EXISTS "${RECORD}")
  message(FATAL_ERROR "Nothing to uninstall: ${MANIFEST} or ${RECORD} is missing (run make install first)")
endif()
include("${RECORD}")
set(destdir "$ENV{DESTDIR}")
if(NOT destdir STREQUAL QLKP_INSTALLED_DESTDIR)
  message(FATAL_ERROR "The last make install went to DESTDIR='${QLKP_INSTALLED_DESTDIR}', not DESTDIR='${destdir}': "
                      "run make uninstall DESTDIR='${QLKP_INSTALLED_DESTDIR}'")
endif()

file(STRINGS "${MANIFEST}" installed)
foreach(file IN LISTS installed)
  # The manifest has the DESTDIR already when the install wrote it so.
  string(FIND "${file}" "${destdir}/" at)
  if(destdir STREQUAL "" OR at EQUAL 0)
    set(path "${file}")
  else()
    set(path "${destdir}${file}")
  endif()
  if(EXISTS "${path}" OR IS_SYMLINK "${path}")
    message(STATUS "Removing ${path}")
    file(REMOVE "${path}")
  endif()
endforeach()

# The deepest first, so that a directory's own made subdirectories are gone
# before it is looked at.
set(directories ${QLKP_MADE_DIRECTORIES})
list(SORT directories)
list(REVERSE directories)
foreach(dir IN LISTS directories)
  if(IS_DIRECTORY "${dir}" AND NOT IS_SYMLINK "${dir}")
    file(GLOB left LIST_DIRECTORIES true "${dir}/*" "${dir}/.*")
    if(left STREQUAL "")
      message(STATUS "Removing ${dir}/")
      file(REMOVE_RECURSE "${dir}")
    endif()
  endif()
endforeach()
file(REMOVE "${RECORD}")
