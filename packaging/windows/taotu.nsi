; The Windows installer of taotu, made by scripts/windows-installer with Debian's NSIS (makensis):
; both programs under Program Files, a Start-menu entry, an uninstaller, silent with /S. Qt is
; linked statically (LGPL-3): its licence texts are installed, and the relink kit (the program's
; own object files and the link line, for linking it again with a changed Qt) is an optional part.
; Defined by the caller: VERSION, STAGE (the staged files), OUTFILE.
; The programs are 64-bit: so is the installer (and wine64 runs it without a 32-bit wine).
Target amd64-unicode
SetCompressor /SOLID lzma
!define PRODUCT "taotu"
!define TITLE "岚舟淘宝图片搬家工具"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\taotu"

Name "${TITLE} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\taotu"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
ShowInstDetails show

Page license
Page components
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles
LicenseData "${STAGE}/licenses/README.txt"

Function .onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "${TITLE}" SectionProgram
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${STAGE}/bin/taotu.exe"
  File "${STAGE}/bin/taotu-gui.exe"
  SetOutPath "$INSTDIR\licenses"
  File /r "${STAGE}/licenses/*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateDirectory "$SMPROGRAMS\${TITLE}"
  CreateShortcut "$SMPROGRAMS\${TITLE}\${TITLE}.lnk" "$INSTDIR\taotu-gui.exe"
  CreateShortcut "$SMPROGRAMS\${TITLE}\卸载.lnk" "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${TITLE} (taotu ${VERSION})"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "taotu"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\taotu-gui.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section /o "Qt relink kit (LGPL-3)" SectionRelink
  SetOutPath "$INSTDIR\relink"
  File /r "${STAGE}/relink/*"
SectionEnd

Section "Uninstall"
  Delete "$INSTDIR\taotu.exe"
  Delete "$INSTDIR\taotu-gui.exe"
  RMDir /r "$INSTDIR\licenses"
  RMDir /r "$INSTDIR\relink"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${TITLE}\${TITLE}.lnk"
  Delete "$SMPROGRAMS\${TITLE}\卸载.lnk"
  RMDir "$SMPROGRAMS\${TITLE}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
