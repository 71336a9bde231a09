; Plumleaf's installer: a per-user install (no elevation) into the user's programs folder, a
; Start-menu entry with the application icon, and an uninstaller that removes exactly the files it
; installed. The user's books, media and settings live elsewhere (documents and application data
; folders) and are never touched.
;
; makensis -DVERSION=1.0.0 -DPAYLOAD=<deployed folder> -DFILES=<uninstall list .nsh>
;          -DICON=<plumleaf.ico> -DOUTFILE=<Plumleaf-Setup-1.0.0.exe> installer.nsi
; A 64-bit installer for a 64-bit program (it also runs where only 64-bit programs run).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Plumleaf"

Name "Plumleaf"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$LOCALAPPDATA\Programs\Plumleaf"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails nevershow
ShowUninstDetails nevershow
VIProductVersion "${VERSION}.1"
VIAddVersionKey /LANG=1033 "ProductName" "Plumleaf"
VIAddVersionKey /LANG=1033 "FileDescription" "Plumleaf Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Plumleaf"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File /r "${PAYLOAD}\*.*"
  WriteUninstaller "$INSTDIR\Uninstall Plumleaf.exe"
  CreateShortcut "$SMPROGRAMS\Plumleaf.lnk" "$INSTDIR\Plumleaf.exe" "" "$INSTDIR\Plumleaf.exe" 0
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Plumleaf"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Plumleaf.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall Plumleaf.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall Plumleaf.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\Plumleaf.lnk"
  ; Only what the installer put there, so a folder chosen by the user keeps everything else.
  !include "${FILES}"
  Delete "$INSTDIR\Uninstall Plumleaf.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
