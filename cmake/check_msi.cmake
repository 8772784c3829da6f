# Checks the tables of a Kelvra package with msiinfo: it installs exactly the panel's files
# (Kelvra.exe, Settings.ini, the four icons and the driver files of DRIVER_DIR, if given) into
# the Program Files folder of its architecture, with the Run value, the project version, the
# fixed upgrade code and the downgrade refusal; no tool and no test driver.
#   cmake -DMSIINFO=msiinfo -DPACKAGE=FILE.msi -DARCH=x64|x86 -DVERSION=1.2.3
#         [-DDRIVER_DIR=DIR] -P check_msi.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT MSIINFO)
    message(FATAL_ERROR "check_msi: msiinfo (Debian package msitools) is not installed")
endif()
if(NOT EXISTS "${PACKAGE}")
    message(FATAL_ERROR "check_msi: ${PACKAGE} was not built")
endif()

set(problems "")
function(table name out)
    execute_process(COMMAND "${MSIINFO}" export "${PACKAGE}" ${name}
        OUTPUT_VARIABLE text RESULT_VARIABLE result ERROR_QUIET)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "check_msi: msiinfo cannot read the ${name} table of ${PACKAGE}")
    endif()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()
# Fails the check unless the table's text holds the row text (tab-separated columns).
function(expect_row table_text row what)
    string(REPLACE "\r" "" table_text "${table_text}")
    string(FIND "${table_text}" "${row}" at)
    if(at EQUAL -1)
        set(problems "${problems};${what}" PARENT_SCOPE)
    endif()
endfunction()

# File table: the third column is the file name (short|long or long).
table(File files)
string(REPLACE "\r" "" files "${files}")
string(REPLACE "\n" ";" rows "${files}")
list(REMOVE_AT rows 0 1 2)
set(names "")
foreach(row ${rows})
    if(row STREQUAL "")
        continue()
    endif()
    string(REPLACE "\t" ";" columns "${row}")
    list(GET columns 2 name)
    string(REGEX REPLACE "^[^|]*\\|" "" name "${name}")
    list(APPEND names "${name}")
endforeach()
set(wanted Kelvra.exe Settings.ini Up.PNG Down.PNG screen_off.PNG Brightness.PNG)
if(DRIVER_DIR)
    file(GLOB drivers LIST_DIRECTORIES false RELATIVE "${DRIVER_DIR}" "${DRIVER_DIR}/*")
    list(APPEND wanted ${drivers})
endif()
list(SORT names CASE INSENSITIVE)
list(SORT wanted CASE INSENSITIVE)
if(NOT names STREQUAL wanted)
    string(REPLACE ";" ", " shown_names "${names}")
    string(REPLACE ";" ", " shown_wanted "${wanted}")
    list(APPEND problems "the files are ${shown_names}; wanted ${shown_wanted}")
endif()
foreach(name ${names})
    string(TOLOWER "${name}" lower)
    if(lower MATCHES "^kelvra-|ec-emulator|contract")
        list(APPEND problems "${name} is a tool or a test program")
    endif()
endforeach()

table(Directory directories)
if(ARCH STREQUAL "x64")
    set(program_files ProgramFiles64Folder)
else()
    set(program_files ProgramFilesFolder)
endif()
expect_row("${directories}" "\nINSTALLDIR\t${program_files}\tKelvra\n"
           "INSTALLDIR is not Kelvra in ${program_files}")

table(Registry registry)
expect_row("${registry}"
    "\t2\tSoftware\\Microsoft\\Windows\\CurrentVersion\\Run\tKelvra\t\"[INSTALLDIR]Kelvra.exe\" /RUN\t"
    "no HKLM Run value Kelvra with the command line \"[INSTALLDIR]Kelvra.exe\" /RUN")

table(Property properties)
expect_row("${properties}" "\nProductVersion\t${VERSION}\n" "ProductVersion is not ${VERSION}")
expect_row("${properties}" "\nUpgradeCode\t{af0cb0f8-1a48-4276-b7be-e5e370234414}\n"
           "the upgrade code is not Kelvra's")
expect_row("${properties}" "\nALLUSERS\t1\n" "not a per-machine package")

table(LaunchCondition conditions)
expect_row("${conditions}" "\nNOT WIX_DOWNGRADE_DETECTED\tA newer version of Kelvra"
           "a downgrade is not refused with a message")

table(CustomAction actions)
expect_row("${actions}" "\nRemoveCreatedServices\t3154\tKelvraExe\t/UNINSTALL\t"
           "the removal does not run Kelvra.exe /UNINSTALL (deferred, as the system)")

list(REMOVE_ITEM problems "")
if(problems)
    string(REPLACE ";" "\n  " problems "${problems}")
    message(FATAL_ERROR "check_msi: ${PACKAGE}:\n  ${problems}")
endif()
message(STATUS "check_msi: ${PACKAGE}: the panel's files only, as a ${ARCH} package ${VERSION}")
