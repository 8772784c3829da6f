# Gathers files into a fresh DESTINATION folder: the built PROGRAMS, and the FILES from
# FILES_DIR (the settings file and the icons that ship next to Kelvra.exe). Every file named must
# be there; nothing else is left in DESTINATION.
#   cmake -DPROGRAMS="A.exe;B.exe" [-DFILES="Settings.ini;Up.PNG" -DFILES_DIR=DIR]
#         -DDESTINATION=DIR -P collect_dist.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED DESTINATION OR NOT DEFINED PROGRAMS)
    message(FATAL_ERROR "collect_dist: DESTINATION and PROGRAMS must be set")
endif()

set(sources ${PROGRAMS})
if(FILES)
    if(NOT IS_DIRECTORY "${FILES_DIR}")
        # The files that ship beside the program are drawn and written in FILES_DIR; until that
        # folder is in the tree the panel's folder holds the programs only.
        string(REPLACE ";" ", " names "${FILES}")
        message(WARNING "collect_dist: ${FILES_DIR} is not in the tree yet: ${DESTINATION} "
                        "holds no ${names}")
    else()
        foreach(file ${FILES})
            list(APPEND sources "${FILES_DIR}/${file}")
        endforeach()
    endif()
endif()

set(missing "")
foreach(source ${sources})
    if(NOT EXISTS "${source}")
        list(APPEND missing "${source}")
    endif()
endforeach()
if(missing)
    string(REPLACE ";" "\n  " missing "${missing}")
    message(FATAL_ERROR "collect_dist: files for ${DESTINATION} are missing:\n  ${missing}")
endif()

file(REMOVE_RECURSE "${DESTINATION}")
file(MAKE_DIRECTORY "${DESTINATION}")
file(COPY ${sources} DESTINATION "${DESTINATION}")
list(LENGTH sources count)
message(STATUS "${DESTINATION}: ${count} files")
