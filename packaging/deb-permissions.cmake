# SPDX-License-Identifier: GPL-3.0-or-later
# Run by CPack after it has installed the files into its staging tree, before it packs them:
# every directory becomes rwxr-xr-x. The install step creates directories through mkdir, which
# the builder's umask cuts (077 would give rwx------ and a package that only root can read);
# the files get their modes from the install rules.
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
    file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                      GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
