#pragma once
// Resource ids of the executable: the pictures (made from the SVG drawings at build time),
// the version and the manifest. Shared by the .rc script and the code.
#define IDI_APLICACAO 1
#define IDI_BANDEJA1 101
#define IDI_BANDEJA2 102
#define IDI_EXECUTAR 111
#define IDI_APAGAR 112
#define IDI_LOG 113
#define IDI_GRAVAR 114
#define IDI_PASTA 115
#define IDI_LOGO 116
