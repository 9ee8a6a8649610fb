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

// The longest line of the day's log and of the log view, in bytes (the log's CR LF
// included). A peer's text (an answer, a file name, an ERP value) can be as long as it
// likes; a line past this is cut at a character's edge and ends with MARCA_CORTE_LOG and
// the number of bytes left out, so one answer can neither fill the disk line by line nor
// stall the window that shows it.
inline constexpr size_t MAX_LINHA_LOG = 8192;
inline constexpr const char* MARCA_CORTE_LOG = " [...cortado: ";
// `linha` (valid UTF-8) within `max` bytes: as it is when it fits, otherwise its start and
// the mark " [...cortado: N bytes]".
std::string LimitaLinhaLog(std::string linha, size_t max = MAX_LINHA_LOG);

// Keeps the 30 most recently modified ".txt" files of a folder.
void LimparLogsAntigos(const std::string& pasta);
