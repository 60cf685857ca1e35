; Per-user installer of Kalmeo Player for 64-bit Windows. Installs into the
; user's own programs folder, which the program may write to (its update
; check keeps a temporary file beside the executable), so no administrator
; rights are asked for.
;
; makensis -DPROGRAM=<kalmeo-player.exe> -DICON=<icon.ico> -DVALUES=<kalmeo-player-version.nsh>
;          -DOUTFILE=<setup.exe> kalmeo-player.nsi
; (the icon and the values as the Windows build makes them in its resources folder)

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!ifndef PROGRAM | ICON | VALUES | OUTFILE
  !error "PROGRAM, ICON, VALUES and OUTFILE must be defined"
!endif
; VERSION, WINDOWS_VERSION, DESCRIPTION, PUBLISHER, COPYRIGHT, ABOUT_ADDRESS
!include /CHARSET=UTF8 "${VALUES}"

!include LogicLib.nsh
!include FileFunc.nsh

!define PRODUCT "Kalmeo Player"
!define EXE "kalmeo-player.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KalmeoPlayer"
; The values the program sets so that its browser control runs the current
; engine and scales pages to the display.
!define FEATURE_CONTROL_KEY "Software\Microsoft\Internet Explorer\Main\FeatureControl"
; The class of the program's windows; its main window is the one no other owns.
!define WINDOW_CLASS "ToolkitForm"
; How long a running copy has to end once asked.
!define CLOSE_WAIT_MS 5000

Name "${PRODUCT}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${WINDOWS_VERSION}"
VIFileVersion "${WINDOWS_VERSION}"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "ProductVersion" "${WINDOWS_VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${WINDOWS_VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} installer"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${COPYRIGHT}"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

; Ends the copy of the program that runs from $INSTDIR, as the user would:
; its main window is closed and the copy is given a few seconds to go. One
; that stays is named in a message; Cancel (the answer of a silent run)
; leaves before any file is touched, with exit code 2.
!macro CLOSE_RUNNING_COPY un
Function ${un}CloseRunningCopy
  Push $0 ; the window
  Push $1 ; its owner, then its process id
  Push $2 ; the process
  Push $3 ; the process's executable
  Push $4 ; whether a copy stayed
  Push $5
  again:
    StrCpy $0 0
    StrCpy $4 0
  next:
    FindWindow $0 "${WINDOW_CLASS}" "" 0 $0
    StrCmp $0 0 searched
    System::Call 'user32::GetWindow(p r0, i 4) p .r1' ; GW_OWNER
    StrCmp $1 0 0 next
    System::Call 'user32::GetWindowThreadProcessId(p r0, *i .r1)'
    ; SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION
    System::Call 'kernel32::OpenProcess(i 0x101000, i 0, i r1) p .r2'
    StrCmp $2 0 next
    System::Call 'kernel32::QueryFullProcessImageNameW(p r2, i 0, w .r3, *i ${NSIS_MAX_STRLEN}) i .r5'
    ${If} $5 <> 0
    ${AndIf} $3 == "$INSTDIR\${EXE}"
      System::Call 'user32::PostMessageW(p r0, i 0x0010, p 0, p 0)' ; WM_CLOSE
      System::Call 'kernel32::WaitForSingleObject(p r2, i ${CLOSE_WAIT_MS}) i .r5'
      System::Call 'kernel32::CloseHandle(p r2)'
      ; Gone: its windows went with it, so the search starts again.
      StrCmp $5 0 again
      StrCpy $4 1
      Goto next
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r2)'
    Goto next
  searched:
  ${If} $4 == 1
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
      "${PRODUCT} is still running and did not close when asked.$\r$\n$\r$\nClose it, then choose Retry; or choose Cancel to leave ${PRODUCT} as it is." \
      /SD IDCANCEL IDRETRY again
    SetErrorLevel 2
    Quit
  ${EndIf}
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING_COPY ""
!insertmacro CLOSE_RUNNING_COPY "un."

Section "Install"
  Call CloseRunningCopy
  SetOutPath "$INSTDIR"
  File "/oname=${EXE}" "${PROGRAM}"
  File "/oname=kalmeo-player.ico" "${ICON}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\kalmeo-player.ico" 0

  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${WINDOWS_VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "URLInfoAbout" "${ABOUT_ADDRESS}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kalmeo-player.ico"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  Call un.CloseRunningCopy
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\${EXE}"
  Delete "$INSTDIR\kalmeo-player.ico"
  ; Left behind only by a start that could not finish its update check.
  Delete "$INSTDIR\updateplayer.tmp"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegValue HKCU "${FEATURE_CONTROL_KEY}\FEATURE_BROWSER_EMULATION" "${EXE}"
  DeleteRegValue HKCU "${FEATURE_CONTROL_KEY}\FEATURE_96DPI_PIXEL" "${EXE}"
  ; The user's theme and language (HKCU\Software\Kalmeo_player) stay, as
  ; settings do when a program is removed.
SectionEnd
