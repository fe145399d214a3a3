; Kestrevo's per-user installer: no administrator, the program in the user's own programs
; folder, a Start-menu entry and an uninstall entry under HKCU. Built by CMake (the target
; kv_installer, installer/CMakeLists.txt), which passes the version from the file VERSION and
; the files to carry:
;   KV_VERSION, KV_FILE_VERSION   "3.01", "3.0.1.0"
;   KV_PROGRAM                    the 64-bit Kestrevo.exe
;   KV_PUBLIC_DATA, KV_PUBLIC_DATA_DATE   the starter PublicData.txt and its first line (yymmdd)
;   KV_ICON, KV_OUTFILE
!ifndef KV_VERSION | KV_FILE_VERSION | KV_PROGRAM | KV_PUBLIC_DATA | KV_PUBLIC_DATA_DATE | KV_ICON | KV_OUTFILE
  !error "build this script through CMake (target kv_installer), which defines KV_VERSION and the files"
!endif

Unicode true
; A 64-bit installer for the 64-bit program (the 32-bit one ships as a zip only).
Target amd64-unicode
SetCompressor /SOLID lzma
; No file times in the installer: two builds of one commit give the same bytes.
SetDateSave off
RequestExecutionLevel user
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WinCore.nsh

!define KV_UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestrevo"
!define KV_RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define KV_SETTINGS_KEY "SOFTWARE\tessamir"
; The main window's class and the request that ends Kestrevo as "退出" does: WM_KVEXITREQUEST
; with wParam kExitRequestCode, answered with the same code (src/app/AppConfig.h).
!define KV_MAIN_CLASS "TFrmDizedAV"
!define KV_WM_EXITREQUEST 0x8230
!define KV_EXIT_REQUEST_CODE 0x4B564558

Name "Kestrevo"
OutFile "${KV_OUTFILE}"
; No InstallDir: .onInit names the default, so /D= and an earlier install's folder come first.
InstallDirRegKey HKCU "${KV_UNINSTALL_KEY}" "InstallLocation"
BrandingText "Kestrevo ${KV_VERSION}"

VIProductVersion "${KV_FILE_VERSION}"
VIFileVersion "${KV_FILE_VERSION}"
VIAddVersionKey /LANG=0 "ProductName" "Kestrevo"
VIAddVersionKey /LANG=0 "ProductVersion" "${KV_VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${KV_VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "Kestrevo ${KV_VERSION} Setup"
VIAddVersionKey /LANG=0 "LegalCopyright" "Kestrevo"

!define MUI_ICON "${KV_ICON}"
!define MUI_UNICON "${KV_ICON}"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
; The first start switches autostart on and shows where Kestrevo went (the tray).
!define MUI_FINISHPAGE_RUN "$INSTDIR\Kestrevo.exe"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; English for any system whose language is not listed; Chinese on a Chinese one.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"

LangString KV_STILL_RUNNING ${LANG_ENGLISH} "Kestrevo is running and did not end when asked.$\r$\n$\r$\nEnd it with 退出 in its tray menu, then press Retry."
LangString KV_STILL_RUNNING ${LANG_SIMPCHINESE} "Kestrevo 正在运行, 未能按请求退出。$\r$\n$\r$\n请在它的托盘菜单中选择“退出”, 然后按“重试”。"
LangString KV_REMOVE_USER_FILES ${LANG_ENGLISH} "Also remove your own rules (PrivateData.txt), the never-touch list (白名单.txt), the block history (拦截记录.txt) and the rules' hit counts (RuleHits.txt)?$\r$\n$\r$\nChoose No to keep them in $INSTDIR."
LangString KV_REMOVE_USER_FILES ${LANG_SIMPCHINESE} "是否同时删除您自己的规则 (PrivateData.txt)、白名单 (白名单.txt)、拦截记录 (拦截记录.txt) 和拦截次数 (RuleHits.txt)?$\r$\n$\r$\n选择“否”则保留在 $INSTDIR 中。"

; Ends every running Kestrevo of this desktop by its own exit request and waits until each
; process has gone, so its files can be replaced or removed. A Kestrevo that does not answer
; (hung, or one that UIPI keeps from us, such as an elevated one) is the user's to end: Retry
; or Cancel; a silent run cancels, with exit code 2.
!macro KV_END_KESTREVO un
Function ${un}EndKestrevo
  StrCpy $R9 0  ; windows asked so far
  again:
    FindWindow $R0 "${KV_MAIN_CLASS}"
    StrCmp $R0 0 done
    ; The same window again and again: its process does not end.
    IntCmp $R9 8 stuck 0 stuck
    IntOp $R9 $R9 + 1
    System::Call "user32::GetWindowThreadProcessId(p R0, *i .R1) i"
    System::Call "kernel32::OpenProcess(i 0x00100000, i 0, i R1) p .R2"  ; SYNCHRONIZE
    System::Call "user32::SendMessageTimeoutW(p R0, i ${KV_WM_EXITREQUEST}, p ${KV_EXIT_REQUEST_CODE}, p 0, i 0x2, i 15000, *p .R3) p .R4"  ; SMTO_ABORTIFHUNG
    ${If} $R4 = 0
    ${OrIf} $R3 <> ${KV_EXIT_REQUEST_CODE}
      System::Call "kernel32::CloseHandle(p R2)"
      Goto stuck
    ${EndIf}
    ${If} $R2 P<> 0
      System::Call "kernel32::WaitForSingleObject(p R2, i 15000) i"
      System::Call "kernel32::CloseHandle(p R2)"
      Goto again
    ${EndIf}
    ; No handle to wait on: wait for the window to go, at most 15 s.
    StrCpy $R5 0
  window:
    IsWindow $R0 0 again
    Sleep 100
    IntOp $R5 $R5 + 1
    IntCmp $R5 150 again window again
  stuck:
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(KV_STILL_RUNNING)" /SD IDCANCEL IDRETRY retry
    Abort
  retry:
    StrCpy $R9 0
    Goto again
  done:
FunctionEnd
!macroend
!insertmacro KV_END_KESTREVO ""
!insertmacro KV_END_KESTREVO "un."

Function .onInit
  SetShellVarContext current
  ${If} $INSTDIR == ""
    ; The user's own programs folder: %LOCALAPPDATA%\Programs unless the user moved it.
    GetKnownFolderPath $INSTDIR ${FOLDERID_UserProgramFiles}
    StrCmp $INSTDIR "" 0 +2
    StrCpy $INSTDIR "$LOCALAPPDATA\Programs"
    StrCpy $INSTDIR "$INSTDIR\Kestrevo"
  ${EndIf}
FunctionEnd

Section
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  Call EndKestrevo
  File "/oname=Kestrevo.exe" "${KV_PROGRAM}"

  ; The public rules: ours, unless the folder holds a newer database (one that 更新数据库
  ; downloaded). Both first lines are yymmdd; a leading 1 keeps them decimal for IntCmp.
  StrCpy $1 ""
  ClearErrors
  FileOpen $0 "$INSTDIR\PublicData.txt" r
  ${IfNot} ${Errors}
    FileRead $0 $1 6
    FileClose $0
  ${EndIf}
  IntCmp "1$1" "1${KV_PUBLIC_DATA_DATE}" +2 0 +2
  File "/oname=PublicData.txt" "${KV_PUBLIC_DATA}"

  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Kestrevo.lnk" "$INSTDIR\Kestrevo.exe"

  ; Autostart is the program's own: its first start switches it on.
  WriteRegStr HKCU "${KV_UNINSTALL_KEY}" "DisplayName" "Kestrevo"
  WriteRegStr HKCU "${KV_UNINSTALL_KEY}" "DisplayVersion" "${KV_VERSION}"
  WriteRegStr HKCU "${KV_UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Kestrevo.exe"
  WriteRegStr HKCU "${KV_UNINSTALL_KEY}" "Publisher" "Kestrevo"
  WriteRegStr HKCU "${KV_UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${KV_UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${KV_UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${KV_UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${KV_UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K /G=0" $0 $1 $2
  WriteRegDWORD HKCU "${KV_UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Call un.EndKestrevo
  Delete "$INSTDIR\Kestrevo.exe"
  Delete "$INSTDIR\PublicData.txt"
  ; Left by a database update that was cut off (written beside the file, then moved over it).
  Delete "$INSTDIR\PublicData.txt.tmp"
  Delete "$SMPROGRAMS\Kestrevo.lnk"
  DeleteRegValue HKCU "${KV_RUN_KEY}" "KESTREVO"
  DeleteRegKey HKCU "${KV_SETTINGS_KEY}"

  ; The user's own files (rules, never-touch list, block history, hit counts) go only when
  ; the user says so; a silent uninstall keeps them.
  ${If} ${FileExists} "$INSTDIR\PrivateData.txt"
  ${OrIf} ${FileExists} "$INSTDIR\拦截记录.txt"
  ${OrIf} ${FileExists} "$INSTDIR\白名单.txt"
  ${OrIf} ${FileExists} "$INSTDIR\RuleHits.txt"
    MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "$(KV_REMOVE_USER_FILES)" /SD IDNO IDNO keep
    Delete "$INSTDIR\PrivateData.txt"
    Delete "$INSTDIR\PrivateData.txt.tmp"
    Delete "$INSTDIR\拦截记录.txt"
    Delete "$INSTDIR\白名单.txt"
    Delete "$INSTDIR\白名单.txt.tmp"
    Delete "$INSTDIR\RuleHits.txt"
    Delete "$INSTDIR\RuleHits.txt.tmp"
  keep:
  ${EndIf}

  DeleteRegKey HKCU "${KV_UNINSTALL_KEY}"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: what the user kept stays, and so does anything else of theirs.
  RMDir "$INSTDIR"
SectionEnd
