# Run by make install before anything is put down: notes in the build tree
# where this install goes (its DESTDIR) and which of the directories it
# installs into do not exist yet, so that make uninstall can remove the
# directories the install made, and only those, and refuses to remove from
# anywhere but where the install went.
#
# Set before it is included: QLKP_INSTALL_RECORD (the file to write) and
# QLKP_INSTALL_DIRS (the directories installed into, below the prefix).
set(destdir "$ENV{DESTDIR}")
# make install and make uninstall run in different directories: a relative
# DESTDIR would name two different places.
if(NOT destdir STREQUAL "" AND NOT IS_ABSOLUTE "${destdir}")
  message(FATAL_ERROR "DESTDIR must be an absolute path, not '${destdir}'")
endif()
set(made "")
# A directory an earlier install into the same place made counts as made
# by this one too, unless it has been uninstalled since.
if(EXISTS "${QLKP_INSTALL_RECORD}")
  include("${QLKP_INSTALL_RECORD}")
  if(QLKP_INSTALLED_DESTDIR STREQUAL destdir)
    set(made ${QLKP_MADE_DIRECTORIES})
  endif()
endif()
foreach(dir IN LISTS QLKP_INSTALL_DIRS)
  set(path "${destdir}${CMAKE_INSTALL_PREFIX}/${dir}")
  cmake_path(NORMAL_PATH path)
  string(REGEX REPLACE "/+$" "" path "${path}")
  # The directory and each above it that is not there yet.
  while(NOT path STREQUAL "" AND NOT path STREQUAL "/" AND NOT IS_DIRECTORY "${path}")
    list(APPEND made "${path}")
    cmake_path(GET path PARENT_PATH path)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES made)
file(WRITE "${QLKP_INSTALL_RECORD}" "set(QLKP_INSTALLED_DESTDIR [==[${destdir}]==])\n"
                                    "set(QLKP_MADE_DIRECTORIES [==[${made}]==])\n")
