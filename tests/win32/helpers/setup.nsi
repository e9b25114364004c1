; A real NSIS installer for the end-to-end tests, packed as mrv.exe: run with
; /S and /D=FOLDER, it copies the data folder it finds beside itself (the tree
; the self-extractor recreated) into FOLDER, notes its command line there in
; installed.txt and ends with exit code 3. Without /S it ends at once, as a
; setup the user cancelled (exit code 2), rather than wait on its window.
Unicode true
Name "Fabrikam"
OutFile "${OUT}"
RequestExecutionLevel user
InstallDir "$TEMP\Fabrikam"
Page instfiles

Function .onGUIInit
  Abort
FunctionEnd
Section
  SetOutPath "$INSTDIR"
  CopyFiles /SILENT "$EXEDIR\data" "$INSTDIR"
  FileOpen $0 "$INSTDIR\installed.txt" w
  FileWrite $0 "cmdline=$CMDLINE$\r$\n"
  FileClose $0
  SetErrorLevel 3
SectionEnd
