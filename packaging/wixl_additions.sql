# What the Kelvra package holds that wixl does not write, applied by cmake/build_msi.cmake with
# msibuild (msitools) to the package wixl has built from Kelvra.wxs: one SQL statement a line,
# lines starting with "#" left out, @UPGRADE_CODE@ and @VERSION@ filled in by the build.
# cmake/check_msi.cmake checks the outcome.

# A package of the installed version replaces it, as a newer one does (wixl ignores
# AllowSameVersionUpgrades): the upgrade row takes its maximum version in (Attributes 1 + 512,
# the features migrated and VersionMaxInclusive). The row that detects a newer installed version
# keeps its minimum out, as wixl writes it.
DELETE FROM `Upgrade` WHERE `ActionProperty` = 'WIX_UPGRADE_DETECTED'
INSERT INTO `Upgrade` (`UpgradeCode`, `VersionMax`, `Attributes`, `ActionProperty`) VALUES ('@UPGRADE_CODE@', '@VERSION@', 513, 'WIX_UPGRADE_DETECTED')

# The installed version is removed inside the installation's transaction (wixl puts
# RemoveExistingProducts before InstallInitialize, outside it), after the running Kelvra have
# ended and an edited Settings.ini has been copied aside: a failure of any later step rolls back
# to the installed version. Wine's installer runs RemoveExistingProducts as soon as its sequence
# reaches it, not from the script; the InstallExecute before it runs the steps before it first
# there too. On Windows it changes nothing: the script runs in the same transaction.
UPDATE `InstallExecuteSequence` SET `Sequence` = 1507 WHERE `Action` = 'RemoveExistingProducts'
INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('InstallExecute', 1506)

# The custom actions. kelvra-setup (packaging/setup) runs from the Binary table: type 2, an EXE
# stored in the package; + 1024 run from the script, + 2048 as the system (it reaches every
# session), + 256 a rollback step, + 512 a commit step, + 64 its exit code ignored. Type 18 is
# an EXE the package installs.
#
# Before anything is removed: an edited Settings.ini is copied aside (settings_keeping.h), the
# copy deleted again on a rollback; the running Kelvra end, in every session, their sessions
# recorded (running_kelvra.h) so that they are started again on a rollback, and after the
# commit. Kelvra's own program files and those of the other architecture's package (which this
# one replaces) are ended.
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('DiscardKeptSettings', 3394, 'KelvraSetup', 'discard-settings "[INSTALLDIR]Settings.ini"')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('KeepEditedSettings', 3074, 'KelvraSetup', 'keep-settings "[INSTALLDIR]Settings.ini" "[INSTALLED_SETTINGS_CHECKSUM]"')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('StartEndedKelvraOnRollback', 3394, 'KelvraSetup', 'start-kelvra')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('EndRunningKelvra', 3074, 'KelvraSetup', 'end-kelvra --record "[INSTALLDIR]Kelvra.exe" "[ProgramFilesFolder]Kelvra\Kelvra.exe" "[ProgramFiles64Folder]Kelvra\Kelvra.exe"')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('EndRunningKelvraForRemoval', 3074, 'KelvraSetup', 'end-kelvra "[INSTALLDIR]Kelvra.exe" "[ProgramFilesFolder]Kelvra\Kelvra.exe" "[ProgramFiles64Folder]Kelvra\Kelvra.exe"')
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('DiscardKeptSettings', 'NOT REMOVE="ALL"', 1501)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('KeepEditedSettings', 'NOT REMOVE="ALL"', 1502)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('StartEndedKelvraOnRollback', 'NOT REMOVE="ALL"', 1503)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('EndRunningKelvra', 'NOT REMOVE="ALL"', 1504)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('EndRunningKelvraForRemoval', 'REMOVE="ALL"', 1505)

# The driver services that Kelvra created are stopped and deleted before their files go;
# services that were there before Kelvra are left alone (Kelvra.exe /UNINSTALL). An upgrade
# keeps them: the new package brings the same files.
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('RemoveCreatedServices', 3154, 'KelvraExe', '/UNINSTALL')
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('RemoveCreatedServices', 'REMOVE="ALL" AND NOT UPGRADINGPRODUCTCODE', 3400)

# After the new files are in place: the edited Settings.ini goes back over the new default.
# Once the installation is committed: Kelvra starts again where it was ended.
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('RestoreEditedSettings', 3074, 'KelvraSetup', 'restore-settings "[INSTALLDIR]Settings.ini"')
INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('StartEndedKelvra', 3650, 'KelvraSetup', 'start-kelvra')
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('RestoreEditedSettings', 'NOT REMOVE="ALL"', 4010)
INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('StartEndedKelvra', 'NOT REMOVE="ALL"', 6500)
