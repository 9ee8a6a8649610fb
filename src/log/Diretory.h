#pragma once
#include <string>

// The application's folders: the executable's folder and the folders kept inside it.
class TDiretory {
public:
    static TDiretory* GetInstance();
    static void ResetParaTestes();  // forget the instance so the next call reads the path anew

    std::string getLOCALAPLICACAO();
    std::string getLOCALLOG();
    std::string getLOCALDASHBORD();
    std::string getLOCALRELATORIO();
    std::string getLOCALRELATORIOACBR();

private:
    TDiretory();
    std::string LOCALAPLICACAO;
    std::string LOCALLOG;
    std::string LOCALDASHBORD;
    std::string LOCALRELATORIO;
    std::string LOCALRELATORIOACBR;
};
