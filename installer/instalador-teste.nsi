; The update test's installers that do not install: one that fails (exit code CODIGO) and one
; that takes long enough to be killed in the middle (ESPERA milliseconds). Nothing is written.
; makensis -DSAIDA=<exe> -DCODIGO=<n> -DESPERA=<ms> instalador-teste.nsi
Target x86-unicode
Name "Vendrill"
OutFile "${SAIDA}"
RequestExecutionLevel user
SilentInstall silent
Section
  Sleep ${ESPERA}
  SetErrorLevel ${CODIGO}
SectionEnd
