# Copies the built plug-in (-DPLUGIN=<file>) into the user's VST folder, $HOME/.vst.
if(NOT DEFINED ENV{HOME} OR "$ENV{HOME}" STREQUAL "")
    message(FATAL_ERROR "HOME is not set: no user VST folder")
endif()
set(dest "$ENV{HOME}/.vst")
file(MAKE_DIRECTORY "${dest}")
file(COPY "${PLUGIN}" DESTINATION "${dest}")
message(STATUS "Installed ${PLUGIN} into ${dest}")
