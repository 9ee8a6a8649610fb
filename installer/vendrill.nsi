; The Windows installer: a per-user install of the agent, without administrator rights.
; makensis -DVENDRILL_EXE=<vendrill.exe> -DSAIDA=<vendrill-setup.exe> -DVERSAO=<x.y> vendrill.nsi
;
; Silent install for a deployment tool:
;   vendrill-setup.exe /S [/URL=https://painel.exemplo/] [/CHAVE=<chave do contador>]
;                         [/ATUALIZACAO=https://canal.exemplo/vendrill/] [/NAOINICIAR] [/D=<pasta>]
; /ATUALIZACAO= names the update channel ([ATUALIZACAO] Url). With -DCHAVE_ATUALIZACAO=<file> the
; installer carries the channel's public key and writes it beside the agent
; (vendrill-atualizacao.pub): the only place the agent takes it from.
; The options are read as any Windows program reads its arguments: a value with blanks is
; quoted ("/CHAVE=a b" or /CHAVE="a b"), a quote inside it written \".
; The key travels to the agent only through the environment of its helper process, never on
; another command line nor in a file in clear; the agent writes it in protected form.
; An upgrade stops the running copy and keeps vendrill.ini, the local store and the logs.
; Exit codes of the installer: 0 done; 1 URL and key not written; 2 URL refused; 3 key refused
; (everything else installed); 4 the folder holds someone else's files (nothing installed);
; 5 update channel refused (not https://; everything else installed).

; A 32-bit installer around the 32-bit agent: one setup for every Windows from 7 SP1 on, 32-bit
; or 64-bit. It installs into the same per-user folder as the earlier 64-bit setup did
; (%LOCALAPPDATA% is the same for both), so running it over a 64-bit installation upgrades it.
; The registry entries are written to the 64-bit view, where the 64-bit setup wrote them.
Target x86-unicode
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
; An installation made elsewhere (/D=, or the folder page) is upgraded where it is: its folder is
; the one our uninstall entry names. /D= still chooses.
InstallDirRegKey HKCU "${CHAVE_DESINSTALAR}" "InstallLocation"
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
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE SaiDaPaginaPasta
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

Var PtrUrl      ; the value of /URL= in the command line's arguments, or 0
Var PtrChave    ; the value of /CHAVE=, or 0
Var PtrCanal    ; the value of /ATUALIZACAO=, or 0
Var NaoIniciar

; Asks a running copy to end as its "Sair" does, waits up to 10 s for its process to end, then
; ends it by force. The process, not its window: after the window goes it still writes its last
; log lines and closes the store, and a folder removed under it would come back or stay locked.
; Only the process that owns the agent's window is ended, through the handle opened on it: never
; another program by its name, nor a tool looked up on the path (which starts in the folder the
; installer was run from).
!macro ParaAgente un
Function ${un}ParaAgente
  FindWindow $0 "${CLASSE_JANELA}"
  ${If} $0 == 0
    Return
  ${EndIf}
  DetailPrint "Encerrando o Vendrill em execução..."
  System::Call 'user32::GetWindowThreadProcessId(p r0, *i .r3) i'
  ; SYNCHRONIZE to wait for it, PROCESS_TERMINATE to end it.
  System::Call 'kernel32::OpenProcess(i 0x00100001, i 0, i r3) p .r4'
  ${If} $4 P<> 0
    ; The window still there and still its own: the handle is the agent's process, not one
    ; that took its id after it ended.
    System::Call 'user32::GetWindowThreadProcessId(p r0, *i .r5) i .r6'
    ${If} $6 == 0
    ${OrIf} $5 != $3
      System::Call 'kernel32::CloseHandle(p r4)'
      Return
    ${EndIf}
  ${EndIf}
  System::Call 'user32::RegisterWindowMessageW(w "${MSG_ENCERRAR}") i .r1'
  System::Call 'user32::PostMessageW(p r0, i r1, p 0, p 0)'
  ${If} $4 P<> 0
    System::Call 'kernel32::WaitForSingleObject(p r4, i 10000) i .r2'
    ; WAIT_OBJECT_0 is 0: anything else means it is still running.
    ${If} $2 != 0
      System::Call 'kernel32::TerminateProcess(p r4, i 1)'
      System::Call 'kernel32::WaitForSingleObject(p r4, i 5000) i .r2'
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r4)'
  ${Else}
    ; No handle: the window going away is all there is to see, and nothing to end it with.
    StrCpy $2 0
    ${Do}
      Sleep 250
      IntOp $2 $2 + 1
      FindWindow $0 "${CLASSE_JANELA}"
      ${IfThen} $2 >= 40 ${|} ${ExitDo} ${|}
    ${LoopUntil} $0 == 0
  ${EndIf}
FunctionEnd
!macroend
!insertmacro ParaAgente ""
!insertmacro ParaAgente "un."

; The options of the command line, split as Windows splits any program's arguments
; (CommandLineToArgvW: "/CHAVE=a b" or "/CHAVE=a b" quoted whole, a quote inside as \").
; The values of /URL= and /CHAVE= are never copied into the installer's own strings, which
; cut them at 1024 characters and whose commands would read quotes and "$" in them: their
; place in that block goes to the agent's environment as it is. The block lives until the
; installer ends.
Function LeOpcoes
  StrCpy $PtrUrl 0
  StrCpy $PtrChave 0
  StrCpy $PtrCanal 0
  StrCpy $NaoIniciar 0
  System::Call 'kernel32::GetCommandLineW() p .r0'
  System::Call 'shell32::CommandLineToArgvW(p r0, *i .r1) p .r2'
  ${If} $2 P= 0
    Return
  ${EndIf}
  ; Argument 0 is the installer itself.
  StrCpy $3 1
  ${DoWhile} $3 < $1
    IntPtrOp $4 $3 * ${NSIS_PTR_SIZE}
    IntPtrOp $4 $2 + $4
    System::Call '*$4(p .r5)'
    ; The first characters are enough to tell the option.
    System::Call 'kernel32::lstrcpynW(w .r6, p r5, i 14)'
    StrCpy $7 $6 7
    StrCpy $8 $6 5
    StrCpy $9 $6 13
    ${If} $9 == "/ATUALIZACAO="
      IntPtrOp $PtrCanal $5 + 26
    ${ElseIf} $7 == "/CHAVE="
      IntPtrOp $PtrChave $5 + 14
    ${ElseIf} $8 == "/URL="
      IntPtrOp $PtrUrl $5 + 10
    ${ElseIf} $6 == "/NAOINICIAR"
      StrCpy $NaoIniciar 1
    ${EndIf}
    IntOp $3 $3 + 1
  ${Loop}
  ; An empty value is no value.
  ${If} $PtrChave P<> 0
    System::Call 'kernel32::lstrlenW(p $PtrChave) i .r0'
    ${IfThen} $0 == 0 ${|} StrCpy $PtrChave 0 ${|}
  ${EndIf}
  ${If} $PtrUrl P<> 0
    System::Call 'kernel32::lstrlenW(p $PtrUrl) i .r0'
    ${IfThen} $0 == 0 ${|} StrCpy $PtrUrl 0 ${|}
  ${EndIf}
  ${If} $PtrCanal P<> 0
    System::Call 'kernel32::lstrlenW(p $PtrCanal) i .r0'
    ${IfThen} $0 == 0 ${|} StrCpy $PtrCanal 0 ${|}
  ${EndIf}
FunctionEnd

; Whether $INSTDIR may take the agent: it does not exist or is empty, or it is already ours: an
; earlier installation (the program or its uninstaller), what an uninstall that kept the
; settings left (vendrill.ini, the local store), or the folder our uninstall entry names.
; Anything else belongs to someone else; the agent's logs, store and uninstaller would mix in
; with it. Push 1 (may) or 0.
Function PastaAceita
  Push $0
  Push $1
  Push $2
  StrCpy $2 1
  ${If} ${FileExists} "$INSTDIR\*.*"
  ${AndIfNot} ${FileExists} "$INSTDIR\vendrill.exe"
  ${AndIfNot} ${FileExists} "$INSTDIR\${DESINSTALADOR}"
  ${AndIfNot} ${FileExists} "$INSTDIR\vendrill.ini"
  ${AndIfNot} ${FileExists} "$INSTDIR\vendrill.db"
    SetRegView 64
    ReadRegStr $0 HKCU "${CHAVE_DESINSTALAR}" "InstallLocation"
    ${If} $0 != $INSTDIR
      ClearErrors
      FindFirst $0 $1 "$INSTDIR\*"
      ${DoUntil} ${Errors}
        ${If} $1 != "."
        ${AndIf} $1 != ".."
          StrCpy $2 0
          ${ExitDo}
        ${EndIf}
        FindNext $0 $1
      ${Loop}
      FindClose $0
    ${EndIf}
  ${EndIf}
  Exch $2
  Exch
  Pop $1
  Exch
  Pop $0
FunctionEnd

!define MSG_PASTA_ALHEIA "A pasta $INSTDIR já tem arquivos que não são do Vendrill. Escolha uma pasta vazia ou a de uma instalação anterior do Vendrill."

Function .onInit
  SetShellVarContext current
  Call LeOpcoes
  ; NSIS takes its folder from the first " /D=" of the command line, even one inside a quoted
  ; value after a quote: a URL or a key holding it would choose where to install. Neither is
  ; valid with a blank, so nothing is installed.
  ${If} $PtrUrl P<> 0
    System::Call 'shlwapi::StrStrW(p $PtrUrl, w " /D=") p .r0'
    ${If} $0 P<> 0
      MessageBox MB_OK|MB_ICONSTOP "A URL do painel informada é inválida (tem espaço). Nada foi instalado." /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
  ${EndIf}
  ${If} $PtrChave P<> 0
    System::Call 'shlwapi::StrStrW(p $PtrChave, w " /D=") p .r0'
    ${If} $0 P<> 0
      MessageBox MB_OK|MB_ICONSTOP "A chave do contador informada tem espaço no meio. Nada foi instalado." /SD IDOK
      SetErrorLevel 3
      Quit
    ${EndIf}
  ${EndIf}
  ${If} $PtrCanal P<> 0
    System::Call 'shlwapi::StrStrW(p $PtrCanal, w " /D=") p .r0'
    ${If} $0 P<> 0
      MessageBox MB_OK|MB_ICONSTOP "A URL de atualização informada é inválida (tem espaço). Nada foi instalado." /SD IDOK
      SetErrorLevel 5
      Quit
    ${EndIf}
  ${EndIf}
  ; The folder page checks a folder chosen there; a silent install has only /D= or the default.
  ${If} ${Silent}
    Call PastaAceita
    Pop $0
    ${If} $0 != 1
      MessageBox MB_OK|MB_ICONSTOP "${MSG_PASTA_ALHEIA}" /SD IDOK
      SetErrorLevel 4
      Quit
    ${EndIf}
  ${EndIf}
FunctionEnd

Function SaiDaPaginaPasta
  Call PastaAceita
  Pop $0
  ${If} $0 != 1
    MessageBox MB_OK|MB_ICONSTOP "${MSG_PASTA_ALHEIA}"
    Abort
  ${EndIf}
FunctionEnd

Section "Vendrill" SecPrincipal
  SetRegView 64
  Call ParaAgente
  SetOutPath "$INSTDIR"
  SetOverwrite on
  File "/oname=vendrill.exe" "${VENDRILL_EXE}"
!ifdef CHAVE_ATUALIZACAO
  ; The key updates are checked against: from this installer only, never from the network.
  File "/oname=vendrill-atualizacao.pub" "${CHAVE_ATUALIZACAO}"
!endif
  WriteUninstaller "$INSTDIR\${DESINSTALADOR}"

  ; The portal URL and the key given on the command line go into vendrill.ini through
  ; the agent itself, which protects the key for this user.
  ${If} $PtrUrl P<> 0
  ${OrIf} $PtrChave P<> 0
  ${OrIf} $PtrCanal P<> 0
    System::Call 'kernel32::SetEnvironmentVariableW(w "VENDRILL_INSTALACAO_URL", p $PtrUrl)'
    System::Call 'kernel32::SetEnvironmentVariableW(w "VENDRILL_INSTALACAO_CHAVE", p $PtrChave)'
    System::Call 'kernel32::SetEnvironmentVariableW(w "VENDRILL_INSTALACAO_ATUALIZACAO", p $PtrCanal)'
    ExecWait '"$INSTDIR\vendrill.exe" --configurar-instalacao' $0
    System::Call 'kernel32::SetEnvironmentVariableW(w "VENDRILL_INSTALACAO_URL", p 0)'
    System::Call 'kernel32::SetEnvironmentVariableW(w "VENDRILL_INSTALACAO_CHAVE", p 0)'
    System::Call 'kernel32::SetEnvironmentVariableW(w "VENDRILL_INSTALACAO_ATUALIZACAO", p 0)'
    ${If} $0 == 2
      MessageBox MB_OK|MB_ICONEXCLAMATION "A URL do painel informada é inválida e não foi gravada. Informe-a na janela do Vendrill." /SD IDOK
      SetErrorLevel 2
    ${ElseIf} $0 == 3
      MessageBox MB_OK|MB_ICONEXCLAMATION "A chave do contador informada tem espaço no meio e não foi gravada. Informe-a na janela do Vendrill." /SD IDOK
      SetErrorLevel 3
    ${ElseIf} $0 == 4
      MessageBox MB_OK|MB_ICONEXCLAMATION "A chave do contador informada é longa demais e não foi gravada. Informe-a na janela do Vendrill." /SD IDOK
      SetErrorLevel 3
    ${ElseIf} $0 == 5
      MessageBox MB_OK|MB_ICONEXCLAMATION "A URL de atualização informada não é um endereço https:// e não foi gravada." /SD IDOK
      SetErrorLevel 5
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

; The agent's own day files in LOG: eight digits and ".txt" (20261217.txt), the names it writes
; and prunes. The folder may hold other programs' logs; those stay, and so does the folder.
Function un.ApagaLogsDoAgente
  ClearErrors
  FindFirst $0 $1 "$INSTDIR\LOG\*.txt"
  ${DoUntil} ${Errors}
    StrLen $2 $1
    StrCpy $3 $1 "" 8
    System::Call 'shlwapi::StrSpnW(w r1, w "0123456789") i .r4'
    ${If} $2 == 12
    ${AndIf} $3 == ".txt"
    ${AndIf} $4 == 8
      Delete "$INSTDIR\LOG\$1"
    ${EndIf}
    FindNext $0 $1
  ${Loop}
  FindClose $0
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Uninstall"
  SetRegView 64
  Call un.ParaAgente
  Delete "$INSTDIR\vendrill.exe"
  Delete "$INSTDIR\vendrill-atualizacao.pub"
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
    Call un.ApagaLogsDoAgente
    RMDir "$INSTDIR\LOG"
  manter:
  ; Only an empty folder goes: what the user kept there stays.
  RMDir "$INSTDIR"
SectionEnd
