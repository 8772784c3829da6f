// Custom actions of the Kelvra package (packaging/Kelvra.wxs) that keep a Settings.ini the
// integrator edited across upgrades and repairs. The installer itself would replace it: wixl
// drops NeverOverwrite, and Wine's installer replaces any unversioned file whose size or hash
// differs from the package's.
//
// The package records the checksum of the Settings.ini it ships (SOFTWARE\Kelvra,
// SettingsChecksum). A Settings.ini whose checksum differs from the one the installed package
// recorded was edited: it is copied aside before the installed package is removed and put back
// after the new files are in place. An unedited one is replaced by the new default.

// FNV-1a, 32 bits, over the file's bytes (the shipped file is ASCII, which the build checks;
// cmake/build_msi.cmake computes the same for the shipped file).
function Checksum(text) {
    var hash = 0x811C9DC5;
    for (var i = 0; i < text.length; i++) {
        hash = (hash ^ (text.charCodeAt(i) & 0xFF)) >>> 0;
        // hash * 16777619, kept to 32 bits without losing precision in a double.
        hash = (((hash * 0x193) >>> 0) + (((hash << 24) >>> 0))) >>> 0;
    }
    var hex = hash.toString(16);
    while (hex.length < 8)
        hex = "0" + hex;
    return hex;
}

function ReadText(fso, path) {
    var stream = fso.OpenTextFile(path, 1);
    var text = stream.AtEndOfStream ? "" : stream.ReadAll();
    stream.Close();
    return text;
}

// Immediate, before the installed package is removed (it runs as a separate step first).
function KeepEditedSettings() {
    var fso = new ActiveXObject("Scripting.FileSystemObject");
    var settings = Session.Property("INSTALLDIR") + "Settings.ini";
    if (!fso.FileExists(settings))
        return 1;
    var recorded = Session.Property("INSTALLED_SETTINGS_CHECKSUM");
    // A file the installer did not put there (no package recorded one) counts as edited.
    if (recorded != "" && recorded == Checksum(ReadText(fso, settings)))
        return 1;
    var kept = Session.Property("TempFolder") + "Kelvra-Settings.ini";
    fso.CopyFile(settings, kept, true);
    Session.Property("KELVRA_KEPT_SETTINGS") = kept;
    return 1;
}

// Deferred, after the new files: CustomActionData is "KEPT|SETTINGS".
function RestoreEditedSettings() {
    var fso = new ActiveXObject("Scripting.FileSystemObject");
    var paths = Session.Property("CustomActionData").split("|");
    if (!fso.FileExists(paths[0]))
        return 1;
    fso.CopyFile(paths[0], paths[1], true);
    fso.DeleteFile(paths[0]);
    return 1;
}
