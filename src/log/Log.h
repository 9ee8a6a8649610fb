#pragma once
#include <mutex>
#include <string>

// The agent's diary: one file per day in the log folder, one line per call, CR LF.
// No call ever reports a failure to its caller; calls are serialised inside the object.
class TLog {
public:
    static TLog* GetInstance();
    static void ResetParaTestes();

    void INFO(const std::string& Classe, const std::string& messagem);
    void ERRO(const std::string& Classe, const std::string& messagem);
    void debug(const std::string& Classe, const std::string& messagem);

    std::string getFilename();

private:
    TLog();
    void VerificaDia();  // the day check
    void Escreve(const char* nivel, const std::string& Classe, const std::string& messagem);

    std::mutex trava_;
    std::string Filename;
    long FDiaDoArquivo = 0;  // days since the epoch, local calendar; 0 = no day
};

// Keeps the 30 most recently modified ".txt" files of a folder.
void LimparLogsAntigos(const std::string& pasta);
