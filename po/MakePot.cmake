# Makes the message template: every text the program shows, in English, from
#   - the C++ sources: _(), N_(), translatedPlural() and the English default of localized()
#   - the English strings table (app/resources/bundle/en.lproj), whose texts the keys look up
#   - the interface files' translatable="yes" properties
#   - the desktop file and the AppStream metadata
# Run as: cmake -DSOURCE_DIR=<repository> -DXGETTEXT=<xgettext> -DOUTPUT=<file.pot> -DWORK_DIR=<folder>
#         -P MakePot.cmake
foreach(variable SOURCE_DIR OUTPUT WORK_DIR XGETTEXT)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "MakePot.cmake: ${variable} is not set")
    endif()
endforeach()
file(MAKE_DIRECTORY ${WORK_DIR})

set(common --from-code=UTF-8 --package-name=parlivo-for-whatsapp --msgid-bugs-address=packages@vantreo.net
           --sort-by-file --add-comments=Translators: --no-wrap)

function(run_xgettext)
    execute_process(COMMAND ${XGETTEXT} ${common} ${ARGN} RESULT_VARIABLE status ERROR_VARIABLE errors
                    WORKING_DIRECTORY ${SOURCE_DIR})
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "xgettext failed: ${errors}")
    endif()
endfunction()

# Relative names, so the template's references do not depend on where the tree is.
file(GLOB_RECURSE cxx RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/app/*.cpp ${SOURCE_DIR}/app/*.h
     ${SOURCE_DIR}/kit/*.cpp ${SOURCE_DIR}/kit/*.h ${SOURCE_DIR}/platform/*.cpp ${SOURCE_DIR}/platform/*.h)
list(SORT cxx)
set(draft ${WORK_DIR}/draft.pot)
run_xgettext(-o ${draft} --language=C++ --keyword=_ --keyword=N_ --keyword=ngettext:1,2
             --keyword=translatedPlural:1,2 --keyword=localized:2,2t ${cxx})

# The strings table: each "KEY" = "text"; line becomes N_("text") for xgettext's C reader, with the
# key kept as a comment for the translators, on the same line as in the table (the copy has the
# table's name under the work folder, so the template refers to the table itself).
set(table_name app/resources/bundle/en.lproj/Localizable.strings)
file(READ ${SOURCE_DIR}/${table_name} contents)
string(REPLACE ";" "\\;" contents "${contents}")
string(REPLACE "\n" ";" lines "${contents}")
set(table "")
foreach(line IN LISTS lines)
    if(line MATCHES "^\"([A-Za-z0-9_]+)\"[ \t]*=[ \t]*(\".*\")\\;[ \t]*$")
        string(APPEND table "/* Translators: ${CMAKE_MATCH_1} */ N_(${CMAKE_MATCH_2});")
    endif()
    string(APPEND table "\n")
endforeach()
string(REPLACE "\\;" ";" table "${table}")
file(WRITE ${WORK_DIR}/${table_name} "${table}")
run_xgettext(-j -o ${draft} --language=C --keyword=N_ ${WORK_DIR}/${table_name})

file(GLOB ui RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/app/resources/ui/*.ui)
list(SORT ui)
run_xgettext(-j -o ${draft} --language=Glade ${ui})
run_xgettext(-j -o ${draft} --language=Desktop app/resources/desktop/net.vantreo.mac.WhatsApp.desktop)
run_xgettext(-j -o ${draft} app/resources/desktop/net.vantreo.mac.WhatsApp.metainfo.xml)

# The build's own path of the strings table's copy is no name a translator needs.
file(READ ${draft} pot)
string(REPLACE "${WORK_DIR}/" "" pot "${pot}")
string(REPLACE "charset=CHARSET" "charset=UTF-8" pot "${pot}")
# Written only when it changed, so what depends on it is not rebuilt for nothing.
set(previous "")
if(EXISTS ${OUTPUT})
    file(READ ${OUTPUT} previous)
endif()
string(REGEX REPLACE "\"POT-Creation-Date: [^\"]*\"" "" a "${pot}")
string(REGEX REPLACE "\"POT-Creation-Date: [^\"]*\"" "" b "${previous}")
if(NOT a STREQUAL b)
    file(WRITE ${OUTPUT} "${pot}")
endif()
