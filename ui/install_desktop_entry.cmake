# Installs the menu entry (run by cmake --install), its Exec line fitted to the prefix being installed into.
# Under /usr the program is started by its name, found on every PATH. Elsewhere (~/.local, /opt/...) it is started
# by its full path: GLib refuses an entry whose program it cannot find on PATH, and ~/.local/bin, for one, is put
# on PATH only at the next login, so the entry would not start until then.
# Set beforehand: korrimel_desktop_entry (the source file), korrimel_bindir, korrimel_applications (folders,
# relative to the prefix or absolute).
# Install scripts run with every policy unset; this one is written for today's.
cmake_policy(VERSION 3.25)

function(korrimel_under_prefix dir out)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

korrimel_under_prefix("${korrimel_bindir}" bindir)
korrimel_under_prefix("${korrimel_applications}" applications)
cmake_path(NORMAL_PATH bindir)
cmake_path(NORMAL_PATH applications)

if(bindir STREQUAL "/usr/bin")
  set(exec "korrimel")
else()
  set(exec "${bindir}/korrimel")
  cmake_path(NORMAL_PATH exec)
  # A line break or other control character has no form in an Exec line.
  foreach(code RANGE 1 31)
    string(ASCII ${code} control)
    string(FIND "${exec}" "${control}" at)
    if(at GREATER -1)
      message(FATAL_ERROR "The program's path holds a control character; the menu entry cannot name it: ${exec}")
    endif()
  endforeach()
  # A path with anything but the plainest characters is quoted as the Desktop Entry format says: inside double
  # quotes a backslash goes before " ` $ and \; then, as in every string value, each backslash is doubled; and
  # % is doubled so that it is not read as a field code.
  if(NOT exec MATCHES "^[A-Za-z0-9/._+-]+$")
    string(REPLACE [[\]] [[\\]] exec "${exec}")
    string(REPLACE [["]] [[\"]] exec "${exec}")
    string(REPLACE [[`]] [[\`]] exec "${exec}")
    string(REPLACE [[$]] [[\$]] exec "${exec}")
    set(exec "\"${exec}\"")
    string(REPLACE [[\]] [[\\]] exec "${exec}")
  endif()
  string(REPLACE "%" "%%" exec "${exec}")
endif()

file(READ "${korrimel_desktop_entry}" entry)
string(REGEX MATCH "\nExec=korrimel\n" found "${entry}")
if(NOT found)
  message(FATAL_ERROR "${korrimel_desktop_entry} has no line Exec=korrimel to fit to the prefix")
endif()
string(REPLACE "\nExec=korrimel\n" "\nExec=${exec}\n" entry "${entry}")

set(destination "$ENV{DESTDIR}${applications}/korrimel.desktop")
message(STATUS "Installing: ${destination}")
file(WRITE "${destination}" "${entry}")
file(CHMOD "${destination}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# Listed with the files that cmake --install writes into install_manifest.txt.
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${destination}")
