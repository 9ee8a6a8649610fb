#include "scan/Windows1252Xml.h"

#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include <libxml/encoding.h>
#include <libxml/xmlversion.h>

#include "platform/CodePage.h"

int Windows1252ParaUtf8Xml(unsigned char* saida, int* tamSaida, const unsigned char* entrada, int* tamEntrada) {
    int lidos = 0, escritos = 0, resultado = 0;
    while (lidos < *tamEntrada) {
        const unsigned char c = entrada[lidos];
        if (c < 0x80) {  // most of a document: the same byte
            if (escritos == *tamSaida) break;
            saida[escritos++] = c;
            ++lidos;
            continue;
        }
        if (c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D) {
            resultado = -2;
            break;
        }
        // At most three bytes (U+20AC and its neighbours), so never a heap allocation.
        const std::string u = Cp1252ParaUtf8(std::string_view(reinterpret_cast<const char*>(entrada + lidos), 1));
        if (escritos + static_cast<int>(u.size()) > *tamSaida) break;
        std::memcpy(saida + escritos, u.data(), u.size());
        escritos += static_cast<int>(u.size());
        ++lidos;
    }
    *tamEntrada = lidos;
    *tamSaida = escritos;
    return resultado < 0 ? resultado : escritos;
}

void PreparaWindows1252NoLibxml() {
#if !defined(LIBXML_ICONV_ENABLED) && !defined(LIBXML_ICU_ENABLED)
    static std::once_flag uma;
    std::call_once(uma, [] {
        if (xmlNewCharEncodingHandler("WINDOWS-1252", Windows1252ParaUtf8Xml, nullptr)) {
            xmlAddEncodingAlias("WINDOWS-1252", "CP1252");
            xmlAddEncodingAlias("WINDOWS-1252", "MS-ANSI");
        }
    });
#endif
}
