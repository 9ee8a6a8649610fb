; The Windows installer: a per-user install of the agent, without administrator rights.
; makensis -DVENDRILL_EXE=<vendrill.exe> -DSAIDA=<vendrill-setup.exe> -DVERSAO=<x.y> vendrill.nsi
;
; Silent install for a deployment tool:
;   vendrill-setup.exe /S [/URL=https://painel.exemplo/] [/CHAVE=<chave do contador>] [/NAOINICIAR]
; The key travels to the agent only through the environment of its helper process, never on
; a command line nor in a file in clear; the agent writes it in protected form.
; An upgrade stops the running copy and keeps vendrill.ini, the local store and the logs.
; Exit codes of the installer: 0 done; 2 URL refused; 3 key refused (everything else installed).

; A 64-bit installer, like the agent (Windows 10 and 11 x64).
Target amd64-unicode
!ifndef VENDRILL_EXE
  !error "defina VENDRILL_EXE"
!endif
!ifndef SAIDA
  !define SAIDA "vendrill-setup.exe"
!endif
!ifndef VERSAO
  !define VERSAO "0.1"
!endif

!define NOME "Vendrill"
!define CLASSE_JANELA "Vendrill.TForm1"
!define MSG_ENCERRAR "Vendrill.Encerrar"
!define CHAVE_DESINSTALAR "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vendrill"
!define CHAVE_RUN "Software\Microsoft\Windows\CurrentVersion\Run"
!define DESINSTALADOR "Desinstalar Vendrill.exe"

Name "${NOME}"
OutFile "${SAIDA}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\Vendrill"
SetCompressor /SOLID lzma
ShowInstDetails nevershow
ShowUninstDetails nevershow
BrandingText "${NOME} ${VERSAO}"

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"

!define MUI_ICON "${NSISDIR}\Contrib\Graphics\Icons\modern-install.ico"
!define MUI_UNICON "${NSISDIR}\Contrib\Graphics\Icons\modern-uninstall.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\vendrill.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Iniciar o Vendrill agora"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "PortugueseBR"

VIProductVersion "${VERSAO}.0.0"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "ProductName" "${NOME}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "FileDescription" "Instalador do ${NOME}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "FileVersion" "${VERSAO}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "ProductVersion" "${VERSAO}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "LegalCopyright" "${NOME}"

Var Url
Var Chave
Var NaoIniciar

; Asks a running copy to end as its "Sair" does, waits up to 10 s for its process to end, then
; ends it by force. The process, not its window: after the window goes it still writes its last
; log lines and closes the store, and a folder removed under it would come back or stay locked.
!macro ParaAgente un
Function ${un}ParaAgente
  FindWindow $0 "${CLASSE_JANELA}"
  ${If} $0 == 0
    Return
  ${EndIf}
  DetailPrint "Encerrando o Vendrill em execução..."
  System::Call 'user32::GetWindowThreadProcessId(p r0, *i .r3) i'
  ; SYNCHRONIZE: enough to wait for it.
  System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i r3) p .r4'
  System::Call 'user32::RegisterWindowMessageW(w "${MSG_ENCERRAR}") i .r1'
  System::Call 'user32::PostMessageW(p r0, i r1, p 0, p 0)'
  ${If} $4 P<> 0
    System::Call 'kernel32::WaitForSingleObject(p r4, i 10000) i .r2'
  ${Else}
    ; No handle to wait on: the window going away is all there is to see.
    StrCpy $2 0
    ${Do}
      Sleep 250
      IntOp $2 $2 + 1
      FindWindow $0 "${CLASSE_JANELA}"
      ${IfThen} $2 >= 40 ${|} ${ExitDo} ${|}
    ${LoopUntil} $0 == 0
    ${IfThen} $0 == 0 ${|} StrCpy $2 0 ${|}
  ${EndIf}
  ; WAIT_OBJECT_0 is 0: anything else means it is still running.
  ${If} $2 != 0
    nsExec::Exec 'taskkill /F /IM vendrill.exe'
    Pop $1
    ${If} $4 P<> 0
      System::Call 'kernel32::WaitForSingleObject(p r4, i 5000) i .r2'
    ${Else}
      Sleep 1000
    ${EndIf}
  ${EndIf}
  ${If} $4 P<> 0
    System::Call 'kernel32::CloseHandle(p r4)'
  ${EndIf}
FunctionEnd
!macroend
!insertmacro ParaAgente ""
!insertmacro ParaAgente "un."

; The value of an option of the command line ("/URL=valor"): ends at the next space or, when
; quoted (/CHAVE="a b", or the whole option quoted), at the closing quote. A URL holds "/", which
; the usual option reader takes for the start of the next option.
; Push <parameters>, Push <"/NOME=">, Call Opcao, Pop <value> ("" when absent).
Function Opcao
  Exch $1
  Exch
  Exch $0
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  StrLen $2 $1
  StrLen $3 $0
  StrCpy $4 0
  StrCpy $6 ""
  ${Do}
    ${IfThen} $4 >= $3 ${|} ${ExitDo} ${|}
    StrCpy $5 $0 $2 $4
    ${If} $5 == $1
      StrCpy $5 " "
      ${If} $4 > 0
        IntOp $4 $4 - 1
        StrCpy $6 $0 1 $4
        IntOp $4 $4 + 1
        ${If} $6 == `"`
          StrCpy $5 `"`
        ${EndIf}
      ${EndIf}
      StrCpy $6 ""
      IntOp $4 $4 + $2
      StrCpy $2 $0 1 $4
      ${If} $2 == `"`
        StrCpy $5 `"`
        IntOp $4 $4 + 1
      ${EndIf}
      ${Do}
        ${IfThen} $4 >= $3 ${|} ${ExitDo} ${|}
        StrCpy $2 $0 1 $4
        ${IfThen} $2 == $5 ${|} ${ExitDo} ${|}
        StrCpy $6 "$6$2"
        IntOp $4 $4 + 1
      ${Loop}
      ${ExitDo}
    ${EndIf}
    IntOp $4 $4 + 1
  ${Loop}
  StrCpy $0 $6
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

Function .onInit
  SetShellVarContext current
  ${GetParameters} $R0
  Push $R0
  Push "/URL="
  Call Opcao
  Pop $Url
  Push $R0
  Push "/CHAVE="
  Call Opcao
  Pop $Chave
  ClearErrors
  ${GetOptions} $R0 "/NAOINICIAR" $R1
  ${IfNot} ${Errors}
    StrCpy $NaoIniciar 1
  ${EndIf}
FunctionEnd

Section "Vendrill" SecPrincipal
  SetRegView 64
  Call ParaAgente
  SetOutPath "$INSTDIR"
  SetOverwrite on
  File "/oname=vendrill.exe" "${VENDRILL_EXE}"
  WriteUninstaller "$INSTDIR\${DESINSTALADOR}"

  ; The portal URL and the key given on the command line go into vendrill.ini through
  ; the agent itself, which protects the key for this user.
  ${If} $Url != ""
  ${OrIf} $Chave != ""
    System::Call 'kernel32::SetEnvironmentVariableW(w "VENDRILL_INSTALACAO_URL", w "$Url")'
    System::Call 'kernel32::SetEnvironmentVariableW(w "VENDRILL_INSTALACAO_CHAVE", w "$Chave")'
    ExecWait '"$INSTDIR\vendrill.exe" --configurar-instalacao' $0
    System::Call 'kernel32::SetEnvironmentVariableW(w "VENDRILL_INSTALACAO_URL", p 0)'
    System::Call 'kernel32::SetEnvironmentVariableW(w "VENDRILL_INSTALACAO_CHAVE", p 0)'
    StrCpy $Chave ""
    ${If} $0 == 2
      MessageBox MB_OK|MB_ICONEXCLAMATION "A URL do painel informada é inválida e não foi gravada. Informe-a na janela do Vendrill." /SD IDOK
      SetErrorLevel 2
    ${ElseIf} $0 == 3
      MessageBox MB_OK|MB_ICONEXCLAMATION "A chave do contador informada tem espaço no meio e não foi gravada. Informe-a na janela do Vendrill." /SD IDOK
      SetErrorLevel 3
    ${ElseIf} $0 != 0
      MessageBox MB_OK|MB_ICONEXCLAMATION "Não foi possível gravar a URL e a chave no vendrill.ini. Informe-as na janela do Vendrill." /SD IDOK
      SetErrorLevel 1
    ${EndIf}
  ${EndIf}

  CreateShortCut "$SMPROGRAMS\Vendrill.lnk" "$INSTDIR\vendrill.exe" "" "$INSTDIR\vendrill.exe" 0

  WriteRegStr HKCU "${CHAVE_DESINSTALAR}" "DisplayName" "${NOME}"
  WriteRegStr HKCU "${CHAVE_DESINSTALAR}" "DisplayVersion" "${VERSAO}"
  WriteRegStr HKCU "${CHAVE_DESINSTALAR}" "Publisher" "${NOME}"
  WriteRegStr HKCU "${CHAVE_DESINSTALAR}" "DisplayIcon" "$INSTDIR\vendrill.exe"
  WriteRegStr HKCU "${CHAVE_DESINSTALAR}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${CHAVE_DESINSTALAR}" "UninstallString" '"$INSTDIR\${DESINSTALADOR}"'
  WriteRegStr HKCU "${CHAVE_DESINSTALAR}" "QuietUninstallString" '"$INSTDIR\${DESINSTALADOR}" /S'
  WriteRegDWORD HKCU "${CHAVE_DESINSTALAR}" "NoModify" 1
  WriteRegDWORD HKCU "${CHAVE_DESINSTALAR}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${CHAVE_DESINSTALAR}" "EstimatedSize" $0

  ; A silent install starts the agent; an interactive one offers it on its last page.
  ${If} ${Silent}
  ${AndIf} $NaoIniciar != 1
    Exec '"$INSTDIR\vendrill.exe"'
  ${EndIf}
SectionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Uninstall"
  SetRegView 64
  Call un.ParaAgente
  Delete "$INSTDIR\vendrill.exe"
  Delete "$INSTDIR\${DESINSTALADOR}"
  Delete "$SMPROGRAMS\Vendrill.lnk"
  DeleteRegKey HKCU "${CHAVE_DESINSTALAR}"
  DeleteRegValue HKCU "${CHAVE_RUN}" "Vendrill"

  MessageBox MB_YESNO|MB_ICONQUESTION "Remover também as configurações (vendrill.ini), o banco local de envios e os logs do Vendrill?$\r$\n$\r$\nSem eles, uma nova instalação envia de novo todos os arquivos ao painel." /SD IDYES IDNO manter
    Delete "$INSTDIR\vendrill.ini"
    Delete "$INSTDIR\vendrill.db"
    Delete "$INSTDIR\vendrill.db-wal"
    Delete "$INSTDIR\vendrill.db-shm"
    Delete "$INSTDIR\vendrill.db-journal"
    RMDir /r "$INSTDIR\LOG"
  manter:
  ; Only an empty folder goes: what the user kept there stays.
  RMDir "$INSTDIR"
SectionEnd
