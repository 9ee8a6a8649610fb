#pragma once

// libxml2 built without iconv (the Windows build) knows no Windows-1252, which documents
// made on Windows often declare. This decoder follows the table glibc's iconv gives libxml2
// on Linux, the five bytes without a character (0x81, 0x8D, 0x8F, 0x90, 0x9D) refused, so
// both systems accept and refuse the same documents.
//
// libxml2's input conversion: decodes from `entrada` (*tamEntrada bytes) into `saida` (room
// for *tamSaida bytes), stopping early when `saida` is full; on return *tamEntrada and
// *tamSaida hold the bytes read and written. Returns the bytes written, or -2 at a byte
// without a character.
int Windows1252ParaUtf8Xml(unsigned char* saida, int* tamSaida, const unsigned char* entrada, int* tamEntrada);

// Gives libxml2 the decoder, under the names glibc's iconv knows (WINDOWS-1252, CP1252,
// MS-ANSI), when libxml2 has no converter of its own for them. Once per process, before
// the first parse.
void PreparaWindows1252NoLibxml();
