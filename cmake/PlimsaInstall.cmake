# The installed layout, shared by `cmake --install` and the package (packaging/): the
# programs and what they load beside themselves in one folder of their own, the desktop's
# and the print system's files where those look for them. The desktop entry, the print
# system's back end and the maintainer scripts name the folder itself, so the rules are
# made for the root folder as prefix (`sudo cmake --install build`, or DESTDIR for a
# staging root).
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX / CACHE PATH "Root of the installation" FORCE)
endif()
# Folders as every system folder is, whatever the umask of whoever installs or packages.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(PLIMSA_INSTALL_DIR opt/plimsa)
set(PLIMSA_INSTALLED_FOLDER /${PLIMSA_INSTALL_DIR})

# plimsa_install_link(<target> <destination> <name>): installs <destination>/<name> as a
# symbolic link to the absolute <target>, which need not exist at build time.
function(plimsa_install_link target destination name)
  set(link ${CMAKE_CURRENT_BINARY_DIR}/links/${destination}/${name})
  get_filename_component(folder ${link} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  file(CREATE_LINK ${target} ${link} SYMBOLIC)
  install(FILES ${link} DESTINATION ${destination})
endfunction()
