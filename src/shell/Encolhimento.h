#pragma once
#include <functional>

// Where the window's faces are missing, a wider face takes their place; the shells then
// narrow the font so that `largura` pixels hold its texts: from its own width (100 %) down
// in steps of 3 %, the first width whose texts fit, and never below 75 %. `mede` gives the
// texts' width at a width in percent.
inline int LarguraDaFonteQueCabe(int largura, const std::function<int(int percentual)>& mede) {
    int percentual = 100;
    while (mede(percentual) > largura && percentual - 3 >= 75) percentual -= 3;
    return percentual;
}
