; The installer of the ZORA16 Programmer for Windows, one per architecture:
;
;   makensis -DVERSION=0.1.0 -DARCH=x86_64 -DSOURCE=folder -DICON=veldor.ico -DOUTFILE=setup.exe \
;            veldor.nsi
;
; SOURCE is the application folder that tools/package-windows.sh puts together (VELDOR.EXE,
; VELDOR.DLL, DEVICE.CFG, README.TXT, docs\). The program writes VELDOR.INI and VELDOR.LOG
; beside itself, so it is installed for the current user alone into a folder of theirs, with no
; administrator rights asked: the Start-menu entry, the uninstaller's registration and the
; files all belong to that user. /S installs silently, /D=folder (last on the command line)
; chooses another folder.

Unicode true
!if "${ARCH}" == "x86_64"
  ; A 64-bit program: the installer is one too, and so refuses to run on a 32-bit system.
  Target amd64-unicode
!else if "${ARCH}" != "i686"
  !error "ARCH must be i686 or x86_64"
!endif

!define PRODUCT "ZORA16 Programmer"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ZORA16 Programmer"

Name "${PRODUCT} ${VERSION} (${ARCH})"
Icon "${ICON}"
UninstallIcon "${ICON}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; A second run (an update) offers the folder of the first.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} setup (${ARCH})"
VIAddVersionKey "LegalCopyright" "ZORA16 programmer maintainers"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; Everything the installer puts into the folder; the uninstaller removes exactly these.
!macro InstalledFiles Action
  !insertmacro ${Action} "VELDOR.EXE"
  !insertmacro ${Action} "VELDOR.DLL"
  !insertmacro ${Action} "DEVICE.CFG"
  !insertmacro ${Action} "README.TXT"
!macroend
!macro InstallFile Name
  File "${SOURCE}\${Name}"
!macroend
!macro RemoveFile Name
  Delete "$INSTDIR\${Name}"
!macroend

Section "Install"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  !insertmacro InstalledFiles InstallFile
  SetOutPath "$INSTDIR\docs"
  File /r "${SOURCE}\docs\*"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  ; The shortcuts start the program in its folder.
  SetOutPath "$INSTDIR"
  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\VELDOR.EXE"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\Uninstall ${PRODUCT}.lnk" "$INSTDIR\Uninstall.exe"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} (${ARCH})"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\VELDOR.EXE"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; The program's own files go; VELDOR.INI and VELDOR.LOG (and whatever else the user keeps there)
; stay, and so the folder stays unless it is empty.
Section "Uninstall"
  SetShellVarContext current
  !insertmacro InstalledFiles RemoveFile
  RMDir /r "$INSTDIR\docs"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\Uninstall ${PRODUCT}.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
