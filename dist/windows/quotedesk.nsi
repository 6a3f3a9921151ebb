; The Windows installer: a per-user installation that needs no administrator
; rights, a Start menu entry that runs the launcher (which makes the data
; folder on the first start), an optional start at login, and an uninstaller
; that removes the program but never the user's data folder,
; %LOCALAPPDATA%\quotedesk with the watchlist and the quote log.
;
; Built by the build's "installer" target:
;   makensis -INPUTCHARSET UTF8 -DVERSION=0.1.0 -DFILES=files.nsh \
;     -DUNFILES=unfiles.nsh -DOUTFILE=setup.exe [-DICON=quotedesk.ico] quotedesk.nsi
; FILES holds the File lines of the programs, UNFILES the matching Delete
; lines. Silent use: setup.exe /S [/AUTOSTART] [/D=folder], and the
; uninstaller's "uninstall.exe /S".

; A 64-bit installer for the 64-bit program; also what Wine runs without
; its 32-bit half.
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh

!define TITLE "即時報價"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\quotedesk"
!define MENU_LINK "$SMPROGRAMS\${TITLE}.lnk"
!define LOGIN_LINK "$SMSTARTUP\${TITLE}.lnk"

Name "${TITLE}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\quotedesk"
InstallDirRegKey HKCU "${UNINST_KEY}" "InstallLocation"

!ifdef ICON
  !define MUI_ICON "${ICON}"
  !define MUI_UNICON "${ICON}"
!endif
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\quotedesk-start.exe"
!define MUI_FINISHPAGE_RUN_TEXT "現在啟動${TITLE}"

!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "TradChinese"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_TRADCHINESE} "ProductName" "${TITLE}"
VIAddVersionKey /LANG=${LANG_TRADCHINESE} "FileDescription" "${TITLE} 安裝程式"
VIAddVersionKey /LANG=${LANG_TRADCHINESE} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_TRADCHINESE} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_TRADCHINESE} "CompanyName" "The quotedesk developers"
VIAddVersionKey /LANG=${LANG_TRADCHINESE} "LegalCopyright" "The quotedesk developers"

; A running ticker holds its program file open: stop before anything is
; changed instead of leaving an installation half old, half new (or half
; removed).
!macro StopIfRunning WHAT
  ${If} ${FileExists} "$INSTDIR\quotedesk.exe"
    ClearErrors
    Delete "$INSTDIR\quotedesk.exe"
    ${If} ${Errors}
      MessageBox MB_OK|MB_ICONSTOP "${TITLE}正在執行。請先在它的選單中選「結束系統」，再${WHAT}。" /SD IDOK
      Abort
    ${EndIf}
  ${EndIf}
!macroend

Section "${TITLE}" SecProgram
  SectionIn RO
  SetOutPath "$INSTDIR"
  !insertmacro StopIfRunning "安裝"
  !include "${FILES}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "${MENU_LINK}" "$INSTDIR\quotedesk-start.exe" "" "$INSTDIR\quotedesk.exe" 0
  ; The login entry follows the choice made this time.
  Delete "${LOGIN_LINK}"

  WriteRegStr HKCU "${UNINST_KEY}" "DisplayName" "${TITLE}"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\quotedesk.exe,0"
  WriteRegStr HKCU "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINST_KEY}" "Publisher" "The quotedesk developers"
  WriteRegStr HKCU "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINST_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINST_KEY}" "EstimatedSize" $0
SectionEnd

Section /o "登入 Windows 時啟動" SecLogin
  CreateShortcut "${LOGIN_LINK}" "$INSTDIR\quotedesk-start.exe" "" "$INSTDIR\quotedesk.exe" 0
SectionEnd

Function .onInit
  ; Chosen before (a login entry is there), or asked for on the command line.
  ${If} ${FileExists} "${LOGIN_LINK}"
    !insertmacro SelectSection ${SecLogin}
  ${EndIf}
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/AUTOSTART" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecLogin}
  ${EndIf}
FunctionEnd

Section "Uninstall"
  !insertmacro StopIfRunning "移除"
  !include "${UNFILES}"
  Delete "${MENU_LINK}"
  Delete "${LOGIN_LINK}"
  DeleteRegKey HKCU "${UNINST_KEY}"
  Delete "$INSTDIR\uninstall.exe"
  ; Only our own files were removed: a folder that still holds something
  ; of the user's stays.
  RMDir "$INSTDIR"
SectionEnd
