#pragma once
#include <string>
#include <vector>

// The folder of the daily log files, as the window's buttons use it: never created here, so
// that a missing folder means nothing to delete or to show.
std::string PastaLog();
// The log folder inside an application folder, which ends in a separator.
std::string PastaLogDe(const std::string& pastaAplicacao);

// Deletes the files directly inside the log folder, keeping its subfolders; gives the path of
// each file that could not be deleted, in the order met.
std::vector<std::string> ApagaArquivosDeLog();

// Whether the log folder is there to be opened.
bool PastaLogExiste();
