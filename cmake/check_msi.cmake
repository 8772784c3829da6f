# Checks the tables of a Kelvra package with msiinfo: it installs exactly the panel's files
# (Kelvra.exe, Settings.ini, the four icons and the driver files of DRIVER_DIR, if given) into
# the Program Files folder of its architecture, with the Run value, the project version, the
# fixed upgrade code and the downgrade refusal; no tool and no test driver. A package of the
# installed version replaces it; the installed version is removed inside the transaction, after
# the running Kelvra have ended and an edited Settings.ini is kept, and the package's own steps
# (kelvra-setup from its Binary table) stand where they must.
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

# The same version replaces the installed one (VersionMaxInclusive, 512); a newer installed
# version is detected, the same one not (no VersionMinInclusive, 256).
set(upgrade_code "{AF0CB0F8-1A48-4276-B7BE-E5E370234414}")
table(Upgrade upgrades)
expect_row("${upgrades}" "\n${upgrade_code}\t\t${VERSION}\t\t513\t\tWIX_UPGRADE_DETECTED\n"
           "the installed ${VERSION} is not replaced by a package of the same version")
expect_row("${upgrades}" "\n${upgrade_code}\t${VERSION}\t\t\t2\t\tWIX_DOWNGRADE_DETECTED\n"
           "a newer installed version is not detected as newer, or the same one is")

# The streams, not the Binary table: exporting that one writes its streams out as files.
execute_process(COMMAND "${MSIINFO}" streams "${PACKAGE}" OUTPUT_VARIABLE streams
    RESULT_VARIABLE result ERROR_QUIET)
expect_row("\n${streams}" "\nBinary.KelvraSetup\n" "no kelvra-setup in the Binary table")
expect_row("${properties}" "\nMSIRESTARTMANAGERCONTROL\tDisable\n"
           "the Restart Manager is not left to the package's own end of the running Kelvra")

# Type 2 + 1024 + 2048 (kelvra-setup from the Binary table, deferred, as the system), + 256 on
# a rollback, + 512 at the commit, + 64 with its exit code ignored; 18 the installed Kelvra.exe.
table(CustomAction actions)
set(programs "\"[INSTALLDIR]Kelvra.exe\" \"[ProgramFilesFolder]Kelvra\\Kelvra.exe\" \"[ProgramFiles64Folder]Kelvra\\Kelvra.exe\"")
foreach(row
        "DiscardKeptSettings\t3394\tKelvraSetup\tdiscard-settings \"[INSTALLDIR]Settings.ini\""
        "KeepEditedSettings\t3074\tKelvraSetup\tkeep-settings \"[INSTALLDIR]Settings.ini\" \"[INSTALLED_SETTINGS_CHECKSUM]\""
        "StartEndedKelvraOnRollback\t3394\tKelvraSetup\tstart-kelvra"
        "EndRunningKelvra\t3074\tKelvraSetup\tend-kelvra --record ${programs}"
        "EndRunningKelvraForRemoval\t3074\tKelvraSetup\tend-kelvra ${programs}"
        "RemoveCreatedServices\t3154\tKelvraExe\t/UNINSTALL"
        "RestoreEditedSettings\t3074\tKelvraSetup\trestore-settings \"[INSTALLDIR]Settings.ini\""
        "StartEndedKelvra\t3650\tKelvraSetup\tstart-kelvra")
    string(REGEX REPLACE "\t.*" "" action "${row}")
    expect_row("${actions}" "\n${row}\t" "no custom action ${action} as the package needs it")
endforeach()

# The order of the execute sequence, each pair "A B": A runs before B.
table(InstallExecuteSequence sequence)
string(REPLACE "\r" "" sequence "${sequence}")
string(REPLACE "\n" ";" rows "${sequence}")
list(REMOVE_AT rows 0 1 2)
foreach(row ${rows})
    if(row MATCHES "^([A-Za-z]+)\t[^\t]*\t(-?[0-9]+)$")
        set(at_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
    endif()
endforeach()
foreach(pair
        # Inside the transaction: what ends before the installed version is removed.
        "InstallInitialize DiscardKeptSettings" "DiscardKeptSettings KeepEditedSettings"
        "KeepEditedSettings StartEndedKelvraOnRollback"
        "StartEndedKelvraOnRollback EndRunningKelvra"
        "StartEndedKelvraOnRollback EndRunningKelvraForRemoval"
        "EndRunningKelvra InstallExecute" "EndRunningKelvraForRemoval InstallExecute"
        "InstallExecute RemoveExistingProducts" "RemoveExistingProducts ProcessComponents"
        # The removal of the services before their files; the edit back over the new default;
        # Kelvra started again once the rest is done.
        "RemoveCreatedServices RemoveFiles" "InstallFiles RestoreEditedSettings"
        "RestoreEditedSettings StartEndedKelvra" "PublishProduct StartEndedKelvra"
        "StartEndedKelvra InstallFinalize")
    string(REPLACE " " ";" pair "${pair}")
    list(GET pair 0 first)
    list(GET pair 1 second)
    if(NOT DEFINED at_${first} OR NOT DEFINED at_${second})
        foreach(action ${first} ${second})
            if(NOT DEFINED at_${action})
                list(APPEND problems "the execute sequence holds no ${action}")
            endif()
        endforeach()
    elseif(NOT at_${first} LESS at_${second})
        list(APPEND problems "${first} (${at_${first}}) does not run before ${second} (${at_${second}})")
    endif()
endforeach()

list(REMOVE_ITEM problems "")
list(REMOVE_DUPLICATES problems)
if(problems)
    string(REPLACE ";" "\n  " problems "${problems}")
    message(FATAL_ERROR "check_msi: ${PACKAGE}:\n  ${problems}")
endif()
message(STATUS "check_msi: ${PACKAGE}: the panel's files only, as a ${ARCH} package ${VERSION}")
