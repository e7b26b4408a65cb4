# Installs the desktop entry with the installed program's full path, so the desktop starts it
# whether or not the prefix's bin folder is on PATH. Run by `cmake --install`, where
# CMAKE_INSTALL_PREFIX is the prefix being installed to.
file(READ "${TOVU_DESKTOP_ENTRY}" entry)
string(REPLACE "Exec=TovuShare " "Exec=${CMAKE_INSTALL_PREFIX}/${TOVU_BINDIR}/TovuShare " entry "${entry}")
set(destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${TOVU_DATADIR}/applications")
file(MAKE_DIRECTORY "${destination}")
message(STATUS "Installing: ${destination}/TovuShare.desktop")
file(WRITE "${destination}/TovuShare.desktop" "${entry}")

# The desktop finds what an entry opens through the folder's MIME cache, which this makes again.
find_program(TOVU_UPDATE_DESKTOP_DATABASE update-desktop-database)
if(TOVU_UPDATE_DESKTOP_DATABASE)
  execute_process(COMMAND "${TOVU_UPDATE_DESKTOP_DATABASE}" "${destination}")
else()
  message(STATUS "update-desktop-database is missing: the desktop may not offer TovuShare until its MIME cache is made")
endif()
