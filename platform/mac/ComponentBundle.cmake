# qfb_add_component_bundle(<module target>
#     BUNDLE_NAME <name>                     the folder becomes <name>.component
#     TYPE <4cc> SUBTYPE <4cc> MANUFACTURER <4cc>
#     NAME <text> VERSION <integer> ENTRY <symbol>
#     [IDENTIFIER <reverse-dns>] [OUTPUT_DIRECTORY <dir>] [RESOURCES <file>...])
#
# Makes the MODULE library <module target> the executable of an Audio Unit component bundle, laid
# out as a Mac host expects it:
#
#     <name>.component/Contents/Info.plist     CFBundleExecutable and the AudioComponents entry
#     <name>.component/Contents/MacOS/<module> the module alone
#     <name>.component/Contents/Resources/     the RESOURCES files, copied by name
#
# The AudioComponents entry names the type, subtype and manufacturer as four-character strings, the
# component's name and version (an integer) and, under the key "entry", the symbol of the module's
# Component Manager entry, which the host finds with dlsym. The bundle folder is recorded in the
# target property QFB_COMPONENT_BUNDLE_DIR.
function(qfb_add_component_bundle target)
    cmake_parse_arguments(ARG ""
        "BUNDLE_NAME;TYPE;SUBTYPE;MANUFACTURER;NAME;VERSION;ENTRY;IDENTIFIER;OUTPUT_DIRECTORY"
        "RESOURCES" ${ARGN})
    foreach(required IN ITEMS BUNDLE_NAME TYPE SUBTYPE MANUFACTURER NAME VERSION ENTRY)
        if(NOT DEFINED ARG_${required} OR "${ARG_${required}}" STREQUAL "")
            message(FATAL_ERROR "qfb_add_component_bundle(${target}): ${required} is required")
        endif()
    endforeach()
    foreach(code IN ITEMS TYPE SUBTYPE MANUFACTURER)
        if(NOT "${ARG_${code}}" MATCHES "^[ -~][ -~][ -~][ -~]$")
            message(FATAL_ERROR
                "qfb_add_component_bundle(${target}): ${code} must be four printable ASCII "
                "characters, got '${ARG_${code}}'")
        endif()
    endforeach()
    if(NOT ARG_VERSION MATCHES "^[0-9]+$")
        message(FATAL_ERROR "qfb_add_component_bundle(${target}): VERSION must be an integer")
    endif()
    if(NOT ARG_ENTRY MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
        message(FATAL_ERROR "qfb_add_component_bundle(${target}): ENTRY must be a C symbol")
    endif()
    if(NOT ARG_IDENTIFIER)
        string(MAKE_C_IDENTIFIER "${ARG_BUNDLE_NAME}" id)
        set(ARG_IDENTIFIER "com.quillfen.${id}")
    endif()
    if(NOT ARG_OUTPUT_DIRECTORY)
        set(ARG_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    endif()

    set(bundle ${ARG_OUTPUT_DIRECTORY}/${ARG_BUNDLE_NAME}.component)
    set_target_properties(${target} PROPERTIES
        LIBRARY_OUTPUT_DIRECTORY ${bundle}/Contents/MacOS
        QFB_COMPONENT_BUNDLE_DIR ${bundle})

    # Property-list text: the five characters XML reserves are written as entities.
    set(texts NAME BUNDLE_NAME IDENTIFIER TYPE SUBTYPE MANUFACTURER)
    foreach(field IN LISTS texts)
        set(text "${ARG_${field}}")
        string(REPLACE "&" "&amp;" text "${text}")
        string(REPLACE "<" "&lt;" text "${text}")
        string(REPLACE ">" "&gt;" text "${text}")
        string(REPLACE "\"" "&quot;" text "${text}")
        string(REPLACE "'" "&apos;" text "${text}")
        set(xml_${field} "${text}")
    endforeach()
    file(GENERATE OUTPUT ${bundle}/Contents/Info.plist CONTENT
"<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">
<plist version=\"1.0\">
<dict>
\t<key>AudioComponents</key>
\t<array>
\t\t<dict>
\t\t\t<key>entry</key>
\t\t\t<string>${ARG_ENTRY}</string>
\t\t\t<key>manufacturer</key>
\t\t\t<string>${xml_MANUFACTURER}</string>
\t\t\t<key>name</key>
\t\t\t<string>${xml_NAME}</string>
\t\t\t<key>subtype</key>
\t\t\t<string>${xml_SUBTYPE}</string>
\t\t\t<key>type</key>
\t\t\t<string>${xml_TYPE}</string>
\t\t\t<key>version</key>
\t\t\t<integer>${ARG_VERSION}</integer>
\t\t</dict>
\t</array>
\t<key>CFBundleDevelopmentRegion</key>
\t<string>English</string>
\t<key>CFBundleExecutable</key>
\t<string>$<TARGET_FILE_NAME:${target}></string>
\t<key>CFBundleIdentifier</key>
\t<string>${xml_IDENTIFIER}</string>
\t<key>CFBundleInfoDictionaryVersion</key>
\t<string>6.0</string>
\t<key>CFBundleName</key>
\t<string>${xml_BUNDLE_NAME}</string>
\t<key>CFBundlePackageType</key>
\t<string>BNDL</string>
\t<key>CFBundleShortVersionString</key>
\t<string>${ARG_VERSION}</string>
\t<key>CFBundleSignature</key>
\t<string>????</string>
\t<key>CFBundleVersion</key>
\t<string>${ARG_VERSION}</string>
</dict>
</plist>
")

    # The resources folder is made afresh whenever a listed file changes, so it holds exactly
    # the listed files.
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}-bundle-resources.stamp)
    set(copy_commands COMMAND ${CMAKE_COMMAND} -E rm -rf ${bundle}/Contents/Resources
        COMMAND ${CMAKE_COMMAND} -E make_directory ${bundle}/Contents/Resources)
    if(ARG_RESOURCES)
        list(APPEND copy_commands COMMAND ${CMAKE_COMMAND} -E copy ${ARG_RESOURCES}
            ${bundle}/Contents/Resources/)
    endif()
    add_custom_command(OUTPUT ${stamp} ${copy_commands}
        COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
        DEPENDS ${ARG_RESOURCES}
        COMMENT "Copying the resources of ${ARG_BUNDLE_NAME}.component"
        VERBATIM)
    add_custom_target(${target}_bundle_resources DEPENDS ${stamp})
    add_dependencies(${target} ${target}_bundle_resources)
endfunction()
